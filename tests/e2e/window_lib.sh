# Shared by the end-to-end scripts of this folder: the application's life (start, wait for its
# window, close it as a window manager would), polling with a time limit, the accessibility tree
# (KIVO_UI_ACCESS_FILE) and pointer and keyboard input through xdotool.
# The sourcing script sets: app x11 out here wait_limit; fresh_home sets the rest.

# fresh_home NAME: an empty OUT_DIR and a fresh home for everything the application keeps (data,
# blobs, identity, and the runtime folder of its automation socket, so that it meets no other
# running window), with the test hooks for the accessibility tree and the frame count.
fresh_home() {
  rm -rf "$out"
  mkdir -p "$out"
  data=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  tree=$out/access.json frames=$out/frames
  pid="" wid="" run=""
  export KIVO_CHAT_DATA=$data/chat XDG_DATA_HOME=$data/share XDG_CONFIG_HOME=$data/config XDG_RUNTIME_DIR=$data/run
  export KIVO_UI_ACCESS_FILE=$tree KIVO_UI_FRAME_COUNT_FILE=$frames KIVO_UI_SCALE=1 USER=e2e
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY  # no desktop session: no network media link
  mkdir -p "$KIVO_CHAT_DATA"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}

cleanup() {
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  [ -n "${data:-}" ] && rm -rf "$data"
}
trap cleanup EXIT

query() { python3 "$here/e2e_query.py" "$@"; }
shot() { "$x11" shot "$out/$1.png" || echo "screenshot $1 failed" >&2; }
frame_count() { cat "$frames" 2>/dev/null || echo 0; }

die() {
  echo "FAILED (run $run): $*" >&2
  if [ -s "$tree" ]; then
    echo "--- accessibility tree ---" >&2
    query dump "$tree" >&2
  fi
  shot failure
  for log in "$out"/app-*.log; do
    [ -s "$log" ] && { echo "--- $log ---" >&2; tail -n 40 "$log" >&2; }
  done
  exit 1
}

# wait_for WHAT COMMAND...: polls COMMAND until it succeeds, for at most wait_limit seconds.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + wait_limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$deadline" ] && die "timed out waiting for $what"
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && die "the application exited while waiting for $what"
    sleep 0.1
  done
}

# Conditions on the accessibility tree.
tree_has() { query has "$tree" "$1"; }
tree_lacks() { ! query has "$tree" "$1"; }
field_is() { [ "$(query get "$tree" "$1" "$2")" = "$3" ]; }
listed() { query message "$tree" "$1"; }
not_listed() { ! query message "$tree" "$1"; }
frames_after() { [ "$(frame_count)" -gt "$1" ]; }
# No new frame for a quarter of a second: the input sent so far has been drawn.
frames_settled() {
  local n
  n=$(frame_count)
  sleep 0.25
  [ "$(frame_count)" = "$n" ]
}

# Pointer and keyboard, through the X server's input path (XTEST), as a person's would be.
move_to() { xdotool mousemove --window "$wid" "$1" "$2"; }
click_at() {  # x y [button]
  move_to "$1" "$2"
  xdotool click "${3:-1}"
}
click() {  # KEY [button]: the centre of the control's bounds
  wait_for "control $1" query center "$tree" "$1"
  local xy
  xy=$(query center "$tree" "$1") || die "control $1 vanished"
  # shellcheck disable=SC2086
  click_at $xy "${2:-1}"
}
type_text() { xdotool type --delay 25 -- "$1"; }
press() { xdotool key --clearmodifiers "$@"; }

window_shown() {
  wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
  [ -n "$wid" ] && [ -s "$tree" ]
}

start_app() {
  run=$1
  rm -f "$tree" "$frames"
  "$app" >"$out/app-$run.log" 2>&1 &
  pid=$!
  wait_for "the window" window_shown
  xdotool windowfocus "$wid"
}

close_app() {
  "$x11" close "$wid" || die "could not ask the window to close"
  local deadline=$((SECONDS + wait_limit))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && die "the application did not exit after its window was closed"
    sleep 0.1
  done
  wait "$pid"
  local rc=$?
  pid=""
  [ "$rc" -eq 0 ] || die "the application exited with status $rc"
  if grep -E "action dispatch failed|layout failed" "$out/app-$run.log" >&2; then
    die "the application reported failures"
  fi
}
