// The activation routine: what each control does, and the context menus' items.
#include <algorithm>

#include "app/chat_app.h"
#include "model/drafts.h"
#include "model/hydration.h"
#include "model/ids.h"
#include "views/context_menus.h"

namespace chat {

namespace {

template <typename T>
const T* as(const ChatControl& c) {
  // Gives the control's alternative of type T, or nullptr when the variant holds another kind of
  // control.
  return std::get_if<T>(&c);
}

// True when the local user is among the users of any reaction with this emoji. Only the current
// `local.user_id` is compared, not earlier ids. The reaction controls use this to choose between
// removing and adding.
bool reacted(const Message& m, const std::string& emoji, const IdentityState& id) {
  for (const auto& r : m.reactions)
    if (r.emoji == emoji)
      for (const auto& u : r.users)
        if (u == id.local.user_id) return true;
  return false;
}

// Callers treat a null result as a message that is gone and do nothing.
const Message* find_in(const AllMessages& list, std::string_view id) { return find_by_id(list, id); }

}  // namespace

// The call module does the joining and gets this app so it can dispatch and refresh through it.
void ChatApp::join_voice_channel(const std::string& channel) { join_call(m_state.call, *this, channel); }

void ChatApp::start_rename(RenameKind kind, std::string id) {
  // If the channel or category is not found, the rename still starts, with an empty field.
  std::string name;
  if (kind == RenameKind::Channel) {
    if (const Channel* c = m_state.channel(id)) name = c->name;
  } else if (const Category* c = m_state.category(id)) {
    name = c->name;
  }
  m_state.view.renaming = RenameTarget{kind, std::move(id)};
  m_state.fields.rename.set_text(name);
  // Selecting the whole name means the first keystroke replaces it.
  m_state.fields.rename.set_selection(0, name.size());
}

void ChatApp::commit_rename() {
  ViewState& v = m_state.view;
  if (!v.renaming) return;
  std::string text = m_state.fields.rename.text();
  // Trims spaces, tabs and line breaks at both ends, so "  dev  " becomes "dev" and an all-blank
  // entry becomes empty.
  auto b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
  std::string name = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
  RenameTarget target = *v.renaming;
  // The rename state and field are cleared before anything is dispatched, so the editor closes
  // whether or not a rename is sent.
  v.renaming.reset();
  m_state.fields.rename.set_text("");
  // An empty name cancels the rename and leaves the old name in place.
  if (!name.empty()) {
    if (target.kind == RenameKind::Channel) dispatch_chat_action(action::RenameChannel{target.id, name});
    else dispatch_chat_action(action::RenameCategory{target.id, name});
  }
}

void ChatApp::start_edit(const Message& message) {
  // Only the local author's messages can be edited, and only while writing is allowed.
  if (!m_state.identity.is_local(message.author) || !m_state.may_write()) return;
  ViewState& v = m_state.view;
  v.editing = message.id;
  m_state.fields.edit.set_text(message.text);
  m_state.fields.edit.set_cursor_pos(message.text.size());
  v.focus = FocusTarget::Main;
  // Closes the menu, emoji picker and edit history, so the inline editor is the only thing open.
  // `update_focus` then gives the edit field focus because `editing` is set.
  v.menu.reset();
  v.emoji = EmojiPicker{};
  v.history.reset();
  update_focus();
}

void ChatApp::activate(const ChatControl& control) {
  ChatState& st = m_state;
  ViewState& v = st.view;
  const std::string& user = st.identity.local.user_id;
  // Every activation first clears the selection, reveal request and open menu, whichever control
  // was pressed.
  v.selected_message.reset();
  v.reveal_requested = false;
  v.selected_person.reset();
  v.menu.reset();
  st.tooltips.hide();  // a pressed control's tooltip must not cover what the press opens
  // Writing permission is read once here. Each branch that changes the document returns early
  // without it.
  bool write = st.may_write();

  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        using namespace control;
        if constexpr (std::is_same_v<T, control::Inbox>) {
          v.inbox = true;
          v.open_thread.reset();
        } else if constexpr (std::is_same_v<T, control::CurrentContext>) {
          v.inbox = false;
          // Only an actual workspace switch resets the view. Clearing `current_channel` lets
          // `refresh` choose the first unarchived text channel by order in the shown workspace.
          if (v.shown_workspace != v.context_workspace) {
            v.shown_workspace = v.context_workspace;
            v.open_thread.reset();
            v.focus = FocusTarget::Main;
            v.scroll = ScrollState{};
            v.current_channel.clear();
          }
        } else if constexpr (std::is_same_v<T, control::Channel>) {
          const chat::Channel* ch = st.channel(c.id);
          if (!ch) return;
          // Pressing a voice channel joins its call instead of showing it as a conversation.
          if (ch->kind == ChannelKind::Voice) {
            join_voice_channel(ch->id);
            return;
          }
          std::string id = ch->id;
          v.shown_workspace = ch->workspace;
          v.current_channel = id;
          v.open_thread.reset();
          v.scroll = ScrollState{};
          // On a narrow window the channel list flap closes so the conversation can be seen.
          if (v.modes.narrow) v.left_flap.override_state = FlapOverride::Closed;
          // Counts this channel's top-level messages. For example, with 12 top-level messages and
          // a stored read count of 9, `MarkRead` records 12.
          uint64_t top = 0;
          for (const auto& m : st.model.all_messages)
            if (m.channel == id && m.is_top_level()) ++top;
          if (read_count(document(), id, user) < int64_t(top)) {
            dispatch_chat_action(action::MarkRead{id, user, int64_t(top)});
            // Zeroes the badge in the model at once, because `refresh` may not rebuild the unread
            // counts this frame.
            for (auto& channel : st.model.channels)
              if (channel.id == id) channel.unread = 0;
          }
        } else if constexpr (std::is_same_v<T, control::VoiceChannel>) {
          if (st.channel(c.id)) join_voice_channel(c.id);
        } else if constexpr (std::is_same_v<T, control::CategoryToggle>) {
          if (!write) return;
          if (const Category* cat = st.category(c.id))
            dispatch_chat_action(action::SetCategoryCollapsed{cat->id, !cat->collapsed});
        } else if constexpr (std::is_same_v<T, control::AddChannel>) {
          if (!write) return;
          std::string id = new_channel_id();
          // A new channel gets a fresh id and a placeholder name. `refresh` must run before
          // `start_rename` so the model already holds the channel and the field fills with
          // "new-channel".
          if (dispatch_chat_action(action::CreateChannel{c.workspace, c.category, id, "new-channel", ChannelKind::Text})) {
            refresh();
            start_rename(RenameKind::Channel, id);
          }
        } else if constexpr (std::is_same_v<T, control::AddCategory>) {
          if (!write) return;
          std::string id = new_category_id();
          // Same sequence as for channels: create, refresh so the category is in the model, then
          // rename starting from "New Category".
          if (dispatch_chat_action(action::CreateCategory{c.workspace, id, "New Category"})) {
            refresh();
            start_rename(RenameKind::Category, id);
          }
        } else if constexpr (std::is_same_v<T, control::FocusRename> || std::is_same_v<T, control::FocusEdit>) {
          update_focus();
        } else if constexpr (std::is_same_v<T, control::Reaction>) {
          if (!write) return;
          const Message* m = find_in(st.model.all_messages, c.msg);
          if (!m) return;
          // Pressing an existing reaction toggles it: it is removed if the local user already
          // reacted, otherwise added.
          if (reacted(*m, c.emoji, st.identity))
            dispatch_chat_action(action::RemoveReaction{m->channel, m->id, c.emoji, user});
          else
            dispatch_chat_action(action::AddReaction{m->channel, m->id, c.emoji, user});
        } else if constexpr (std::is_same_v<T, control::AddReaction>) {
          v.emoji = EmojiPicker{true, c.msg, c.anchor};
        } else if constexpr (std::is_same_v<T, control::OpenThread>) {
          // Pressing the thread that is already open closes it. Another thread opens only if its
          // message still exists, and the right flap is forced open to show it.
          if (v.open_thread == c.id) {
            v.open_thread.reset();
            v.focus = FocusTarget::Main;
          } else if (st.message(c.id)) {
            v.open_thread = c.id;
            v.focus = FocusTarget::Thread;
            v.right_flap.override_state = FlapOverride::Open;
          }
        } else if constexpr (std::is_same_v<T, control::EditHistory>) {
          v.history = EditHistoryView{c.msg, c.anchor};
        } else if constexpr (std::is_same_v<T, control::MessageMenu>) {
          // Serves the secondary press only.
        } else if constexpr (std::is_same_v<T, control::EditSave>) {
          // The editor closes and its field empties before the blank check, so saving blank text
          // still ends editing. Unlike a rename, the text is sent untrimmed.
          if (!write || !v.editing) return;
          std::string id = *v.editing;
          v.editing.reset();
          std::string text = st.fields.edit.text();
          st.fields.edit.set_text("");
          // An edit to nothing but white space leaves the message as it was.
          if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
          if (const Message* m = find_in(st.model.all_messages, id))
            dispatch_chat_action(action::EditMessage{m->channel, m->id, text, now_seconds()});
        } else if constexpr (std::is_same_v<T, control::EditCancel>) {
          v.editing.reset();
          st.fields.edit.set_text("");
        } else if constexpr (std::is_same_v<T, control::EmojiChoice>) {
          // The target is read before the picker is reset, and the picker closes even when writing
          // is not allowed.
          std::optional<std::string> target = v.emoji.reaction_target;
          v.emoji = EmojiPicker{};
          if (!write) return;
          // A chosen emoji goes to the first of these that applies: a reaction target, the rename
          // field, the edit field, then the composer.
          if (target) {
            if (const Message* m = find_in(st.model.all_messages, *target)) {
              if (reacted(*m, c.emoji, st.identity))
                dispatch_chat_action(action::RemoveReaction{m->channel, m->id, c.emoji, user});
              else
                dispatch_chat_action(action::AddReaction{m->channel, m->id, c.emoji, user});
            }
          } else if (v.renaming) {
            st.fields.rename.insert_at_cursor(c.emoji);
          } else if (v.editing) {
            st.fields.edit.insert_at_cursor(c.emoji);
          } else {
            // The thread composer receives the emoji only when focus is on the thread and a thread
            // is open. Its draft is saved straight away.
            bool thread = v.focus == FocusTarget::Thread && v.open_thread;
            (thread ? st.fields.thread : st.fields.main).insert_at_cursor(c.emoji);
            save_composer_draft(thread);
          }
        } else if constexpr (std::is_same_v<T, control::FocusMain>) {
          v.focus = FocusTarget::Main;
        } else if constexpr (std::is_same_v<T, control::FocusThread>) {
          v.focus = FocusTarget::Thread;
        } else if constexpr (std::is_same_v<T, control::Send>) {
          if (!write) return;
          send_from_composer(v.focus == FocusTarget::Thread && v.open_thread.has_value());
        } else if constexpr (std::is_same_v<T, control::JumpToLatest>) {
          // Staying at the bottom also lets `mark_read_while_following` mark the conversation read
          // during the next sync.
          v.scroll.offset = 0;
          v.scroll.at_bottom = true;
        } else if constexpr (std::is_same_v<T, control::ComposerEmoji>) {
          if (!write) return;
          // A picker with no reaction target sends its choice to the text fields rather than to a
          // message.
          v.emoji = EmojiPicker{true, std::nullopt, c.anchor};
        } else if constexpr (std::is_same_v<T, control::Attach>) {
          // Importing files needs both writing permission and the Files permission. The picker and
          // history close so the attachment panel is alone.
          if (!write || !st.permissions.check(kivo_ui::permissions::PermissionKind::Files)) return;
          v.emoji = EmojiPicker{};
          v.history.reset();
          open_attachment_panel(v.attach, st.attach_jobs, st.permissions);
        } else if constexpr (std::is_same_v<T, control::AttachPick>) {
          // An import needs a conversation to post into, so nothing starts without a current
          // channel.
          if (v.current_channel.empty()) return;
          start_attachment_import(v.attach, st.attach_jobs, st.permissions, v.current_channel, user,
                                  c.candidate.path);
        } else if constexpr (std::is_same_v<T, control::StartCall>) {
          start_or_open_call(st.call, *this, st.model.channels, v.shown_workspace);
        } else if constexpr (std::is_same_v<T, control::CloseThread>) {
          v.open_thread.reset();
          v.focus = FocusTarget::Main;
        } else if constexpr (std::is_same_v<T, control::CallParticipantsToggle>) {
          toggle_participants(st.call);
        } else if constexpr (std::is_same_v<T, control::CallMute>) {
          toggle_mute(st.call, *this);
        } else if constexpr (std::is_same_v<T, control::CallDeafen>) {
          toggle_deafen(st.call, *this);
        } else if constexpr (std::is_same_v<T, control::CallAudioOnly>) {
          toggle_audio_only(st.call, *this);
        } else if constexpr (std::is_same_v<T, control::CallShareScreen>) {
          toggle_screen_share(st.call, *this);
        } else if constexpr (std::is_same_v<T, control::CallExpand>) {
          toggle_expanded(st.call, *this);
        } else if constexpr (std::is_same_v<T, control::CallLeave>) {
          leave_call(st.call, *this);
        } else if constexpr (std::is_same_v<T, control::ToggleLeftFlap>) {
          // Each flap toggles according to its own layout mode: narrow for the left flap, compact
          // for the right.
          v.left_flap.toggle(v.modes.narrow);
        } else if constexpr (std::is_same_v<T, control::ToggleRightFlap>) {
          v.right_flap.toggle(v.modes.compact);
        } else if constexpr (std::is_same_v<T, control::Dismiss>) {
          // Each press dismisses only one layer, in this order: attachment panel, emoji picker,
          // history, an open left flap, an open right flap.
          if (v.attach.open) v.attach.open = false;
          else if (v.emoji.open) v.emoji = EmojiPicker{};
          else if (v.history) v.history.reset();
          else if (v.modes.narrow && v.left_flap.override_state == FlapOverride::Open)
            v.left_flap.override_state = FlapOverride::Closed;
          else if (v.modes.compact && v.right_flap.override_state == FlapOverride::Open)
            v.right_flap.override_state = FlapOverride::Closed;
        }
      },
      control);
  // The `return`s inside the visitor leave only the lambda, so every activation still ends with a
  // refresh.
  refresh();
}

void ChatApp::open_menu(MenuKind kind, std::string target, kivo_ui::Point at) {
  OpenMenu menu;
  menu.kind = kind;
  menu.target = std::move(target);
  // Items are filled for the menu kind; `run_menu_item` later receives the chosen item's code
  // together with the target.
  fill_context_menu(menu.menu, kind);
  // Before the first layout (a scenario opening a menu) the frame's default size bounds it.
  kivo_ui::Rect area = m_bounds.w > 0 && m_bounds.h > 0 ? m_bounds : kivo_ui::Rect{0, 0, 1280, 800};
  // The menu is kept inside the area, so one opened near an edge does not run off it.
  menu.menu.open_at_clamped(at, area);
  // Replaces any menu already open.
  m_state.view.menu = std::move(menu);
}

void ChatApp::run_menu_item(MenuKind kind, const std::string& target, int code) {
  ChatState& st = m_state;
  ViewState& v = st.view;
  // Every menu item changes the document, so none runs without writing permission.
  if (!st.may_write()) return;
  switch (kind) {
    case MenuKind::Channel: {
      const Channel* c = st.channel(target);
      if (!c) return;
      std::string id = c->id;
      if (code == kMenuRename) start_rename(RenameKind::Channel, id);
      else if (code == kMenuDelete) {
        // The current conversation is cleared only when the delete succeeds and it was the channel
        // deleted. The refresh at the end then picks a replacement.
        if (dispatch_chat_action(action::DeleteChannel{id}) && v.current_channel == id) v.current_channel.clear();
      } else if (code == kMenuMoveUp || code == kMenuMoveDown)
        dispatch_chat_action(action::ReorderChannel{id, code == kMenuMoveUp});
      else if (code == kMenuArchive) {
        // Archive toggles. Only archiving, not unarchiving, moves the view off the current
        // channel.
        bool archive = !c->archived;
        if (dispatch_chat_action(action::ArchiveChannel{id, archive}) && archive && v.current_channel == id)
          v.current_channel.clear();
      }
      break;
    }
    case MenuKind::Category: {
      const Category* cat = st.category(target);
      if (!cat) return;
      Category c = *cat;
      if (code == kMenuNewTextChannel || code == kMenuNewVoiceChannel) {
        std::string id = new_channel_id();
        // Voice and text channels differ only in kind and placeholder name; either one then goes
        // straight into a rename.
        bool voice = code == kMenuNewVoiceChannel;
        if (dispatch_chat_action(action::CreateChannel{c.workspace, c.id, id, voice ? "New Voice" : "new-channel",
                                                       voice ? ChannelKind::Voice : ChannelKind::Text})) {
          refresh();
          start_rename(RenameKind::Channel, id);
        }
      } else if (code == kMenuRename) {
        start_rename(RenameKind::Category, c.id);
      } else if (code == kMenuCollapseExpand) {
        dispatch_chat_action(action::SetCategoryCollapsed{c.id, !c.collapsed});
      } else if (code == kMenuDelete) {
        dispatch_chat_action(action::DeleteCategory{c.id});
      }
      break;
    }
    case MenuKind::Message: {
      const Message* m = find_in(st.model.all_messages, target);
      if (!m) return;
      if (code == kMenuEditMessage) start_edit(*m);
      else if (code == kMenuPin) dispatch_chat_action(action::PinMessage{m->channel, m->id, !m->pinned});
      else if (code == kMenuDeleteMessage) dispatch_chat_action(action::DeleteMessage{m->channel, m->id});
      break;
    }
    case MenuKind::Workspace:
      // For the workspace menu the target is the workspace id, used as-is with no lookup in the
      // model.
      if (code == kMenuNewCategory) {
        std::string id = new_category_id();
        if (dispatch_chat_action(action::CreateCategory{target, id, "New Category"})) {
          refresh();
          start_rename(RenameKind::Category, id);
        }
      }
      break;
  }
  // Always refreshes so the model reflects whatever was dispatched.
  refresh();
}

}  // namespace chat
