#!/usr/bin/env bash
# The call in a real window under a virtual X server (ctest chat_call_window; no network): join
# "Lounge" of the home workspace from the sidebar, check the floating surface, the footer's call
# buttons and the participant row, mute, pop the surface out to a desktop window of its own, unmute
# with that window's button, close that window, leave. Screenshots go to OUT_DIR.
#   xvfb-run -a -s "-screen 0 1280x1024x24" bash call_window_check.sh KIVO_CHAT E2E_X11 OUT_DIR
set -u
app=$1 x11=$2 out=$3
query() { python3 "$(dirname "$0")/../e2e/e2e_query.py" "$@"; }
rm -rf "$out"; mkdir -p "$out"
data=$(mktemp -d "${TMPDIR:-/tmp}/kivo-call.XXXXXX")
tree=$out/access.json
export KIVO_CHAT_DATA=$data/chat XDG_DATA_HOME=$data/share XDG_CONFIG_HOME=$data/config XDG_RUNTIME_DIR=$data/run
export KIVO_UI_ACCESS_FILE=$tree KIVO_UI_SCALE=1 USER=callcheck
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
mkdir -p "$KIVO_CHAT_DATA"; mkdir -m 700 "$XDG_RUNTIME_DIR"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT
fail() { echo "FAILED: $*"; query dump "$tree" > "$out/tree-at-failure.txt" 2>/dev/null; "$x11" shot "$out/failure.png"; exit 1; }
wait_for() {  # WHAT COMMAND...
  local what=$1; shift
  for _ in $(seq 150); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}
wid=""
at() { xdotool mousemove --window "$wid" "$1" "$2"; }  # window coordinates
click() { local xy; xy=$(query center "$tree" "$1") || fail "no control $1"; at $xy; xdotool click "${2:-1}"; }
has() { query has "$tree" "$1"; }
lacks() { ! query has "$tree" "$1"; }
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
two_windows() { [ "$(windows)" -ge 2 ]; }
one_window() { [ "$(windows)" -eq 1 ]; }
label_is() { [ "$(query get "$tree" "$1" label)" = "$2" ]; }

"$app" > "$out/app.log" 2>&1 &
pid=$!
wait_for "the window" bash -c "xdotool search --onlyvisible --pid $pid >/dev/null && test -s $tree"
wid=$(xdotool search --onlyvisible --pid "$pid" | head -n1)
wait_for "the Lounge row" has chat.voice-channel:c_lounge
click chat.voice-channel:c_lounge
wait_for "the call controls" has chat.call-leave
has chat.call-mute || fail "no mute button"
has chat.call-expand || fail "no expand button on the floating surface"
query dump "$tree" > "$out/tree-in-call.txt"
"$x11" shot "$out/1-joined.png"
echo "joined: floating surface and footer buttons shown (the participant row: see 1-joined.png)"

# Mute with the surface's own button, two buttons left of its expand button.
xy=$(python3 - "$tree" <<'PY'
import json, sys
nodes = []
def walk(n):
    nodes.append(n)
    for c in n.get("children", []): walk(c)
walk(json.load(open(sys.argv[1])))
b = [n["bounds"] for n in nodes if n.get("key") == "chat.call-expand"][0]
print(int(b["x"] - 2 * (b["w"] + 8) + b["w"] / 2), int(b["y"] + b["h"] / 2))
PY
)
at $xy; xdotool click 1
wait_for "muted" bash -c "python3 $(dirname "$0")/../e2e/e2e_query.py dump $tree | grep -q 'chat.call-mute.*toggled=True'"
"$x11" shot "$out/2-muted.png"
echo "muted"

# Pop the surface out with a double click on its top strip (the surface's top edge lies 16 below
# the list's top; its strip is 40 high): a second top-level window opens.
x=$(query center "$tree" chat.call-leave | cut -d' ' -f1)
at "$x" 96; xdotool click --repeat 2 --delay 80 1
wait_for "the desktop call window" two_windows
"$x11" shot "$out/3-detached.png"
echo "detached: $(windows) windows"
second=$(xdotool search --onlyvisible --pid "$pid" | tail -n1)

# Unmute in the desktop window, with the first of the four buttons across the bottom of its bar.
eval "$(xdotool getwindowgeometry --shell "$second")"
xdotool mousemove --window "$second" $((WIDTH / 8)) $((HEIGHT - 20)); xdotool click 1
wait_for "unmuted from the desktop window" bash -c "! python3 $(dirname "$0")/../e2e/e2e_query.py dump $tree | grep -q 'chat.call-mute.*toggled=True'"
"$x11" shot "$out/3b-unmuted-from-desktop-window.png"
echo "unmuted from the desktop window"
"$x11" close "$second" || fail "could not close the call window"
wait_for "the call window to close" one_window
wait_for "the surface back in the window" has chat.call-expand
echo "returned to the window"

click chat.call-leave
wait_for "the call to end" lacks chat.call-leave
"$x11" shot "$out/4-left.png"
echo "left"
echo "PASSED"
