#!/usr/bin/env bash
# End to end through the automation door: a real window on a fresh data directory under a virtual
# X server, driven only with `kivo-chat --automation`. Posts to #general, reacts to the message,
# opens the channel, finds the message by search, reads it in the accessibility tree, checks the
# refusals, and keeps a screenshot of the window.
#   door_e2e.sh KIVO_CHAT E2E_X11 OUT_DIR      (exit 77: a needed tool is missing)
set -u
chat=$1 x11=$2 out=$3
for tool in xvfb-run xauth jq; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ "${KIVO_DOOR_E2E_INNER:-}" != 1 ]; then
  KIVO_DOOR_E2E_INNER=1 exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$@"
fi

tmp=$(mktemp -d)
mkdir -p "$out"
export KIVO_CHAT_DATA=$tmp/data XDG_DATA_HOME=$tmp/xdg XDG_RUNTIME_DIR=$tmp/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

door() { "$chat" --automation "$1"; }
# door_ok REQUEST: the answer's result, failing unless the client exits 0.
door_ok() {
  local answer
  answer=$(door "$1") || fail "request $1 answered $answer"
  jq -c .result <<<"$answer"
}

# No window yet: the client exits 2.
door '{"op":"resources"}' >/dev/null 2>&1
[ $? = 2 ] || fail "without a window the client must exit 2"

"$chat" >"$tmp/window.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  door '{"op":"resources"}' >/dev/null 2>&1 && break
  sleep 0.2
done
roots=$(door_ok '{"op":"resources"}')
[ "$(stat -c %a "$XDG_RUNTIME_DIR/kivo-chat")" = 700 ] || fail "the door's folder is not 0700"
[ "$(stat -c %a "$XDG_RUNTIME_DIR/kivo-chat/automation.sock")" = 600 ] || fail "the socket is not 0600"
jq -e '.[0].address == "chat.workspace:ws_home" and (.[0].children | map(.address) | index("chat.channel:c_general") != null)
       and .[-1].address == "chat.people"' <<<"$roots" >/dev/null || fail "root listing: $roots"

text="Hello through the door $$"
posted=$(door_ok "{\"op\":\"invoke\",\"address\":\"chat.channel:c_general\",\"action\":\"post\",\"value\":\"$text\"}")
id=$(jq -r '.payload.SendMessage.id' <<<"$posted")
[[ $id == m_* ]] || fail "post answered $posted"
door_ok "{\"op\":\"invoke\",\"address\":\"chat.message:$id\",\"action\":\"react\",\"value\":\"👍\"}" >/dev/null
door_ok '{"op":"invoke","address":"chat.channel:c_general","action":"open"}' >/dev/null

message=$(door_ok "{\"op\":\"resolve\",\"address\":\"chat.message:$id\"}")
jq -e '.children | map(.label) | index("👍 · 1") != null' <<<"$message" >/dev/null || fail "no reaction: $message"
jq -e '.children[0].actions | map(.id) == ["open-message","remove"]' <<<"$message" >/dev/null || fail "reaction actions: $message"

hits=$(door_ok "{\"op\":\"search\",\"query\":\"through the DOOR $$\",\"limit\":5}")
[ "$(jq -r '.[0].key' <<<"$hits")" = "chat.message:$id" ] || fail "search: $hits"
[ "$(jq -r '.[0].section' <<<"$hits")" = Messages ] || fail "search section: $hits"

tree=$(door_ok '{"op":"accessibility"}')
jq -e --arg text "$text" '.. | objects | select(.key? == "message-list") | .children | map(.label) | any(endswith($text))' \
  <<<"$tree" >/dev/null || fail "the message is not in the message list of the tree"

# Refusals answer ok:false, exit 1, and change nothing.
before=$(door_ok "{\"op\":\"resolve\",\"address\":\"chat.message:$id\"}")
for bad in '{' '[]' '{"op":"fly"}' '{"op":"invoke","address":"chat.message:'"$id"'","action":"pin","value":"x"}' \
           '{"op":"invoke","address":"chat.channel:c_nowhere","action":"open"}' \
           '{"op":"search","query":"x","limit":0}' "{\"op\":\"search\",\"query\":\"$(head -c 70000 /dev/zero | tr '\0' a)\"}"; do
  answer=$(door "$bad")
  code=$?
  [ $code = 1 ] || fail "'${bad:0:60}' exited $code"
  jq -e '.ok == false and (.error | type == "string")' <<<"$answer" >/dev/null || fail "'${bad:0:60}' answered $answer"
done
# An operation the application refuses answers with its own text.
answer=$(door '{"op":"invoke","address":"chat.message:'"$id"'","action":"open"}')
[ $? = 0 ] || fail "reveal answered $answer"
[ "$(door_ok "{\"op\":\"resolve\",\"address\":\"chat.message:$id\"}")" = "$before" ] || fail "a refusal changed the message"

sleep 0.5
"$x11" shot "$out/door.png" || fail "no screenshot"
echo "door e2e: posted $id, screenshot $out/door.png"
