#!/usr/bin/env bash
# Attachments as a person shares them, under a virtual X server. KIVO_CHAT_ATTACH_DIR holds a PNG,
# a JPEG, a WebP, a text file and a 40 MiB file, all made here. Two runs on one fresh data directory:
#   1. the "+" of the composer opens the panel, which lists the five files; picking the PNG posts a
#      message carrying it; picking the 40 MiB file posts nothing and the panel offers its rows again.
#   2. after a restart the message is still there and its picture is read from the blob store.
# The stored document must carry the picture as an image attachment whose blob is the file's
# SHA-256, and the blob store must hold those bytes. Screenshots of each step go to OUT_DIR for
# people to look at (the card's picture, the panel's failure status); nothing here reads pixels.
#   attach_scenario.sh KIVO_CHAT KIVO_WORKSPACE E2E_X11 E2E_STORE OUT_DIR E2E_IMAGES
set -u
app=$1 workspace_tool=$2 x11=$3 store=$4 out=$5 images=$6
here=$(cd "$(dirname "$0")" && pwd)
wait_limit=${KIVO_E2E_WAIT:-30}  # seconds for any one thing to happen on a loaded machine

source "$here/window_lib.sh"
fresh_home kivo-e2e-attach
export KIVO_CHAT_ATTACH_DIR=$data/files
mkdir -p "$KIVO_CHAT_ATTACH_DIR"

message_count() { query messages "$tree" | grep -c . ; }
count_is() { [ "$(message_count)" = "$1" ]; }

# --- the source directory ---
files=$KIVO_CHAT_ATTACH_DIR
"$images" "$files" || die "cannot make the pictures"
printf 'Agenda for Thursday\n' >"$files/notes.txt"
truncate -s 40M "$files/recording.bin"
pick() { echo "chat.attach-pick:$files/$1"; }
png_id=$(sha256sum "$files/picture.png" | cut -d' ' -f1)

# --- run 1 ---
start_app first
wait_for "the general channel" tree_has chat.channel:c_general
wait_for "the window to settle" frames_settled
before=$(message_count)

click chat.attach
for name in notes.txt photo.jpg picture.png recording.bin sticker.webp; do
  wait_for "the panel to list $name" tree_has "$(pick "$name")"
done
wait_for "the thumbnails" frames_settled
shot 01-panel

click "$(pick picture.png)"
wait_for "the shared picture under Messages" count_is $((before + 1))
shared=$(query messages "$tree" | tail -n1)
[ "$shared" = "You: " ] || die "the newest message is '$shared', not the shared picture"
msg=$(query message "$tree" "You: ") || die "no message for the shared picture"
wait_for "the rows to be offered again" tree_has "$(pick recording.bin)"
wait_for "the picture to be drawn" frames_settled
shot 02-shared

click "$(pick recording.bin)"
wait_for "the rows after the refused file" tree_has "$(pick recording.bin)"
wait_for "the window to settle" frames_settled
count_is $((before + 1)) || die "the 40 MiB file was posted"
shot 03-refused
close_app

# The stored document carries the picture as an image whose blob is the file's SHA-256, and the
# blob store holds the file's bytes.
"$store" export "$KIVO_CHAT_DATA" "$out/workspace.automerge" || die "cannot read the stored document"
"$workspace_tool" show "$out/workspace.automerge" >"$out/model.json" || die "cannot show the stored document"
python3 - "$out/model.json" "$msg" "$png_id" <<'PY' || die "the stored document does not carry the picture"
import json, sys
model, msg, blob = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
found = [m for ms in model["messages"].values() for m in ms if m["id"] == msg]
assert found, f"message {msg} is not stored"
a = found[0].get("attachment")
assert a == {"kind": "image", "name": "picture.png", "blob": blob, "w": 480, "h": 300}, f"attachment is {a!r}"
assert not any("recording.bin" in json.dumps(m.get("attachment"))
               for ms in model["messages"].values() for m in ms), "the 40 MiB file is stored"
PY
stored=$(find "$XDG_DATA_HOME" -type f -name "$png_id" | head -n1)
[ -n "$stored" ] || die "the blob store has no $png_id"
cmp -s "$stored" "$files/picture.png" || die "the stored blob differs from the file"

# --- run 2: the picture comes back from the blob store ---
start_app second
wait_for "the shared picture after the restart" listed "You: "
[ "$(query message "$tree" "You: ")" = "$msg" ] || die "the shared picture is another message after the restart"
wait_for "the picture to be drawn" frames_settled
shot 04-restarted
close_app
echo "end-to-end attachments: all steps passed; screenshots in $out"
