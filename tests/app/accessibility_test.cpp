// Control identifiers and descriptions, semantic actions, and the accessibility tree.
#include <algorithm>

#include "app/control_ids.h"
#include "model/drafts.h"
#include "model/ids.h"
#include "runtime/ui/access_node.h"
#include "tests/app/app_fixture.h"

namespace chat::testing {
namespace {

using kivo_ui::a11y::AccessNode;
using kivo_ui::a11y::Role;

// --- identifiers ---

TEST(ControlId, EveryControlHasItsIdentifier) {
  // Each control maps to one fixed id. An empty category keeps the trailing colon, and the
  // position pairs of AddReaction, EditHistory and ComposerEmoji are left out. MessageMenu,
  // CallDragHandle and Dismiss fall back to chat.control: plus their rendering, and a path with
  // spaces is kept as it is.
  struct Case {
    ChatControl control;
    const char* id;
  } cases[] = {
      {control::Inbox{}, "chat.inbox"},
      {control::CurrentContext{}, "chat.current-context"},
      {control::Channel{"c_1"}, "chat.channel:c_1"},
      {control::VoiceChannel{"c_2"}, "chat.voice-channel:c_2"},
      {control::CategoryToggle{"cat_1"}, "chat.category-toggle:cat_1"},
      {control::AddChannel{"ws_home", "cat_1"}, "chat.add-channel:ws_home:cat_1"},
      {control::AddChannel{"ws_home", ""}, "chat.add-channel:ws_home:"},
      {control::AddCategory{"ws_home"}, "chat.add-category:ws_home"},
      {control::FocusRename{}, "chat.rename"},
      {control::Reaction{"m_1", "👍"}, "chat.reaction:m_1:👍"},
      {control::AddReaction{"m_1", {3, 4}}, "chat.add-reaction:m_1"},
      {control::OpenThread{"m_1"}, "chat.open-thread:m_1"},
      {control::EditHistory{"m_1", {3, 4}}, "chat.edit-history:m_1"},
      {control::MessageMenu{"m_1"}, "chat.control:MessageMenu { msg: \"m_1\" }"},
      {control::EditSave{}, "chat.edit-save"},
      {control::EditCancel{}, "chat.edit-cancel"},
      {control::FocusEdit{}, "chat.message-edit"},
      {control::EmojiChoice{"🔥"}, "chat.emoji-choice:🔥"},
      {control::FocusMain{}, "chat.composer"},
      {control::FocusThread{}, "chat.thread-composer"},
      {control::Send{}, "chat.send"},
      {control::JumpToLatest{}, "chat.jump-to-latest"},
      {control::ComposerEmoji{{7, 8}}, "chat.composer-emoji"},
      {control::Attach{}, "chat.attach"},
      {control::AttachPick{{"/var/workspace/a b.pdf", "a b.pdf", 3, false}}, "chat.attach-pick:/var/workspace/a b.pdf"},
      {control::StartCall{}, "chat.start-call"},
      {control::CloseThread{}, "chat.close-thread"},
      {control::CallDragHandle{}, "chat.control:CallDragHandle"},
      {control::CallParticipantsToggle{}, "chat.call-participants"},
      {control::CallMute{}, "chat.call-mute"},
      {control::CallDeafen{}, "chat.call-deafen"},
      {control::CallAudioOnly{}, "chat.call-audio-only"},
      {control::CallShareScreen{}, "chat.call-share-screen"},
      {control::CallExpand{}, "chat.call-expand"},
      {control::CallLeave{}, "chat.call-leave"},
      {control::ToggleLeftFlap{}, "chat.toggle-navigation"},
      {control::ToggleRightFlap{}, "chat.toggle-details"},
      {control::Dismiss{}, "chat.control:Dismiss"},
  };
  // The variant index printed on failure tells which alternative failed.
  for (const auto& c : cases) EXPECT_EQ(control_id(c.control), c.id) << c.control.index();
}

// --- descriptions ---

struct Described {
  // Only the parts of a description the tests compare; id and rect are checked inside describe.
  std::string label;
  Role role;
  bool on;
};

std::optional<Described> describe(const ChatState& st, const ChatControl& c) {
  // The control is wrapped in a hit region with rect 1, 2, 3, 4, so the check that the rect comes
  // back unchanged is meaningful.
  auto d = describe_control(st, HitRegion{{1, 2, 3, 4}, c});
  // No description means the control is hidden; the callers rely on this for MessageMenu,
  // CallDragHandle and Dismiss.
  if (!d) return std::nullopt;
  EXPECT_EQ(d->id, control_id(c));
  EXPECT_EQ(d->rect, (kivo_ui::Rect{1, 2, 3, 4}));
  return Described{d->label, d->role, d->on};
}

// Labels, roles and on states are read from the window state: muted and participants-open are set
// directly, and the voice category is collapsed through a dispatched action.
TEST(ControlDescription, LabelsRolesAndStatesFromTheWindowsState) {
  AppFixture f;
  ChatState& st = f.st();
  st.call.muted = true;
  st.call.participants_open = true;
  ASSERT_TRUE(f.app.dispatch_chat_action(action::SetCategoryCollapsed{"cat_acme_voice", true}));
  // The frame applies the dispatched collapse before any description is read.
  f.run_frame();
  uint64_t total = 0;
  // The inbox label sums unread over every channel in the model, not only the current workspace.
  for (const auto& c : st.model.channels) total += c.unread;
  ASSERT_GT(total, 0u);
  uint64_t general = f.channel("c_general")->unread;
  ASSERT_GT(general, 0u);
  struct Case {
    ChatControl control;
    std::string label;
    Role role;
    bool on;
  } cases[] = {
      {control::Inbox{}, "Inbox, " + std::to_string(total) + " unread", Role::Tab, false},
      {control::CurrentContext{}, "Acme Design channels, current workspace", Role::Tab, true},
      {control::Channel{"c_crit"}, "# design-crit", Role::ListItem, true},
      {control::Channel{"c_general"}, "# general, " + std::to_string(general) + " unread", Role::ListItem, false},
      {control::VoiceChannel{"c_huddle"}, "🔊 Design Huddle", Role::ListItem, false},
      {control::CategoryToggle{"cat_acme_main"}, "Collapse Channels", Role::ToggleButton, true},
      {control::CategoryToggle{"cat_acme_voice"}, "Expand Voice", Role::ToggleButton, false},
      {control::AddChannel{"ws_acme", "cat_acme_main"}, "Add channel", Role::Button, false},
      {control::AddCategory{"ws_acme"}, "Add category", Role::Button, false},
      {control::FocusRename{}, "Rename field", Role::TextInput, false},
      {control::Reaction{"m_owen", "👍"}, "Remove 👍 reaction", Role::ToggleButton, true},
      {control::Reaction{"m_hugo", "👍"}, "Add 👍 reaction", Role::ToggleButton, false},
      {control::AddReaction{"m_1", {}}, "Add reaction", Role::Button, false},
      {control::OpenThread{"m_1"}, "Open message thread", Role::Button, false},
      {control::EditHistory{"m_1", {}}, "Show edit history", Role::Button, false},
      {control::EditSave{}, "Save message edit", Role::Button, false},
      {control::EditCancel{}, "Cancel message edit", Role::Button, false},
      {control::FocusEdit{}, "Edit message", Role::TextArea, false},
      {control::EmojiChoice{"🎉"}, "Choose 🎉", Role::Button, false},
      {control::FocusMain{}, "Message composer", Role::TextArea, false},
      {control::FocusThread{}, "Thread reply composer", Role::TextArea, false},
      {control::Send{}, "Send message", Role::Button, false},
      {control::JumpToLatest{}, "Jump to latest message", Role::Button, false},
      {control::ComposerEmoji{{}}, "Insert emoji", Role::Button, false},
      {control::Attach{}, "Attach a workspace file", Role::Button, false},
      {control::AttachPick{{"/var/workspace/notes/plan.md", "plan.md", 9, false}}, "Attach plan.md", Role::Button, false},
      {control::StartCall{}, "Start or open call", Role::Button, false},
      {control::CloseThread{}, "Close thread", Role::Button, false},
      {control::CallParticipantsToggle{}, "Show call participants", Role::ToggleButton, true},
      {control::CallMute{}, "Mute microphone", Role::ToggleButton, true},
      {control::CallDeafen{}, "Deafen call audio", Role::ToggleButton, false},
      {control::CallAudioOnly{}, "Turn camera off", Role::ToggleButton, false},
      {control::CallShareScreen{}, "Share screen", Role::ToggleButton, false},
      {control::CallExpand{}, "Expand or restore call", Role::Button, false},
      {control::CallLeave{}, "Leave call", Role::Button, false},
      {control::ToggleLeftFlap{}, "Show conversation navigation", Role::Button, false},
      {control::ToggleRightFlap{}, "Show people or thread", Role::Button, false},
  };
  for (const auto& c : cases) {
    auto d = describe(st, c.control);
    ASSERT_TRUE(d) << c.label;
    EXPECT_EQ(d->label, c.label);
    EXPECT_EQ(d->role, c.role) << c.label;
    EXPECT_EQ(d->on, c.on) << c.label;
  }
  // The three hidden controls are the ones whose ids fall back to the chat.control: form.
  for (const ChatControl& hidden : {ChatControl{control::MessageMenu{"m_me2"}}, ChatControl{control::CallDragHandle{}},
                                    ChatControl{control::Dismiss{}}})
    EXPECT_FALSE(describe(st, hidden)) << hidden.index();
}

// In the inbox view each channel label names its workspace. A channel in an unknown workspace
// reads Kivo workspace, and an unknown context workspace makes the current-context label generic.
TEST(ControlDescription, InboxViewNamesTheWorkspaceOfEachChannel) {
  AppFixture f;
  f.app.activate(control::Inbox{});
  EXPECT_EQ(describe(f.st(), control::Channel{"c_kernel"})->label, "# kernel, from Kivo Core");
  EXPECT_TRUE(describe(f.st(), control::Inbox{})->on);
  EXPECT_FALSE(describe(f.st(), control::CurrentContext{})->on);
  // ws_gone does not exist, yet the channel is still created and listed.
  ASSERT_TRUE(f.app.dispatch_chat_action(action::CreateChannel{"ws_gone", "", "c_orphan", "orphan", ChannelKind::Text}));
  f.run_frame();
  EXPECT_EQ(describe(f.st(), control::Channel{"c_orphan"})->label, "# orphan, from Kivo workspace");
  f.st().view.context_workspace = "ws_gone";
  EXPECT_EQ(describe(f.st(), control::CurrentContext{})->label, "Current workspace channels, current workspace");
}

// Hidden controls are dropped, and a control drawn twice is exposed once with its first rect (x
// 10). The rest keep drawing order.
TEST(ExposedControls, OnePerIdentifierAndNoneForHiddenControls) {
  AppFixture f;
  f.st().hits.clear();
  f.st().hits.add({0, 0, 10, 10}, control::Dismiss{});
  f.st().hits.add({10, 0, 10, 10}, control::Reaction{"m_owen", "👍"});
  f.st().hits.add({20, 0, 10, 10}, control::Reaction{"m_owen", "👍"});
  f.st().hits.add({30, 0, 10, 10}, control::MessageMenu{"m_owen"});
  f.st().hits.add({40, 0, 10, 10}, control::Send{});
  auto exposed = exposed_controls(f.st());
  ASSERT_EQ(exposed.size(), 2u);
  EXPECT_EQ(exposed[0].id, "chat.reaction:m_owen:👍");
  EXPECT_EQ(exposed[0].rect.x, 10);  // the first one drawn
  EXPECT_EQ(exposed[1].id, "chat.send");
}

// --- semantic actions ---

kivo_ui::SemanticAction semantic(kivo_ui::SemanticKind kind, std::string target, std::string value = {}) {
  kivo_ui::SemanticAction a;
  a.kind = kind;
  a.target = std::move(target);
  a.value = std::move(value);
  return a;
}

// Activating an exposed id presses the control at once, with no frame needed. An unknown channel,
// a hidden control and an unsupported kind such as Copy all return false.
TEST(SemanticActions, ActivatingAnExposedControlPressesIt) {
  AppFixture f;
  auto& ctx = f.frame.context();
  EXPECT_TRUE(f.app.perform_semantic_action(ctx, semantic(kivo_ui::SemanticKind::Activate, "chat.channel:c_random")));
  EXPECT_EQ(f.st().view.current_channel, "c_random");
  // The frame makes c_random the drawn current channel before the misses are tried.
  f.run_frame();
  EXPECT_FALSE(f.app.perform_semantic_action(ctx, semantic(kivo_ui::SemanticKind::Activate, "chat.channel:c_gone")));
  EXPECT_FALSE(f.app.perform_semantic_action(ctx, semantic(kivo_ui::SemanticKind::Activate, "chat.control:Dismiss")));
  EXPECT_FALSE(f.app.perform_semantic_action(ctx, semantic(kivo_ui::SemanticKind::Copy, "chat.send")));
}

TEST(SemanticActions, TextActionsGoToTheMatchingField) {
  AppFixture f;
  auto& ctx = f.frame.context();
  // With the thread closed and a frame drawn, the thread composer is no longer a target.
  f.st().view.open_thread.reset();
  f.run_frame();
  EXPECT_TRUE(f.app.perform_semantic_action(ctx, semantic(kivo_ui::SemanticKind::SetValue, "chat.composer", "from automation")));
  // Setting the composer value also stores it as the draft of the current channel, c_crit.
  EXPECT_EQ(f.st().fields.main.text(), "from automation");
  EXPECT_EQ(read_draft(f.app.document(), "c_crit"), "from automation");
  // No thread is open: the thread composer takes nothing.
  EXPECT_FALSE(f.app.perform_semantic_action(ctx, semantic(kivo_ui::SemanticKind::SetValue, "chat.thread-composer", "x")));
  // Pressing the send control sends what automation wrote.
  EXPECT_TRUE(f.app.perform_semantic_action(ctx, semantic(kivo_ui::SemanticKind::Activate, "chat.send")));
  EXPECT_EQ(f.st().model.messages.back().text, "from automation");
}

TEST(SemanticActions, ContextMenuItemsNeedAnOpenMenu) {
  AppFixture f;
  auto& ctx = f.frame.context();
  // Menu items are addressed by context-menu:item: and their index constant, and exist only while
  // the menu is shown.
  std::string pin = "context-menu:item:" + std::to_string(kMenuPin);
  EXPECT_FALSE(f.app.perform_semantic_action(ctx, semantic(kivo_ui::SemanticKind::Activate, pin)));
  auto p = f.centre_of(control::MessageMenu{"m_me2"});
  ASSERT_TRUE(p);
  // A secondary press on the message menu control opens the context menu for m_me2.
  f.send(kivo_ui::PointerButtonEvent{*p, kivo_ui::PointerButton::Secondary, true, 1, {}});
  ASSERT_TRUE(f.app.context_menu_shown());
  EXPECT_TRUE(f.app.perform_semantic_action(ctx, semantic(kivo_ui::SemanticKind::Activate, pin)));
  // Activating the item runs it and closes the menu.
  EXPECT_FALSE(f.app.context_menu_shown());
  EXPECT_TRUE(f.message("m_me2")->pinned);
}

// --- the accessibility tree ---

AccessNode tree(const ChatApp& app) {
  AccessNode root;
  // accessibility must fill the root and return true for each tree the tests inspect.
  EXPECT_TRUE(app.accessibility(root));
  return root;
}

// The root lists the exposed controls in order, then the conversation heading, then the message
// list. Node ids come from keyed on the control id and role, and only toggle buttons carry a
// toggled value.
TEST(AccessibilityTree, RootControlsHeadingAndMessages) {
  AppFixture f;
  AccessNode root = tree(f.app);
  EXPECT_EQ(root.label, "Chat");
  EXPECT_EQ(root.description, "Channels in the current Kivo workspace");
  auto exposed = exposed_controls(f.st());
  ASSERT_EQ(root.children.size(), exposed.size() + 2);  // controls, heading, message list
  for (size_t i = 0; i < exposed.size(); ++i) {
    const AccessNode& n = root.children[i];
    EXPECT_EQ(n.key, exposed[i].id);
    EXPECT_EQ(n.id, AccessNode::keyed(exposed[i].id, n.role).id);
    EXPECT_EQ(n.label, exposed[i].label);
    EXPECT_EQ(n.role, exposed[i].role);
    EXPECT_EQ(n.bounds, exposed[i].rect);
    EXPECT_FALSE(n.focused);
    EXPECT_EQ(n.toggled.has_value(), n.role == Role::ToggleButton) << n.key;
  }
  const AccessNode& heading = root.children[exposed.size()];
  EXPECT_EQ(heading.role, Role::Heading);
  // The heading id pairs a fixed key with the current channel id, c_crit, and its bounds are the
  // header region.
  EXPECT_EQ(heading.id, AccessNode::keyed_pair("conversation-heading", "c_crit", Role::Heading).id);
  EXPECT_EQ(heading.label, "# design-crit");
  EXPECT_EQ(heading.description, "Share work, get sharp feedback");
  EXPECT_EQ(heading.bounds, f.st().view.regions.header);

  const AccessNode& list = root.children.back();
  EXPECT_EQ(list.key, "message-list");
  EXPECT_EQ(list.role, Role::List);
  EXPECT_EQ(list.label, "Messages");
  size_t top = std::count_if(f.st().model.messages.begin(), f.st().model.messages.end(),
                             [](const Message& m) { return m.is_top_level(); });
  // Only top-level messages are listed; replies are not.
  ASSERT_EQ(list.children.size(), top);  // replies are not listed
  EXPECT_EQ(list.children.front().id, AccessNode::keyed_pair("m_open", "message", Role::ListItem).id);
  // Item labels are the author display name, a colon and the message text, and the local user
  // appears as You.
  EXPECT_EQ(list.children.front().label, "Lena Brook: " + f.message("m_open")->text);
  EXPECT_EQ(list.children.back().label, "You: " + f.message("m_me2")->text);

  // Switching to the inbox changes the root description.
  f.app.activate(control::Inbox{});
  EXPECT_EQ(tree(f.app).description, "Inbox: conversations across Kivo workspaces");
}

// The composer exposes its text and selection, the current channel is selected, and reaction
// toggles follow the local user's reactions.
TEST(AccessibilityTree, StateFlagsAndTextFields) {
  AppFixture f;
  f.type("abc");
  f.st().fields.main.set_selection(1, 3);
  AccessNode root = tree(f.app);
  const AccessNode* composer = root.find("chat.composer");
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(composer->value, "abc");
  EXPECT_EQ(composer->selection, (kivo_ui::a11y::TextSelection{1, 3}));
  f.st().fields.main.set_cursor_pos(2);
  // Moving the cursor collapses the selection to an empty range at the cursor, 2 to 2.
  EXPECT_EQ(tree(f.app).find("chat.composer")->selection, (kivo_ui::a11y::TextSelection{2, 2}));
  const AccessNode* current = root.find("chat.channel:c_crit");
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->selected);
  // A list item has no toggled value at all; the optional is empty, not false.
  EXPECT_FALSE(current->toggled);
  EXPECT_FALSE(root.find("chat.channel:c_general")->selected);
  const AccessNode* reaction = root.find("chat.reaction:m_kira:🚀");
  ASSERT_NE(reaction, nullptr);
  EXPECT_EQ(reaction->toggled, true);
  EXPECT_EQ(root.find("chat.reaction:m_kira:👀")->toggled, false);
  // Send is a plain button, so toggled is empty.
  EXPECT_FALSE(root.find("chat.send")->toggled);
}

TEST(AccessibilityTree, IdentifiersAreStableAcrossFrames) {
  AppFixture f;
  // Collects the ids of the root children so two frames later they can be compared one for one.
  auto ids = [&] {
    std::vector<uint64_t> out;
    for (const auto& n : tree(f.app).children) out.push_back(n.id);
    return out;
  };
  auto first = ids();
  f.run_frame();
  f.run_frame();
  EXPECT_EQ(ids(), first);
}

TEST(AccessibilityTree, HeadingOnlyForAListedChannelAndOnlyANonBlankTopic) {
  AppFixture f;
  // Adding a channel starts a rename of the new channel; Escape leaves it with its default name
  // new-channel.
  f.app.activate(control::AddChannel{"ws_acme", "cat_acme_main"});
  std::string id = f.st().view.renaming->id;
  f.key(kivo_ui::Key::Escape);
  f.app.activate(control::Channel{id});
  f.run_frame();
  AccessNode root = tree(f.app);
  auto it = std::find_if(root.children.begin(), root.children.end(), [](const AccessNode& n) { return n.role == Role::Heading; });
  ASSERT_NE(it, root.children.end());
  EXPECT_EQ(it->label, "# new-channel");
  // The new channel's topic is empty, and the heading's description comes out as the empty string.
  EXPECT_EQ(it->description, "");

  // No conversation at all: controls and the message list only.
  f.st().view.current_channel = "c_vanished";
  root = tree(f.app);
  EXPECT_TRUE(std::none_of(root.children.begin(), root.children.end(),
                           [](const AccessNode& n) { return n.role == Role::Heading; }));
  EXPECT_EQ(root.children.back().key, "message-list");
  EXPECT_TRUE(root.children.back().children.empty());
}

TEST(AccessibilityTree, AuthorsMissingFromThePeopleListAreUnknown) {
  AppFixture f;
  action::SendMessage send;
  send.channel = "c_crit";
  send.id = new_message_id();
  // u_ghost is not in the people list, so the label reads Unknown person rather than the raw id
  // used in resource labels.
  send.author = "u_ghost";
  send.ts = now_seconds();
  send.text = "boo";
  ASSERT_TRUE(f.app.dispatch_chat_action(send));
  f.run_frame();
  EXPECT_EQ(tree(f.app).children.back().children.back().label, "Unknown person: boo");
}

TEST(AccessibilityTree, ContextMenuNodeComesLast) {
  AppFixture f;
  // A secondary press at this point opens a menu offering new-category, and its node must follow
  // every other child.
  f.send(kivo_ui::PointerButtonEvent{{700, 200}, kivo_ui::PointerButton::Secondary, true, 1, {}});
  AccessNode root = tree(f.app);
  EXPECT_EQ(root.children.back().role, Role::Menu);
  EXPECT_NE(root.find("context-menu:item:" + std::to_string(kMenuNewCategory)), nullptr);
}

// A synthetic name of one decimal index selects that exposed control. The count itself (one past
// the end), slash paths, empty, non-numeric and negative names are all rejected.
TEST(SyntheticNodes, SingleIndicesAddressExposedControls) {
  AppFixture f;
  auto exposed = exposed_controls(f.st());
  ASSERT_GT(exposed.size(), 2u);
  std::string last = std::to_string(exposed.size() - 1), count = std::to_string(exposed.size());
  EXPECT_EQ(f.app.synthetic_accessibility_rect("1"), exposed[1].rect);
  EXPECT_EQ(f.app.synthetic_accessibility_rect(last), exposed.back().rect);
  for (std::string bad : {count, std::string("0/1"), std::string("1/0"), std::string(""), std::string("x"),
                          std::string("-1")})
    EXPECT_FALSE(f.app.synthetic_accessibility_rect(bad)) << bad;

  EXPECT_TRUE(f.app.focus_synthetic_accessibility("1"));
  EXPECT_FALSE(f.app.focus_synthetic_accessibility(count));
  EXPECT_FALSE(f.app.focus_synthetic_accessibility("0/1"));
  AccessNode root = tree(f.app);
  // Focusing index 1 marks only that child focused; the failed attempts change nothing.
  for (size_t i = 0; i < exposed.size(); ++i) EXPECT_EQ(root.children[i].focused, i == 1) << i;
  f.run_frame();
  // The focus is kept as an index, so it lands on child 1 again after a frame.
  EXPECT_TRUE(tree(f.app).children[1].focused);  // the focus survives frames as an index
}

}  // namespace
}  // namespace chat::testing
