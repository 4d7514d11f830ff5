// Assistive technology and automation: the accessibility tree, its synthetic nodes, and the
// routing of semantic actions to controls, text fields and the open context menu.
#include <charconv>

#include "app/chat_app.h"
#include "app/control_ids.h"
#include "model/drafts.h"
#include "runtime/ui/access_node.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

using kivo_ui::a11y::AccessNode;
using kivo_ui::a11y::Role;

// Targets starting with this go to the open context menu; the rest of the target becomes the item
// value when the action carries neither value nor index.
constexpr std::string_view kMenuItemPrefix = "context-menu:item:";

// A synthetic path is one index per level, separated by "/"; only single indices name controls.
std::optional<size_t> single_index(std::string_view path) {
  size_t value = 0;
  auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), value);
  // Rejects an empty path, anything after the digits such as "2/0", and overflow; "12" gives 12.
  if (ec != std::errc() || end != path.data() + path.size() || path.empty()) return std::nullopt;
  return value;
}

// Only the four focus controls map to text fields; any other control gets nullptr.
const kivo_ui::TextInput* field_for(const ChatState& st, const ChatControl& c) {
  if (std::holds_alternative<control::FocusMain>(c)) return &st.fields.main;
  if (std::holds_alternative<control::FocusThread>(c)) return &st.fields.thread;
  if (std::holds_alternative<control::FocusEdit>(c)) return &st.fields.edit;
  if (std::holds_alternative<control::FocusRename>(c)) return &st.fields.rename;
  return nullptr;
}

bool is_text_changing(kivo_ui::SemanticKind k) {
  return k == kivo_ui::SemanticKind::SetValue || k == kivo_ui::SemanticKind::ReplaceSelection;
}

}  // namespace

// Builds the children in order: one node per exposed control, the current channel's heading, a
// Messages list of the top-level messages, then the open menu's own subtree. A control node is
// focused when its position in exposed_controls equals m_accessibility_focus. Always returns true.
bool ChatApp::accessibility(AccessNode& root) const {
  const ChatState& st = m_state;
  const ViewState& v = st.view;
  std::vector<AccessNode> children;
  auto controls = exposed_controls(st);
  for (size_t i = 0; i < controls.size(); ++i) {
    const auto& d = controls[i];
    AccessNode node = AccessNode::keyed(d.id, d.role, d.label);
    node.bounds = d.rect;
    node.focused = m_accessibility_focus == i;
    // Tabs and list items report on as selected, toggle buttons as toggled; other roles leave both
    // unset.
    if (d.role == Role::Tab || d.role == Role::ListItem) node.selected = d.on;
    if (d.role == Role::ToggleButton) node.toggled = d.on;
    if (const kivo_ui::TextInput* field = field_for(st, d.control)) {
      node.value = field->text();
      auto [anchor, caret] = field->selection();
      // Anchor and caret are narrowed to uint32_t.
      node.selection = kivo_ui::a11y::TextSelection{uint32_t(anchor), uint32_t(caret)};
    }
    children.push_back(std::move(node));
  }
  if (const Channel* c = st.current_channel()) {
    AccessNode heading = AccessNode::keyed_pair("conversation-heading", c->id, Role::Heading,
                                                std::string(c->kind == ChannelKind::Voice ? "🔊" : "#") + " " + c->name);
    heading.bounds = v.regions.header;
    // The topic becomes the description only if it has a character other than space, tab, CR or
    // LF.
    if (c->topic.find_first_not_of(" \t\r\n") != std::string::npos) heading.description = c->topic;
    children.push_back(std::move(heading));
  }
  std::vector<AccessNode> messages;
  for (const auto& m : st.model.messages) {
    if (!m.is_top_level()) continue;
    // Authors st.person cannot find are shown as Unknown person instead of going through
    // display_name.
    std::string author = st.person(m.author) ? display_name(st, m.author) : std::string("Unknown person");
    messages.push_back(AccessNode::keyed_pair(m.id, "message", Role::ListItem, author + ": " + m.text));
  }
  children.push_back(AccessNode::keyed("message-list", Role::List, "Messages").with_children(std::move(messages)));
  if (v.menu)
    if (auto menu = v.menu->menu.accessibility()) children.push_back(std::move(*menu));
  root = AccessNode::keyed("Chat", Role::Window, "Chat");
  root.description = v.inbox ? "Inbox: conversations across Kivo workspaces" : "Channels in the current Kivo workspace";
  root = std::move(root).with_children(std::move(children));
  return true;
}

// Paths index exposed_controls as computed on this call, so an index only means something against
// the current state.
std::optional<kivo_ui::Rect> ChatApp::synthetic_accessibility_rect(std::string_view path) const {
  auto i = single_index(path);
  auto controls = exposed_controls(m_state);
  if (!i || *i >= controls.size()) return std::nullopt;
  return controls[*i].rect;
}

bool ChatApp::focus_synthetic_accessibility(std::string_view path) {
  auto i = single_index(path);
  if (!i || *i >= exposed_controls(m_state).size()) return false;
  // Only the index is recorded; accessibility reads it to mark which node is focused.
  m_accessibility_focus = *i;
  return true;
}

bool ChatApp::perform_semantic_action(kivo_ui::WidgetContext& ctx, const kivo_ui::SemanticAction& action) {
  bind(ctx);
  ViewState& v = m_state.view;
  // 1. The open context menu's items.
  if (action.target.rfind(kMenuItemPrefix, 0) == 0) {
    if (!v.menu || !v.menu->menu.is_open()) return false;
    // The menu is moved out and v.menu cleared before the action runs, and put back only if it is
    // still open afterwards, so an item that closes the menu leaves none behind.
    OpenMenu menu = std::move(*v.menu);
    v.menu.reset();
    kivo_ui::SemanticAction item = action;
    if (item.value.empty() && !item.index) item.value = action.target.substr(kMenuItemPrefix.size());
    kivo_ui::MenuResponse r = menu.menu.perform_semantic_action(item);
    if (menu.menu.is_open()) v.menu = std::move(menu);
    // The chosen item runs only when the state may write; otherwise the action still returns true.
    if (r.chosen && m_state.may_write()) run_menu_item(menu.kind, menu.target, *r.chosen);
    ctx.request_redraw();
    return true;
  }
  // 2. The exposed control with this identifier.
  auto controls = exposed_controls(m_state);
  const ControlDescription* found = nullptr;
  // Linear search by id over the controls as they are now; an unknown target returns false.
  for (const auto& d : controls)
    if (d.id == action.target) {
      found = &d;
      break;
    }
  if (!found) return false;
  ChatControl control = found->control;
  // 3. Text fields take the text-changing actions.
  if (field_for(m_state, control) && is_text_changing(action.kind)) {
    kivo_ui::TextInput* field = nullptr;
    bool thread = false;
    // The thread, edit and rename fields are used only while a thread is open, a message is being
    // edited or something is being renamed; otherwise field stays null and the action returns
    // false.
    if (std::holds_alternative<control::FocusMain>(control)) field = &m_state.fields.main;
    else if (std::holds_alternative<control::FocusThread>(control) && v.open_thread) {
      field = &m_state.fields.thread;
      thread = true;
    } else if (std::holds_alternative<control::FocusEdit>(control) && v.editing) field = &m_state.fields.edit;
    else if (std::holds_alternative<control::FocusRename>(control) && v.renaming) field = &m_state.fields.rename;
    if (!field) return false;
    field->perform_action(action);
    // Only a real change marks the field dirty; the two composer fields also save their draft,
    // with thread telling which one, before refresh.
    if (field->take_dirty()) {
      if (field == &m_state.fields.main || field == &m_state.fields.thread) save_composer_draft(thread);
      refresh();
    }
    ctx.request_redraw();
    return true;
  }
  // 4. Activating actions press the control.
  if (action.kind == kivo_ui::SemanticKind::Activate) {
    activate(control);
    ctx.request_redraw();
    return true;
  }
  // Any kind other than Activate on a control without a text field is not handled.
  return false;
}

}  // namespace chat
