#!/usr/bin/env bash
# See ./run. Options: --fail (every download host fails, to show the failure view), --keep (keep
# the demo's state folder: the sandbox's /Applications, the reports received, the logs).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: ./run [--fail] [--keep]"; }
fail=false keep=false
for arg in "$@"; do
  case "$arg" in
    --fail) fail=true ;;
    --keep) keep=true ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
BUILD="${QUILLNOTE_BUILD_DIR:-build/default}"
echo "== Building the installer, the sample application and the sandbox in $BUILD =="
echo "(the first build takes several minutes; later ones only rebuild what changed)"
[ -f "$BUILD/build.ninja" ] || cmake --preset default >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target quillnote_installer_bundle quillnote_sample_packages \
  fake-internet support-sandbox
echo

STATE="$(mktemp -d /tmp/quillnote-demo.XXXXXX)"
chmod 755 "$STATE"
# What the demo leaves behind goes with it, unless asked for.
remove_state() { $keep || rm -rf "$STATE"; }
trap remove_state EXIT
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
plist="$STATE/applications/Quillnote.app/Contents/Info.plist"
# The sample application writes "started PID VERSION" when it starts.
started=false
grep -q '^started ' "$STATE/quillnote-sample.log" 2>/dev/null && started=true
if [ -f "$plist" ]; then
  version=$(grep -A1 CFBundleShortVersionString "$plist" | tail -1 | sed 's/.*<string>\(.*\)<\/string>.*/\1/')
  if $started; then
    echo "The sample application $version was installed in /Applications and started again."
  else
    echo "The sample application $version was installed in /Applications, but it was not started."
  fi
else
  echo "Nothing was installed in /Applications."
fi
echo "The installer ended with exit status $status."
shopt -s nullglob
envelopes=("$STATE"/envelopes/*.envelope)
if [ ${#envelopes[@]} -eq 0 ]; then
  echo "The error-reporting (Sentry) host received no report."
else
  echo "The error-reporting (Sentry) host received ${#envelopes[@]} report$([ ${#envelopes[@]} -eq 1 ] || echo s):"
fi
for envelope in "${envelopes[@]}"; do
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
if $keep; then
  echo "Everything is kept in $STATE."
else
  echo "The demo's state folder is removed now; ./run --keep keeps it (its /Applications, the reports, the logs)."
fi
exit "$status"
