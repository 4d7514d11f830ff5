/*
 * Turns each chat control into a stable text identifier and, for the regions recorded in the last
 * draw, builds the label, role and on/off state that assistive technology reads. control_id gives
 * each variant alternative a fixed prefix and appends the ids that alternative carries.
 * describe_control reuses that identifier, then reads the model and view state to word the label
 * and pick the state. exposed_controls walks the frame's hit regions in recording order and keeps
 * one description per identifier. The descriptions are only as current as the model and hit
 * regions of the last refresh and draw.
 */
#include "app/control_ids.h"

#include <filesystem>
#include <set>

namespace chat {

namespace {

using kivo_ui::a11y::Role;

// Sums the unread counts of every channel in the model, not only the shown workspace's; channels
// with 2, 0 and 5 unread give 7.
uint64_t total_unread(const ChatState& st) {
  uint64_t n = 0;
  for (const auto& c : st.model.channels) n += c.unread;
  return n;
}

// Searches every channel's messages first and falls back to the current conversation's list; a
// message found in neither reads as not reacted, so its label offers "Add". Only the current user
// id is compared, not the ids in previous_ids.
bool local_reacted(const ChatState& st, const std::string& msg, const std::string& emoji) {
  const Message* m = find_by_id(st.model.all_messages, msg);
  if (!m) m = st.message(msg);
  if (!m) return false;
  for (const auto& r : m->reactions)
    if (r.emoji == emoji)
      for (const auto& u : r.users)
        if (u == st.identity.local.user_id) return true;  // as the reaction toggle decides
  return false;
}

}  // namespace

// Ids are joined with colons after the prefix; for example AddChannel with workspace "ws_acme" and
// category "k1" gives "chat.add-channel:ws_acme:k1".
std::string control_id(const ChatControl& control) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        using namespace control;
        // Any alternative without its own branch falls through to the final else and gets the
        // Dismiss identifier, so a new control type needs a branch here to get a distinct id.
        if constexpr (std::is_same_v<T, control::Inbox>) return "chat.inbox";
        else if constexpr (std::is_same_v<T, control::CurrentContext>) return "chat.current-context";
        else if constexpr (std::is_same_v<T, control::Channel>) return "chat.channel:" + c.id;
        else if constexpr (std::is_same_v<T, control::VoiceChannel>) return "chat.voice-channel:" + c.id;
        else if constexpr (std::is_same_v<T, control::CategoryToggle>) return "chat.category-toggle:" + c.id;
        else if constexpr (std::is_same_v<T, control::AddChannel>) return "chat.add-channel:" + c.workspace + ":" + c.category;
        else if constexpr (std::is_same_v<T, control::AddCategory>) return "chat.add-category:" + c.workspace;
        else if constexpr (std::is_same_v<T, control::FocusRename>) return "chat.rename";
        else if constexpr (std::is_same_v<T, control::Reaction>) return "chat.reaction:" + c.msg + ":" + c.emoji;
        else if constexpr (std::is_same_v<T, control::AddReaction>) return "chat.add-reaction:" + c.msg;
        else if constexpr (std::is_same_v<T, control::OpenThread>) return "chat.open-thread:" + c.id;
        else if constexpr (std::is_same_v<T, control::EditHistory>) return "chat.edit-history:" + c.msg;
        else if constexpr (std::is_same_v<T, control::MessageMenu>) return "chat.control:MessageMenu { msg: \"" + c.id + "\" }";
        else if constexpr (std::is_same_v<T, control::EditSave>) return "chat.edit-save";
        else if constexpr (std::is_same_v<T, control::EditCancel>) return "chat.edit-cancel";
        else if constexpr (std::is_same_v<T, control::FocusEdit>) return "chat.message-edit";
        else if constexpr (std::is_same_v<T, control::EmojiChoice>) return "chat.emoji-choice:" + c.emoji;
        else if constexpr (std::is_same_v<T, control::FocusMain>) return "chat.composer";
        else if constexpr (std::is_same_v<T, control::FocusThread>) return "chat.thread-composer";
        else if constexpr (std::is_same_v<T, control::Send>) return "chat.send";
        else if constexpr (std::is_same_v<T, control::JumpToLatest>) return "chat.jump-to-latest";
        else if constexpr (std::is_same_v<T, control::ComposerEmoji>) return "chat.composer-emoji";
        else if constexpr (std::is_same_v<T, control::Attach>) return "chat.attach";
        else if constexpr (std::is_same_v<T, control::AttachPick>) return "chat.attach-pick:" + c.candidate.path;
        else if constexpr (std::is_same_v<T, control::StartCall>) return "chat.start-call";
        else if constexpr (std::is_same_v<T, control::CloseThread>) return "chat.close-thread";
        else if constexpr (std::is_same_v<T, control::CallDragHandle>) return "chat.control:CallDragHandle";
        else if constexpr (std::is_same_v<T, control::CallParticipantsToggle>) return "chat.call-participants";
        else if constexpr (std::is_same_v<T, control::CallMute>) return "chat.call-mute";
        else if constexpr (std::is_same_v<T, control::CallDeafen>) return "chat.call-deafen";
        else if constexpr (std::is_same_v<T, control::CallAudioOnly>) return "chat.call-audio-only";
        else if constexpr (std::is_same_v<T, control::CallShareScreen>) return "chat.call-share-screen";
        else if constexpr (std::is_same_v<T, control::CallExpand>) return "chat.call-expand";
        else if constexpr (std::is_same_v<T, control::CallLeave>) return "chat.call-leave";
        else if constexpr (std::is_same_v<T, control::ToggleLeftFlap>) return "chat.toggle-navigation";
        else if constexpr (std::is_same_v<T, control::ToggleRightFlap>) return "chat.toggle-details";
        else return "chat.control:Dismiss";
      },
      control);
}

// The id, rect and control are filled in before the visitor decides whether the region is exposed
// at all; a false result discards them.
std::optional<ControlDescription> describe_control(const ChatState& st, const HitRegion& region) {
  ControlDescription d;
  d.id = control_id(region.control);
  d.rect = region.rect;
  d.control = region.control;
  const ViewState& v = st.view;
  bool described = std::visit(
      [&](const auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        using namespace control;
        // Records label, role and state and returns true, so each branch can return it directly;
        // plain buttons leave the state off.
        auto set = [&](std::string label, Role role, bool on = false) {
          d.label = std::move(label);
          d.role = role;
          d.on = on;
          return true;
        };
        if constexpr (std::is_same_v<T, control::Inbox>) {
          // With 7 unread in all the label is "Inbox, 7 unread"; with none it is just "Inbox". The
          // tab is on while the inbox is shown.
          uint64_t n = total_unread(st);
          return set(n > 0 ? "Inbox, " + std::to_string(n) + " unread" : "Inbox", Role::Tab, v.inbox);
        } else if constexpr (std::is_same_v<T, control::CurrentContext>) {
          // Names the context workspace, with a generic name when its id is not in the model; the
          // tab is on whenever the inbox is not shown.
          const Workspace* w = st.workspace(v.context_workspace);
          return set((w ? w->name : std::string("Current workspace")) + " channels, current workspace", Role::Tab,
                     !v.inbox);
        } else if constexpr (std::is_same_v<T, control::Channel> || std::is_same_v<T, control::VoiceChannel>) {
          // Text and voice rows share this branch; the 🔊 or # prefix comes from the channel's own
          // kind. An id missing from the model is announced as the bare id and never as selected.
          const chat::Channel* ch = st.channel(c.id);
          if (!ch) return set(c.id, Role::ListItem, false);
          std::string label = std::string(ch->kind == ChannelKind::Voice ? "🔊" : "#") + " " + ch->name;
          if (ch->unread > 0) label += ", " + std::to_string(ch->unread) + " unread";
          // The inbox mixes channels of several workspaces, so the origin is appended, e.g. "#
          // general, 3 unread, from Acme".
          if (v.inbox) {
            const Workspace* w = st.workspace(ch->workspace);
            label += ", from " + (w ? w->name : std::string("Kivo workspace"));
          }
          // The row is on when it is the current conversation.
          return set(label, Role::ListItem, ch->id == v.current_channel);
        } else if constexpr (std::is_same_v<T, control::CategoryToggle>) {
          // A category missing from the model counts as expanded and is named by its id, giving
          // "Collapse <id>"; the toggle is on while expanded.
          const Category* cat = st.category(c.id);
          bool collapsed = cat && cat->collapsed;
          std::string name = cat ? cat->name : c.id;
          return set((collapsed ? "Expand " : "Collapse ") + name, Role::ToggleButton, !collapsed);
        } else if constexpr (std::is_same_v<T, control::AddChannel>) return set("Add channel", Role::Button);
        else if constexpr (std::is_same_v<T, control::AddCategory>) return set("Add category", Role::Button);
        else if constexpr (std::is_same_v<T, control::FocusRename>) return set("Rename field", Role::TextInput);
        else if constexpr (std::is_same_v<T, control::Reaction>) {
          // The label offers the opposite of the current state: "Remove 👍 reaction" when the local
          // user has reacted, "Add 👍 reaction" otherwise.
          bool on = local_reacted(st, c.msg, c.emoji);
          return set((on ? "Remove " : "Add ") + c.emoji + " reaction", Role::ToggleButton, on);
        } else if constexpr (std::is_same_v<T, control::AddReaction>) return set("Add reaction", Role::Button);
        else if constexpr (std::is_same_v<T, control::OpenThread>) return set("Open message thread", Role::Button);
        else if constexpr (std::is_same_v<T, control::EditHistory>) return set("Show edit history", Role::Button);
        else if constexpr (std::is_same_v<T, control::EditSave>) return set("Save message edit", Role::Button);
        else if constexpr (std::is_same_v<T, control::EditCancel>) return set("Cancel message edit", Role::Button);
        else if constexpr (std::is_same_v<T, control::FocusEdit>) return set("Edit message", Role::TextArea);
        else if constexpr (std::is_same_v<T, control::EmojiChoice>) return set("Choose " + c.emoji, Role::Button);
        else if constexpr (std::is_same_v<T, control::FocusMain>) return set("Message composer", Role::TextArea);
        else if constexpr (std::is_same_v<T, control::FocusThread>) return set("Thread reply composer", Role::TextArea);
        else if constexpr (std::is_same_v<T, control::Send>) return set("Send message", Role::Button);
        else if constexpr (std::is_same_v<T, control::JumpToLatest>) return set("Jump to latest message", Role::Button);
        else if constexpr (std::is_same_v<T, control::ComposerEmoji>) return set("Insert emoji", Role::Button);
        else if constexpr (std::is_same_v<T, control::Attach>) return set("Attach a workspace file", Role::Button);
        else if constexpr (std::is_same_v<T, control::AttachPick>)
          return set("Attach " + std::filesystem::path(c.candidate.path).filename().string(), Role::Button);
        else if constexpr (std::is_same_v<T, control::StartCall>) return set("Start or open call", Role::Button);
        else if constexpr (std::is_same_v<T, control::CloseThread>) return set("Close thread", Role::Button);
        else if constexpr (std::is_same_v<T, control::CallParticipantsToggle>)
          return set("Show call participants", Role::ToggleButton, st.call.participants_open);
        else if constexpr (std::is_same_v<T, control::CallMute>) return set("Mute microphone", Role::ToggleButton, st.call.muted);
        else if constexpr (std::is_same_v<T, control::CallDeafen>)
          return set("Deafen call audio", Role::ToggleButton, st.call.deafened);
        else if constexpr (std::is_same_v<T, control::CallAudioOnly>)
          return set("Turn camera off", Role::ToggleButton, st.call.audio_only);
        else if constexpr (std::is_same_v<T, control::CallShareScreen>)
          return set("Share screen", Role::ToggleButton, st.call.sharing);
        else if constexpr (std::is_same_v<T, control::CallExpand>) return set("Expand or restore call", Role::Button);
        else if constexpr (std::is_same_v<T, control::CallLeave>) return set("Leave call", Role::Button);
        else if constexpr (std::is_same_v<T, control::ToggleLeftFlap>) return set("Show conversation navigation", Role::Button);
        else if constexpr (std::is_same_v<T, control::ToggleRightFlap>) return set("Show people or thread", Role::Button);
        else return false;  // MessageMenu, CallDragHandle, Dismiss
      },
      region.control);
  // Unexposed regions yield no description, so callers such as exposed_controls and the tooltip
  // lookup skip them.
  if (!described) return std::nullopt;
  return d;
}

// Regions are taken in the order the draw recorded them. A region that is not described is skipped
// before its identifier is inserted, so it never blocks a later region with the same id.
std::vector<ControlDescription> exposed_controls(const ChatState& state) {
  std::vector<ControlDescription> out;
  std::set<std::string> seen;
  for (const auto& region : state.hits.regions) {
    auto d = describe_control(state, region);
    if (!d || !seen.insert(d->id).second) continue;
    out.push_back(std::move(*d));
  }
  return out;
}

}  // namespace chat
