// Reads envelope files with the Sentry SDK's own parser (parseEnvelope of @sentry/core) and
// writes what it read as JSON: [{ "file", "header", "items": [{ "header", "payload" }] }].
// An item payload that the parser hands over as bytes must be JSON, as the service reads it.
//
//   node read-envelopes-with-sentry.cjs PEERS OUTPUT ENVELOPE...
// PEERS: the folder whose node_modules holds @sentry/core (scripts/install-npm-peers.sh).
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const [peers, output, ...files] = process.argv.slice(2);
const { parseEnvelope } = createRequire(path.join(path.resolve(peers), 'package.json'))('@sentry/core');
const decoder = new TextDecoder('utf-8', { fatal: true });

const envelopes = files.map((file) => {
  const [header, items] = parseEnvelope(new Uint8Array(fs.readFileSync(file)));
  return {
    file,
    header,
    items: items.map(([itemHeader, payload]) => ({
      header: itemHeader,
      payload: payload instanceof Uint8Array ? JSON.parse(decoder.decode(payload)) : payload,
    })),
  };
});
fs.writeFileSync(output, JSON.stringify(envelopes));
