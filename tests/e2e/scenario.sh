#!/usr/bin/env bash
# The chat window as a person uses it, under a virtual X server: xdotool keys and clicks on the
# controls found in the window's accessibility tree (KIVO_UI_ACCESS_FILE), checked against that
# tree and against the stored document. Two runs on one fresh data directory:
#   1. home workspace; send a message; edit it (Up, Enter) and open its edit history; pin it from
#      its menu; from the bar that shows over the hovered message, reply in a thread and react;
#      create a channel with a category's "+" and name it; leave a draft; close.
#   2. between the runs a peer's reply and reaction arrive in the stored document. Everything from
#      run 1 is still there, the draft too; open the thread from its card; join the peer's
#      reaction and add one from the emoji picker; send the draft with the send button; close.
# Screenshots of each step go to OUT_DIR for people to look at; nothing here reads pixels.
#   scenario.sh KIVO_CHAT KIVO_WORKSPACE E2E_X11 E2E_STORE OUT_DIR
set -u
app=$1 workspace_tool=$2 x11=$3 store=$4 out=$5
here=$(cd "$(dirname "$0")" && pwd)
wait_limit=${KIVO_E2E_WAIT:-30}  # seconds for any one thing to happen on a loaded machine

source "$here/window_lib.sh"
fresh_home kivo-e2e

# The stored document as the JSON of kivo-workspace show (only while the application is closed).
stored_model() {
  "$store" export "$KIVO_CHAT_DATA" "$out/workspace-$1.automerge" || die "cannot read the stored document"
  "$workspace_tool" show "$out/workspace-$1.automerge" >"$out/model-$1.json" || die "cannot show the stored document"
}

message_text="Hello from the end-to-end test"
edited_text="$message_text, edited"
channel_name="e2e-room"
draft_text="A draft that survives a restart"
reply_text="A reply in the thread"
peer=u_e2e_peer

# --- run 1 ---
start_app first
wait_for "the home workspace" field_is chat.current-context label "My Workspace channels, current workspace"
wait_for "the general channel as the conversation" field_is chat.channel:c_general selected true
field_is conversation-heading/c_general label "# general" || die "no heading for #general"
field_is Chat description "Channels in the current Kivo workspace" || die "the root does not describe the workspace"
shot 01-home

# Send: type into the composer, Enter.
click chat.composer
type_text "$message_text"
wait_for "the typed text in the composer" field_is chat.composer value "$message_text"
press Return
wait_for "the sent message under Messages" listed "You: $message_text"
msg=$(query message "$tree" "You: $message_text")
wait_for "an empty composer after sending" field_is chat.composer value ""
shot 02-sent

# Edit: Up on the empty composer edits the newest own message; Enter saves.
press Up
wait_for "the edit field with the message text" field_is chat.message-edit value "$message_text"
type_text ", edited"
wait_for "the edited text in the edit field" field_is chat.message-edit value "$edited_text"
press Return
wait_for "the edited message" listed "You: $edited_text"
wait_for "the edit field to close" tree_lacks chat.message-edit
not_listed "You: $message_text" || die "the old text is still listed"
shot 03-edited

# Its edit history: the "(edited) · view history" line under the text.
before=$(frame_count)
click "chat.edit-history:$msg"
wait_for "a frame with the edit history" frames_after "$before"
wait_for "the window to settle" frames_settled
shot 04-edit-history
before=$(frame_count)
press Escape
wait_for "a frame without the edit history" frames_after "$before"
wait_for "the window to settle" frames_settled

# Pin: a secondary click on the message's own text (just above its "view history" line) opens
# the message menu; "Pin / unpin" is item 10.
xy=$(query point "$tree" "chat.edit-history:$msg" 12 -8) || die "no edit history line under the message"
# shellcheck disable=SC2086
click_at $xy 3
wait_for "the message menu" tree_has context-menu:item:10
field_is context-menu:item:9 label "Edit message" || die "the menu is not the message menu"
field_is context-menu:item:10 label "Pin / unpin" || die "the message menu has no Pin / unpin"
shot 05-message-menu
click context-menu:item:10
wait_for "the menu to close" tree_lacks context-menu

# A reply in a thread from the hovered message's bar: "💬" opens the thread beside the list.
hover_message() {
  local xy
  xy=$(query point "$tree" "chat.edit-history:$msg" 12 -8) || die "no edit history line under the message"
  # shellcheck disable=SC2086
  move_to $xy
  wait_for "the bar over the hovered message" tree_has "$1"
}
hover_message "chat.open-thread:$msg"
shot 06-hover-bar
click "chat.open-thread:$msg"
wait_for "the thread composer" tree_has chat.thread-composer
click chat.thread-composer
type_text "$reply_text"
wait_for "the reply in the thread composer" field_is chat.thread-composer value "$reply_text"
press Return
wait_for "an empty thread composer after replying" field_is chat.thread-composer value ""
not_listed "You: $reply_text" || die "the reply is listed as a top-level message"
wait_for "the thread card under the message" tree_has "chat.open-thread:$msg"
shot 07-thread

# A reaction from the bar: "☺" opens the emoji picker.
hover_message "chat.add-reaction:$msg"
click "chat.add-reaction:$msg"
wait_for "the emoji picker" tree_has "chat.emoji-choice:🎉"
click "chat.emoji-choice:🎉"
wait_for "the 🎉 reaction" field_is "chat.reaction:$msg:🎉" toggled true
tree_lacks "chat.emoji-choice:🎉" || die "the emoji picker stayed open"
shot 08-reacted

# A channel: the "+" of the Channels category creates "new-channel" and opens its rename.
click chat.add-channel:ws_home:cat_home_text
wait_for "the rename field" field_is chat.rename value "new-channel"
type_text "$channel_name"
wait_for "the new name in the rename field" field_is chat.rename value "$channel_name"
press Return
wait_for "the rename to end" tree_lacks chat.rename
new_channel=$(query key "$tree" "# $channel_name") || die "no channel named $channel_name in the sidebar"
shot 09-channel

# A draft left in the composer.
click chat.composer
type_text "$draft_text"
wait_for "the draft in the composer" field_is chat.composer value "$draft_text"
shot 10-draft
close_app

stored_model first
query check-first-run "$out/model-first.json" "$msg" "$message_text" "$edited_text" "$channel_name" "$draft_text" \
  "$reply_text" ||
  die "the stored document after the first run is wrong"

# --- between the runs: a peer's reply and reaction arrive ---
now=$(date +%s)
cat >"$out/peer-actions.jsonl" <<JSON
{"SendMessage":{"channel":"c_general","id":"m_e2e_peer_reply","author":"$peer","ts":$now,"text":"A peer's reply","parent":"$msg","attachment":null,"mentions":[],"reference":null}}
{"AddReaction":{"channel":"c_general","msg":"$msg","emoji":"👀","user":"$peer"}}
JSON
cp "$out/workspace-first.automerge" "$out/workspace-peer.automerge"
"$workspace_tool" apply "$out/workspace-peer.automerge" <"$out/peer-actions.jsonl" >"$out/peer-apply.txt" ||
  die "the peer's actions failed"
[ "$(grep -c '^applied$' "$out/peer-apply.txt")" -eq 2 ] || die "the peer's actions: $(cat "$out/peer-apply.txt")"
"$store" import "$KIVO_CHAT_DATA" "$out/workspace-peer.automerge" || die "cannot store the peer's changes"

# --- run 2 ---
start_app second
wait_for "the edited message after the restart" listed "You: $edited_text"
wait_for "the draft in the composer after the restart" field_is chat.composer value "$draft_text"
field_is "$new_channel" label "# $channel_name" || die "the channel $channel_name is gone after the restart"
shot 11-restarted

# The thread, from its card, holds the reply from run 1 and the peer's.
click "chat.open-thread:$msg"
wait_for "the thread composer" tree_has chat.thread-composer
field_is "chat.reaction:$msg:🎉" toggled true || die "the 🎉 reaction from run 1 is gone"
shot 12-thread

# Reactions: join the peer's 👀, add 👍 from the emoji picker.
click "chat.reaction:$msg:👀"
wait_for "the 👀 reaction to include me" field_is "chat.reaction:$msg:👀" toggled true
click "chat.add-reaction:$msg"
wait_for "the emoji picker" tree_has "chat.emoji-choice:👍"
shot 13-emoji-picker
click "chat.emoji-choice:👍"
wait_for "the 👍 reaction" field_is "chat.reaction:$msg:👍" toggled true
tree_lacks "chat.emoji-choice:👍" || die "the emoji picker stayed open"
field_is chat.composer value "$draft_text" || die "the draft changed"
shot 14-reactions

# The draft goes out with the send button, from the main composer (the thread still open).
click chat.composer
click chat.send
wait_for "the draft sent as a message" listed "You: $draft_text"
wait_for "an empty composer after sending the draft" field_is chat.composer value ""
shot 15-draft-sent
close_app

stored_model second
query check-second-run "$out/model-second.json" "$msg" "$reply_text" "$draft_text" "$peer" ||
  die "the stored document after the second run is wrong"
echo "end-to-end: all steps passed; screenshots in $out"
