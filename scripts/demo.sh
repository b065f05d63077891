#!/usr/bin/env bash
# See ./run. Options: --fail (every download host fails, to show the failure view).
set -euo pipefail
cd "$(dirname "$0")/.."

fail=false
for arg in "$@"; do
  case "$arg" in
    --fail) fail=true ;;
    *) echo "usage: ./run [--fail]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
BUILD="${QUILLNOTE_BUILD_DIR:-build/default}"
[ -f "$BUILD/build.ninja" ] || cmake --preset default >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target quillnote_installer_bundle quillnote_sample_packages \
  fake-internet support-sandbox >/dev/null

STATE="$(mktemp -d /tmp/quillnote-demo.XXXXXX)"
chmod 755 "$STATE"
package_dir="$STATE/files/Quillnote.Html.Mac2/Live"
mkdir -p "$package_dir"
cp "$BUILD/sample/2.1.0/Quillnote.Html.Mac.qnpkg" "$package_dir/"
if $fail; then
  echo '{"download.quillnote.com": {"paths": {"*": {"status": 503, "reason": "Service Unavailable"}}},
         "quillnote.azureedge.net": {"refuse": true}}' > "$STATE/config.json"
else
  echo '{}' > "$STATE/config.json"
fi

installer="$PWD/$BUILD/Quillnote Installer.app/Contents/MacOS/Quillnote Installer"
echo "Quillnote Installer demo (state in $STATE)"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the installer shows its window in the terminal. Ctrl-C quits, as the menu would."
fi

status=0
"$BUILD/tests/support/sandbox/sandbox" --state "$STATE" --linger 5 -- \
  env QUILLNOTE_SAMPLE_LOG="$STATE/quillnote-sample.log" QUILLNOTE_SAMPLE_MAX_SECONDS=3 \
      "$installer" || status=$?
if [ "$status" -eq 77 ]; then
  echo "The demo needs root or user namespaces for its sandbox; neither is available here." >&2
  exit 77
fi

echo
echo "== What happened =="
echo "Installer exit status: $status"
plist="$STATE/applications/Quillnote.app/Contents/Info.plist"
if [ -f "$plist" ]; then
  version=$(grep -A1 CFBundleShortVersionString "$plist" | tail -1 | sed 's/.*<string>\(.*\)<\/string>.*/\1/')
  echo "Installed: /Applications/Quillnote.app, version $version"
else
  echo "Installed: nothing in /Applications"
fi
if [ -s "$STATE/quillnote-sample.log" ]; then
  echo "Relaunched: $(head -1 "$STATE/quillnote-sample.log")"
else
  echo "Relaunched: no"
fi
echo "Error reports received by the Sentry host:"
shopt -s nullglob
found=false
for envelope in "$STATE"/envelopes/*.envelope; do
  found=true
  summary=$(jq -r -s '
      (.[1].type) as $type
      | if $type == "event" then
          .[2] as $e
          | "event   " + ($e.level // "")
            + (if $e.message then ": " + ($e.message.formatted // $e.message.message // ($e.message|tostring)) else "" end)
            + (if $e.exception then ": " + ($e.exception.values[-1].type + " " + $e.exception.values[-1].value) else "" end)
            + (if $e.tags.outcome then "  (outcome " + $e.tags.outcome + ")" else "" end)
        elif $type == "session" then "session " + (.[2].status // "")
        else $type end' "$envelope" 2>/dev/null || echo "(unreadable)")
  echo "  $(basename "$envelope"): $summary"
  # The network facts that a failed download, or one served only after failures, carries.
  jq -r -s '.[2].extra // {} | to_entries[]
      | "      " + .key + ":\n" + (.value | split("\n") | map("        " + .) | join("\n"))' "$envelope" 2>/dev/null || true
done
$found || echo "  none"
echo "Everything is kept in $STATE"
exit "$status"
