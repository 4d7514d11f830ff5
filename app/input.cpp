// Keyboard and pointer input: the routing order, the key rules, the focus ring, tooltips, the
// wheel, the channel swipe and the secondary-press menus.
#include <algorithm>

#include "app/chat_app.h"
#include "app/control_ids.h"
#include "model/drafts.h"
#include "model/ids.h"
#include "model/mentions.h"

namespace chat {

namespace {

using kivo_ui::Key;

// Measured along x only and in the same units as pointer positions; rightward movement counts,
// leftward counts as zero.
constexpr float kSwipeDelete = 88;  // a channel row dragged this far right is deleted
// A release between this and kSwipeDelete does nothing: neither click nor delete.
constexpr float kSwipeClick = 6;    // below this the drag counts as a click

// Only these controls give their label as a hover tooltip; a hover over any other region falls
// back to the header's title or to no tooltip.
bool is_tooltip_control(const ChatControl& c) {
  return std::holds_alternative<control::Inbox>(c) || std::holds_alternative<control::CurrentContext>(c) ||
         std::holds_alternative<control::AddReaction>(c) || std::holds_alternative<control::Send>(c) ||
         std::holds_alternative<control::ComposerEmoji>(c) || std::holds_alternative<control::Attach>(c) ||
         std::holds_alternative<control::ToggleLeftFlap>(c) || std::holds_alternative<control::ToggleRightFlap>(c);
}

// Controls whose press, after activation, is also forwarded to the newly focused field so the
// caret lands where the pointer pressed.
bool is_text_focus_control(const ChatControl& c) {
  return std::holds_alternative<control::FocusRename>(c) || std::holds_alternative<control::FocusEdit>(c) ||
         std::holds_alternative<control::FocusMain>(c) || std::holds_alternative<control::FocusThread>(c);
}

// A thread draft is keyed by channel and thread message, e.g. "c_crit" and "m_concept" give
// "c_crit::t::m_concept". Asking for a thread key with no open thread returns the channel key,
// shared with the main composer.
std::string draft_key_for(const ViewState& v, bool thread) {
  if (thread && v.open_thread) return v.current_channel + "::t::" + *v.open_thread;
  return v.current_channel;
}

}  // namespace

// Priority is rename, then message edit, then composer. Thread focus with no open thread returns
// nullptr instead of falling back to the main field.
kivo_ui::TextInput* ChatApp::focused_field() {
  ViewState& v = m_state.view;
  if (v.renaming) return &m_state.fields.rename;
  if (v.editing) return &m_state.fields.edit;
  if (v.focus == FocusTarget::Thread && v.open_thread) return &m_state.fields.thread;
  if (v.focus == FocusTarget::Main) return &m_state.fields.main;
  return nullptr;
}

// Stores the composer's text as the draft inside its own transaction; a failed commit is rolled
// back, leaving the stored draft as it was. document() is called first when no action target is
// set, because the lines below dereference it.
void ChatApp::save_composer_draft(bool thread) {
  ViewState& v = m_state.view;
  if (v.current_channel.empty()) return;
  std::string key = draft_key_for(v, thread);
  std::string text = (thread ? m_state.fields.thread : m_state.fields.main).text();
  if (!m_action_target) document();
  m_action_target->begin_transaction();
  set_draft(*m_action_target->writer(), key, text);
  if (!m_action_target->commit_transaction("draft", now_seconds()).ok()) m_action_target->rollback_transaction();
}

// The text sent is read from the stored draft, not from the field, so it is whatever the last save
// wrote. Whitespace-only drafts are ignored. The draft and the field are cleared only after the
// dispatch succeeds; a failed send keeps both.
void ChatApp::send_from_composer(bool thread) {
  ViewState& v = m_state.view;
  if (v.current_channel.empty()) return;
  std::string key = draft_key_for(v, thread);
  std::string text = read_draft(document(), key);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  action::SendMessage send;
  send.channel = v.current_channel;
  send.id = new_message_id();
  send.author = m_state.identity.local.user_id;
  send.ts = now_seconds();
  send.text = text;
  if (thread) send.parent = v.open_thread;
  // Mentions are resolved only against the shown workspace's people.
  send.mentions = find_mentions(text, m_state.model.workspace_people);
  if (!dispatch_chat_action(send)) return;
  m_action_target->begin_transaction();
  clear_draft(*m_action_target->writer(), key);
  if (!m_action_target->commit_transaction("clear draft", now_seconds()).ok()) m_action_target->rollback_transaction();
  (thread ? m_state.fields.thread : m_state.fields.main).set_text("");
  // Only a main send snaps the message list back to the newest message; a thread reply leaves the
  // main scroll alone.
  if (!thread) {
    v.scroll.offset = 0;
    v.scroll.at_bottom = true;
  }
}

// Keeps the first region of each distinct control in draw order, comparing whole controls. The
// pointers refer into hits.regions and are valid only until the next draw rewrites it.
std::vector<const ChatControl*> ChatApp::focus_list() const {
  std::vector<const ChatControl*> out;
  for (const auto& r : m_state.hits.regions) {
    bool seen = false;
    for (const ChatControl* c : out) seen = seen || *c == r.control;
    if (!seen) out.push_back(&r.control);
  }
  return out;
}

// The ring index may outlive a redraw that shortens the list; an index past the end yields nullptr
// instead of wrapping.
const ChatControl* ChatApp::ringed_control() const {
  if (!m_state.view.ring.active) return nullptr;
  auto list = focus_list();
  return m_state.view.ring.index < list.size() ? list[m_state.view.ring.index] : nullptr;
}

bool ChatApp::handle_event(kivo_ui::WidgetContext& ctx, const kivo_ui::Event& event) {
  bind(ctx);
  ViewState& v = m_state.view;
  // 1. An open context menu first.
  if (v.menu && v.menu->menu.is_open()) {
    kivo_ui::MenuResponse response = v.menu->menu.handle_event(event);
    MenuKind kind = v.menu->kind;
    std::string target = v.menu->target;
    // A chosen item closes the menu whatever stays_open says. The item runs only when writes are
    // allowed, but the event is consumed either way.
    if (!response.stays_open) v.menu.reset();
    if (response.chosen) {
      v.menu.reset();
      if (m_state.may_write()) run_menu_item(kind, target, *response.chosen);
      ctx.request_redraw();
      return true;
    }
    // When this event closed the menu, keys, text, wheel and button events are swallowed so the
    // dismissing press or key does not also act on what lies under the menu; pointer moves go on
    // to the handlers below.
    bool closing_kind = std::holds_alternative<kivo_ui::KeyEvent>(event) ||
                        std::holds_alternative<kivo_ui::TextInputEvent>(event) ||
                        std::holds_alternative<kivo_ui::WheelEvent>(event) ||
                        std::holds_alternative<kivo_ui::PointerButtonEvent>(event);
    if (response.consumed || (!v.menu && closing_kind)) {
      ctx.request_redraw();
      return true;
    }
  }
  bool handled = std::visit(
      [&](const auto& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, kivo_ui::KeyEvent>) return handle_key(e);
        else if constexpr (std::is_same_v<T, kivo_ui::TextInputEvent>) return handle_text(e);
        else if constexpr (std::is_same_v<T, kivo_ui::PointerMoveEvent>) return handle_pointer_move(e);
        else if constexpr (std::is_same_v<T, kivo_ui::WheelEvent>) return handle_wheel(e);
        else if constexpr (std::is_same_v<T, kivo_ui::PointerButtonEvent>) return handle_button(e);
        else if constexpr (std::is_same_v<T, kivo_ui::CompositionEvent>) {
          // Composition (input method) events go only to the focused field; with no field focused
          // they are unhandled.
          if (kivo_ui::TextInput* f = focused_field()) return f->handle_event(e).consumed;
          return false;
        } else {
          return false;
        }
      },
      event);
  if (handled) ctx.request_redraw();
  return handled;
}

// Releases are ignored. The order below sets precedence: rename, message edit, Ctrl+End, Tab, a
// ringed control, then the composer or the Escape and Enter rules.
bool ChatApp::handle_key(const kivo_ui::KeyEvent& key) {
  if (!key.pressed) return false;
  ViewState& v = m_state.view;
  TextFields& f = m_state.fields;
  if (v.renaming) {
    if (key.key == Key::Escape) {
      v.renaming.reset();
      f.rename.set_text("");
    } else if (f.rename.handle_event(key).submitted) {
      commit_rename();
    }
    // Every key during a rename refreshes, whether it closed, committed or merely edited the
    // field.
    refresh();
    return true;
  }
  // While editing a message every key is consumed: Escape cancels, a submit saves, others edit the
  // field.
  if (v.editing) {
    if (key.key == Key::Escape) activate(control::EditCancel{});
    else if (f.edit.handle_event(key).submitted) activate(control::EditSave{});
    return true;
  }
  if (key.key == Key::End && key.mods.ctrl) {
    v.scroll.offset = 0;
    v.scroll.at_bottom = true;
    return true;
  }
  // The first Tab rings the first control, the first Shift+Tab the last; later presses wrap. With
  // 5 controls at index 0, Shift+Tab gives (0 + 5 - 1) % 5 = 4. Ringing a composer also moves text
  // focus to it.
  if (key.key == Key::Tab) {
    auto list = focus_list();
    if (list.empty()) return true;
    size_t n = list.size();
    if (!v.ring.active) v.ring.index = key.mods.shift ? n - 1 : 0;
    else v.ring.index = key.mods.shift ? (v.ring.index + n - 1) % n : (v.ring.index + 1) % n;
    v.ring.active = true;
    const ChatControl& c = *list[v.ring.index];
    if (std::holds_alternative<control::FocusThread>(c)) v.focus = FocusTarget::Thread;
    else if (std::holds_alternative<control::FocusMain>(c)) v.focus = FocusTarget::Main;
    update_focus();
    return true;
  }
  // Enter and Space press the ringed control; a ringed composer takes them as text instead.
  if ((key.key == Key::Enter || key.key == Key::Space) && v.ring.active) {
    const ChatControl* ringed = ringed_control();
    bool composer = ringed && (std::holds_alternative<control::FocusMain>(*ringed) ||
                               std::holds_alternative<control::FocusThread>(*ringed));
    if (!composer) {
      if (ringed) activate(ChatControl(*ringed));
      return true;
    }
  }
  bool popups = (v.menu && v.menu->menu.is_open()) || v.emoji.open || v.history || v.attach.open;
  // The composer's result is returned as is, so the Enter handling below only runs when writing is
  // not allowed or a popup is open.
  if (m_state.may_write() && !popups && key.key != Key::Escape) return handle_composer_key(key);
  // Escape closes one layer per press, innermost first: attachment panel, emoji picker, edit
  // history, expanded call, then the open thread.
  if (key.key == Key::Escape) {
    if (v.attach.open) v.attach.open = false;
    else if (v.emoji.open) v.emoji = EmojiPicker{};
    else if (v.history) v.history.reset();
    else if (m_state.call.in_call && m_state.call.expanded) m_state.call.expanded = false;
    else if (v.open_thread) {
      v.open_thread.reset();
      v.focus = FocusTarget::Main;
    }
    refresh();
    return true;
  }
  if (key.key == Key::Enter) {
    // Reached only without write permission or with a popup open; Shift+Enter still needs
    // permission because the draft lives in the document.
    bool thread = v.focus == FocusTarget::Thread && v.open_thread;
    if (key.mods.shift) {
      if (!m_state.may_write()) return true;  // the draft is part of the document
      (thread ? f.thread : f.main).insert_at_cursor("\n");
      save_composer_draft(thread);
      refresh();
    } else {
      activate(control::Send{});
    }
    return true;
  }
  return false;
}

bool ChatApp::handle_composer_key(const kivo_ui::KeyEvent& key) {
  ViewState& v = m_state.view;
  bool thread = v.focus == FocusTarget::Thread && v.open_thread;
  kivo_ui::TextInput& field = thread ? m_state.fields.thread : m_state.fields.main;
  // False here lets handle_key report the key as unhandled when the focus ring is on a
  // non-composer control.
  if (!field.focused()) return false;  // the focus ring rests on another control
  if (key.key == Key::Up && key.mods.none() && field.text().empty()) {
    // Up on an empty composer edits the local user's newest message of its context (the
    // latest time; of equal times the later in the conversation).
    const Message* newest = nullptr;
    for (const auto& m : m_state.model.messages) {
      if (!m_state.identity.is_local(m.author)) continue;
      bool in_context = thread ? (m.parent && m.parent == v.open_thread) : m.is_top_level();
      // The comparison is >=, so of two messages with ts 100 the later one in the list wins.
      if (in_context && (!newest || m.ts >= newest->ts)) newest = &m;
    }
    if (newest) {
      // A copy is passed because refresh replaces model.messages whole, which would leave a
      // pointer into it dangling.
      Message copy = *newest;
      start_edit(copy);
      refresh();
    }
    return true;
  }
  kivo_ui::TextInputResponse r = field.handle_event(key);
  if (r.submitted) {
    activate(control::Send{});
    return true;
  }
  // The draft is saved and the view refreshed only when the key actually changed the text.
  if (field.take_dirty()) {
    save_composer_draft(thread);
    refresh();
  }
  return r.consumed;
}

bool ChatApp::handle_text(const kivo_ui::TextInputEvent& text) {
  ViewState& v = m_state.view;
  // Rename and edit fields take text even without write permission; only the composers are blocked
  // by read-only mode or an open popup.
  if (v.renaming) return m_state.fields.rename.handle_event(text).consumed;
  if (v.editing) return m_state.fields.edit.handle_event(text).consumed;
  bool popups = (v.menu && v.menu->menu.is_open()) || v.emoji.open || v.history || v.attach.open;
  if (!m_state.may_write() || popups) return false;
  bool thread = v.focus == FocusTarget::Thread && v.open_thread;
  kivo_ui::TextInput& field = thread ? m_state.fields.thread : m_state.fields.main;
  bool consumed = field.handle_event(text).consumed;
  if (field.take_dirty()) {
    save_composer_draft(thread);
    refresh();
  }
  return consumed;
}

bool ChatApp::handle_pointer_move(const kivo_ui::PointerMoveEvent& move) {
  ViewState& v = m_state.view;
  v.pointer = move.pos;
  // Tooltips from the topmost region that has one, else the header's conversation title.
  std::optional<std::string> tip;
  // Regions are scanned from the last recorded, the topmost. The loop stops at the first tooltip
  // control under the pointer even if it has no description.
  for (auto it = m_state.hits.regions.rbegin(); it != m_state.hits.regions.rend(); ++it) {
    if (!it->rect.contains(move.pos) || !is_tooltip_control(it->control)) continue;
    if (auto d = describe_control(m_state, *it)) tip = d->label;
    break;
  }
  // The header fallback reads, for example, "# general — launch plans", or just "# general" when
  // the topic is empty.
  if (!tip && v.regions.header.contains(move.pos)) {
    if (const Channel* c = m_state.current_channel()) {
      tip = std::string(c->kind == ChannelKind::Voice ? "🔊" : "#") + " " + c->name;
      if (!c->topic.empty()) *tip += " — " + c->topic;
    }
  }
  // Without a bound context the time passed is 0.
  m_state.tooltips.on_pointer(move.pos, tip, m_ctx ? m_ctx->now : 0);
  // The call control under the pointer.
  std::optional<size_t> hovered;
  // The hovered control is identified by its variant index; a change of index asks for a redraw.
  if (const HitRegion* r = m_state.hits.at(move.pos); r && is_call_control(r->control)) hovered = r->control.index();
  bool changed = hovered != v.hovered_call_control;
  v.hovered_call_control = hovered;
  if (call_pointer_move(move.pos)) changed = true;
  if (v.drag.active) {
    v.drag.current = move.pos;
    changed = true;
  }
  // Every field sees the move, not only the focused one, so a selection drag keeps tracking.
  for (kivo_ui::TextInput* f : {&m_state.fields.main, &m_state.fields.thread, &m_state.fields.rename, &m_state.fields.edit})
    f->handle_event(move);
  // While a tooltip is shown or waiting out its delay, moves keep requesting redraws.
  return changed || m_state.tooltips.visible() || m_state.tooltips.waiting();
}

bool ChatApp::handle_wheel(const kivo_ui::WheelEvent& wheel) {
  ScrollState& s = m_state.view.scroll;
  // Precise deltas are divided by the view scale, floored at 0.0001 to avoid a zero divisor; line
  // deltas count 44 units per step, so dy = 2 scrolls 88.
  float delta = wheel.precise ? wheel.dy / std::max(m_state.view.scale, 0.0001f) : wheel.dy * 44;
  s.offset += delta;
  // Only scrolling into the history leaves bottom-following; scrolling back does not restore it,
  // and the offset is not clamped here.
  if (delta > 0) s.at_bottom = false;
  return true;
}

bool ChatApp::handle_button(const kivo_ui::PointerButtonEvent& button) {
  ViewState& v = m_state.view;
  TextFields& f = m_state.fields;
  if (button.button == kivo_ui::PointerButton::Primary) {
    if (button.pressed) {
      // A primary press ends keyboard ring navigation.
      v.ring.active = false;
      const HitRegion* hit = m_state.hits.at(button.pos);
      if (!hit) return false;
      ChatControl control = hit->control;
      // Pressing a channel row starts a drag instead of activating it; the click or delete is
      // decided on release. The index counts only the shown workspace's channels.
      if (auto* ch = std::get_if<control::Channel>(&control)) {
        v.drag = ChannelDrag{};
        v.drag.active = true;
        v.drag.channel = ch->id;
        size_t index = 0;
        for (const auto& c : m_state.model.channels) {
          if (c.workspace != v.shown_workspace) continue;
          if (c.id == ch->id) v.drag.index = index;
          ++index;
        }
        v.drag.start = v.drag.current = button.pos;
        return true;
      }
      if (std::holds_alternative<control::CallDragHandle>(control)) return call_pointer_press(button), true;
      activate(control);
      // Done after activate so that focused_field reflects the field the control just focused.
      if (is_text_focus_control(control))
        if (kivo_ui::TextInput* field = focused_field()) field->handle_event(button);
      return true;
    }
    // Release.
    for (kivo_ui::TextInput* field : {&f.main, &f.thread, &f.rename, &f.edit}) field->handle_event(button);
    // The call surface's drag takes the release before any channel drag.
    if (call_pointer_release(button.pos)) return true;
    if (v.drag.active) {
      ChannelDrag drag = v.drag;
      drag.current = button.pos;
      v.drag = ChannelDrag{};
      // Start x 100: a release at 200 (distance 100) deletes, at 104 (distance 4) clicks, at 150
      // (distance 50) does nothing; a leftward release counts as 0, a click.
      float distance = std::max(drag.current.x - drag.start.x, 0.f);
      if (distance >= kSwipeDelete) {
        // Deleting a channel changes the document, which a read-only window may not do.
        if (!m_state.may_write()) return true;
        dispatch_chat_action(action::DeleteChannel{drag.channel});
        // Deleting the open channel leaves no conversation selected.
        if (v.current_channel == drag.channel) v.current_channel.clear();
        refresh();
      } else if (distance < kSwipeClick) {
        activate(control::Channel{drag.channel});
      }
      return true;
    }
    return false;
  }
  // Channel rows, category toggles and add-channel buttons open their channel or category menu;
  // message menus open the message menu. Anywhere else, including empty space, opens the shown
  // workspace's menu.
  if (button.button == kivo_ui::PointerButton::Secondary && button.pressed) {
    const HitRegion* hit = m_state.hits.at(button.pos);
    if (hit) {
      if (auto* c = std::get_if<control::Channel>(&hit->control)) return open_menu(MenuKind::Channel, c->id, button.pos), true;
      if (auto* c = std::get_if<control::VoiceChannel>(&hit->control))
        return open_menu(MenuKind::Channel, c->id, button.pos), true;
      if (auto* c = std::get_if<control::CategoryToggle>(&hit->control))
        return open_menu(MenuKind::Category, c->id, button.pos), true;
      if (auto* c = std::get_if<control::AddChannel>(&hit->control))
        return open_menu(MenuKind::Category, c->category, button.pos), true;
      if (auto* c = std::get_if<control::MessageMenu>(&hit->control))
        return open_menu(MenuKind::Message, c->id, button.pos), true;
    }
    open_menu(MenuKind::Workspace, v.shown_workspace, button.pos);
    return true;
  }
  return false;
}

}  // namespace chat
