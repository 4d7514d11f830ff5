#!/usr/bin/env bash
# Entry of the end-to-end test: skips (exit 77) when the tools it needs are missing, otherwise runs
# scenario.sh (or KIVO_E2E_SCENARIO) inside a virtual X server.
#   run.sh KIVO_CHAT KIVO_WORKSPACE E2E_X11 E2E_STORE OUT_DIR
set -u
for tool in xvfb-run xauth xdotool python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/packages/ui.txt lists the window test tools)"
    exit 77
  fi
done
# KIVO_E2E_SCENARIO names another script of this folder to run in its place (same arguments first).
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$(dirname "$0")/${KIVO_E2E_SCENARIO:-scenario.sh}" "$@"
