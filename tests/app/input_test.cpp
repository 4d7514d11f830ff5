// Keyboard and pointer input: the open menu first, the key rules, the focus ring, editing and
// renaming keys, the channel swipe, the secondary-press menus, the wheel and tooltips.
#include <algorithm>

#include "model/drafts.h"
#include "tests/app/app_fixture.h"

namespace chat::testing {
namespace {

using kivo_ui::Key;
using kivo_ui::Point;

// Input helpers built on AppFixture.
struct InputFixture : AppFixture {
  // Centre of a drawn control; if it is not drawn the test is marked failed and (-1, -1), outside
  // the window, is returned.
  Point at(const ChatControl& c) {
    auto p = centre_of(c);
    EXPECT_TRUE(p.has_value());
    return p.value_or(Point{-1, -1});
  }
  std::string draft(const std::string& key) { return read_draft(app.document(), key); }
  // Counts the local messages in model.messages by author.
  size_t messages_by(const std::string& author) {
    return std::count_if(st().model.messages.begin(), st().model.messages.end(),
                         [&](const Message& m) { return m.author == author; });
  }
  // Replaces the whole permission context with the restrictive preset rather than denying one
  // kind.
  void read_only() { st().permissions = kivo_ui::permissions::PermissionContext::restrictive(); }
  // The distinct controls of the last frame, in drawing order.
  std::vector<ChatControl> focus_list() {
    std::vector<ChatControl> out;
    // A control drawn in several regions is listed once, at its first position.
    for (const auto& r : st().hits.regions)
      if (std::find(out.begin(), out.end(), r.control) == out.end()) out.push_back(r.control);
    return out;
  }
  // A move comes first, as from a real pointer, then the secondary button goes down; no release
  // follows.
  void right_click(Point p) {
    send(kivo_ui::PointerMoveEvent{p, {}});
    send(kivo_ui::PointerButtonEvent{p, kivo_ui::PointerButton::Secondary, true, 1, {}});
  }
};

// --- typing, Enter and Shift+Enter ---

TEST(ComposerKeys, TypingSavesTheDraftShiftEnterBreaksTheLineEnterSends) {
  InputFixture f;
  // Baseline of own messages, so the send below shows up as exactly one more.
  size_t mine = f.messages_by("u_me");
  f.type("hello");
  EXPECT_EQ(f.draft("c_crit"), "hello");
  f.key(Key::Enter, {.shift = true});
  f.type("world");
  EXPECT_EQ(f.draft("c_crit"), "hello\nworld");
  // Moves the list away from the bottom before sending.
  f.st().view.scroll = {120, 0, false};
  f.key(Key::Enter);
  EXPECT_EQ(f.messages_by("u_me"), mine + 1);
  EXPECT_EQ(f.st().model.messages.back().text, "hello\nworld");
  EXPECT_EQ(f.draft("c_crit"), "");
  EXPECT_EQ(f.st().fields.main.text(), "");
  EXPECT_TRUE(f.st().view.scroll.at_bottom);  // the list jumps to the new message
  EXPECT_EQ(f.st().view.scroll.offset, 0);
}

TEST(ComposerKeys, AnOpenPopupKeepsKeysFromTheComposerButEnterStillSends) {
  InputFixture f;
  f.type("ready");
  // Opens the emoji picker without closing it, so it stays open for the keys below.
  f.app.activate(control::ComposerEmoji{{400, 400}});
  ASSERT_TRUE(f.st().view.emoji.open);
  // Typing and a bare Character key are swallowed while the popup is open, so the draft stays
  // "ready".
  f.type("ignored");
  f.key(Key::Character);
  EXPECT_EQ(f.draft("c_crit"), "ready");
  size_t mine = f.messages_by("u_me");
  // Enter still reaches the composer and sends.
  f.key(Key::Enter);
  EXPECT_EQ(f.messages_by("u_me"), mine + 1);
}

TEST(ComposerKeys, AReadOnlyWindowWritesNoDraft) {
  InputFixture f;
  // The restrictive context comes before any typing, so nothing reaches the field or the draft.
  f.read_only();
  f.type("nope");
  f.key(Key::Enter, {.shift = true});
  f.key(Key::Enter);
  EXPECT_EQ(f.draft("c_crit"), "");
  EXPECT_EQ(f.st().fields.main.text(), "");
}

TEST(ComposerKeys, ThreadComposerWritesTheThreadsDraftAndReplies) {
  InputFixture f;
  // Opening a thread focuses the thread composer.
  f.app.activate(control::OpenThread{"m_owen"});
  f.run_frame();
  f.type("a reply");
  // Only the thread's draft key is written.
  EXPECT_EQ(f.draft("c_crit::t::m_owen"), "a reply");
  EXPECT_EQ(f.draft("c_crit"), "");
  f.key(Key::Enter);
  const Message& sent = f.st().model.messages.back();
  EXPECT_EQ(sent.text, "a reply");
  EXPECT_EQ(sent.parent, "m_owen");
}

TEST(ComposerKeys, ClosingTheThreadAnyWayHandsTheKeysToTheMainComposer) {
  // Two ways to leave the thread, switching channel and opening the inbox, each in its own
  // fixture.
  for (const ChatControl& close : {ChatControl{control::Channel{"c_random"}}, ChatControl{control::Inbox{}}}) {
    InputFixture f;
    f.app.activate(control::OpenThread{"m_owen"});
    f.run_frame();
    ASSERT_TRUE(f.st().fields.thread.focused());
    f.app.activate(close);
    f.run_frame();
    // The variant index labels the failing case.
    EXPECT_TRUE(f.st().fields.main.focused()) << close.index();
    f.type("next");
    // The draft key is read from view.current_channel, so both cases check the conversation now
    // shown.
    EXPECT_EQ(f.draft(f.st().view.current_channel), "next") << close.index();
  }
}

TEST(ComposerKeys, CtrlEndJumpsToTheLatestMessage) {
  InputFixture f;
  // A positive wheel delta of two lines moves the list up and away from the bottom.
  f.send(kivo_ui::WheelEvent{{600, 300}, 0, 2, false});
  EXPECT_FLOAT_EQ(f.st().view.scroll.offset > 0 ? 1 : 0, 1);
  // Ctrl+End returns the list to the bottom.
  f.key(Key::End, {.ctrl = true});
  EXPECT_TRUE(f.st().view.scroll.at_bottom);
  EXPECT_EQ(f.st().view.scroll.offset, 0);
}

// --- Up edits the newest own message ---

TEST(UpKey, EmptyComposerEditsTheNewestOwnMessageOfItsContext) {
  // Each case gives the thread to open, any text typed first, and the expected edit; "own reply"
  // accepts any own reply in that thread.
  struct Case {
    const char* name;
    std::optional<std::string> thread;
    std::string text;
    std::optional<std::string> edited;
  } cases[] = {
      {"main composer: newest top-level", std::nullopt, "", "m_me2"},
      {"non-empty composer moves the caret only", std::nullopt, "draft", std::nullopt},
      {"thread composer: own reply", "m_concept", "", "own reply"},
      {"thread without own replies", "m_owen", "", std::nullopt},
  };
  for (const auto& c : cases) {
    InputFixture f;
    f.st().view.open_thread = c.thread;
    // The thread and focus are set directly; run_frame draws them before the keys.
    f.st().view.focus = c.thread ? FocusTarget::Thread : FocusTarget::Main;
    f.run_frame();
    if (!c.text.empty()) f.type(c.text);
    f.key(Key::Up);
    if (!c.edited) {
      EXPECT_FALSE(f.st().view.editing) << c.name;
      continue;
    }
    ASSERT_TRUE(f.st().view.editing) << c.name;
    const Message* m = f.message(*f.st().view.editing);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->author, "u_me") << c.name;
    // In the thread case only the parent is checked, not a particular id.
    if (*c.edited == "own reply") EXPECT_EQ(m->parent, c.thread) << c.name;
    else EXPECT_EQ(m->id, *c.edited) << c.name;
    EXPECT_EQ(f.st().fields.edit.text(), m->text) << c.name;
    EXPECT_EQ(f.st().fields.edit.cursor_pos(), m->text.size()) << c.name;
    EXPECT_TRUE(f.st().fields.edit.focused()) << c.name;
    EXPECT_FALSE(f.st().fields.main.focused()) << c.name;
  }
}

TEST(EditKeys, EscapeCancelsAndEnterSaves) {
  InputFixture f;
  f.key(Key::Up);
  ASSERT_EQ(f.st().view.editing, "m_me2");
  // Kept to show that Escape leaves the message unchanged.
  std::string original = f.message("m_me2")->text;
  f.key(Key::Escape);
  EXPECT_FALSE(f.st().view.editing);
  EXPECT_EQ(f.message("m_me2")->text, original);
  EXPECT_TRUE(f.st().fields.main.focused());

  f.key(Key::Up);
  // Ctrl+A selects everything, so the typed text replaces the whole message.
  f.send(kivo_ui::KeyEvent{Key::Character, U'a', {.ctrl = true}});  // select all
  f.type("rewritten");
  f.key(Key::Enter);
  EXPECT_FALSE(f.st().view.editing);
  EXPECT_EQ(f.message("m_me2")->text, "rewritten");
  EXPECT_TRUE(f.message("m_me2")->edited);
}

// --- Escape ---

TEST(EscapeKey, ClosesTheFirstOpenSurfaceInPriorityOrder) {
  InputFixture f;
  f.run_frame();
  ViewState& v = f.st().view;
  // Every surface is opened at once: attachment menu, reaction picker, edit history, expanded call
  // and the focused thread.
  v.attach.open = true;
  v.emoji = EmojiPicker{true, "m_owen", {300, 300}};
  v.history = EditHistoryView{"m_kira", {300, 300}};
  f.st().call.in_call = true;
  f.st().call.expanded = true;
  ASSERT_EQ(v.open_thread, "m_concept");
  v.focus = FocusTarget::Thread;

  // Each Escape closes one surface, in this order: attachment menu, picker, edit history, expanded
  // call, thread.
  f.key(Key::Escape);
  EXPECT_FALSE(v.attach.open);
  EXPECT_TRUE(v.emoji.open);
  f.key(Key::Escape);
  EXPECT_FALSE(v.emoji.open);
  // Closing the picker also clears its reaction target.
  EXPECT_FALSE(v.emoji.reaction_target);
  EXPECT_TRUE(v.history);
  f.key(Key::Escape);
  EXPECT_FALSE(v.history);
  EXPECT_TRUE(f.st().call.expanded);
  f.key(Key::Escape);
  EXPECT_FALSE(f.st().call.expanded);
  EXPECT_TRUE(f.st().call.in_call);  // back to the floating call
  EXPECT_TRUE(v.open_thread);
  f.key(Key::Escape);
  // The last Escape closes the thread and gives the focus back to the main composer.
  EXPECT_FALSE(v.open_thread);
  EXPECT_EQ(v.focus, FocusTarget::Main);
  EXPECT_TRUE(f.st().fields.main.focused());
}

TEST(EscapeKey, PickerFirstThenThread) {
  InputFixture f;
  f.app.activate(control::OpenThread{"m_owen"});
  // Both are activated before one frame; the first Escape closes the picker, not the thread.
  f.app.activate(control::AddReaction{"m_owen", {300, 300}});
  f.run_frame();
  f.key(Key::Escape);
  EXPECT_FALSE(f.st().view.emoji.open);
  EXPECT_EQ(f.st().view.open_thread, "m_owen");
  f.key(Key::Escape);
  EXPECT_FALSE(f.st().view.open_thread);
}

// --- the focus ring ---

TEST(FocusRing, TabWalksTheDistinctControlsWithWrapAround) {
  InputFixture f;
  // The ring's order is the list of distinct controls of the last frame.
  auto list = f.focus_list();
  ASSERT_GT(list.size(), 3u);
  f.key(Key::Tab, {.shift = true});  // the first Shift+Tab selects the last entry
  EXPECT_TRUE(f.st().view.ring.active);
  // The ring index counts positions in that list.
  EXPECT_EQ(f.st().view.ring.index, list.size() - 1);
  f.key(Key::Tab);  // wraps to the first
  EXPECT_EQ(f.st().view.ring.index, 0u);
  f.key(Key::Tab, {.shift = true});
  EXPECT_EQ(f.st().view.ring.index, list.size() - 1);

  InputFixture g;
  g.key(Key::Tab);
  EXPECT_EQ(g.st().view.ring.index, 0u);  // the first Tab selects the first entry
  g.press({640, 400});                     // a pointer press ends the ring
  EXPECT_FALSE(g.st().view.ring.active);
}

TEST(FocusRing, ComposersAreFocusedOnlyWhenTheRingRestsOnThem) {
  InputFixture f;
  auto list = f.focus_list();
  // The main composer's position in ring order; it must not be first, so the first Tab rests on
  // something else.
  auto composer = std::find(list.begin(), list.end(), ChatControl{control::FocusMain{}}) - list.begin();
  ASSERT_LT(size_t(composer), list.size());
  ASSERT_GT(composer, 0);
  f.key(Key::Tab);
  EXPECT_FALSE(f.st().fields.main.focused());  // a button has the ring
  // Text typed while a button holds the ring goes nowhere.
  f.type("lost");
  EXPECT_EQ(f.draft("c_crit"), "");
  // After the first Tab (index 0), `composer` more Tabs reach the composer's index.
  for (long i = 0; i < composer; ++i) f.key(Key::Tab);
  EXPECT_TRUE(f.st().fields.main.focused());
  f.type("a");
  f.key(Key::Space);  // the key presses nothing; its text follows as for any character
  f.type(" b");
  EXPECT_EQ(f.draft("c_crit"), "a b");
  size_t mine = f.messages_by("u_me");
  f.key(Key::Enter);
  EXPECT_EQ(f.messages_by("u_me"), mine + 1);
}

TEST(FocusRing, EnterPressesTheRingedControl) {
  InputFixture f;
  auto list = f.focus_list();
  auto target = std::find(list.begin(), list.end(), ChatControl{control::Channel{"c_random"}}) - list.begin();
  ASSERT_LT(size_t(target), list.size());
  // target + 1 Tabs: the first selects index 0 and each further one steps forward, ending on
  // c_random.
  for (long i = 0; i <= target; ++i) f.key(Key::Tab);
  f.key(Key::Enter);
  EXPECT_EQ(f.st().view.current_channel, "c_random");
}

// --- renaming ---

TEST(RenameKeys, EnterCommitsTheTrimmedNameEscapeCancels) {
  // Each case gives the text typed over the new channel's name, the key that ends renaming, and
  // the name expected: trimmed on commit, the default kept when blank or cancelled.
  struct Case {
    const char* name;
    std::string typed;
    Key end;
    std::string expected;
  } cases[] = {
      {"committed", "  planning  ", Key::Enter, "planning"},
      {"blank keeps the name", "   ", Key::Enter, "new-channel"},
      {"escape cancels", "planning", Key::Escape, "new-channel"},
  };
  for (const auto& c : cases) {
    InputFixture f;
    f.app.activate(control::AddChannel{"ws_acme", "cat_acme_main"});
    f.run_frame();
    ASSERT_TRUE(f.st().view.renaming) << c.name;
    // The channel id is kept because its name is about to change.
    std::string id = f.st().view.renaming->id;
    EXPECT_TRUE(f.st().fields.rename.focused());
    EXPECT_FALSE(f.st().fields.main.focused());
    f.type(c.typed);  // replaces the selected name
    f.key(c.end);
    EXPECT_FALSE(f.st().view.renaming) << c.name;
    // The rename field is emptied and the focus goes back to the main composer.
    EXPECT_EQ(f.st().fields.rename.text(), "") << c.name;
    ASSERT_NE(f.channel(id), nullptr) << c.name;
    EXPECT_EQ(f.channel(id)->name, c.expected) << c.name;
    EXPECT_TRUE(f.st().fields.main.focused()) << c.name;
  }
}

// --- the channel swipe ---

TEST(ChannelSwipe, ThresholdsDecideBetweenOpenNothingAndDelete) {
  // A horizontal drag from a channel's centre: up to 5 px counts as a click and opens; 6 to 87 px
  // does nothing; 88 px or more to the right deletes; a drag of -120 to the left still opens.
  struct Case {
    float dx;
    bool read_only;
    bool deleted, opened;
  } cases[] = {
      {0, false, false, true},   {5, false, false, true},  {6, false, false, false}, {87, false, false, false},
      {88, false, true, false},  {200, false, true, false}, {-120, false, false, true},
      {88, true, false, false},  // a read-only window keeps its channels
  };
  for (const auto& c : cases) {
    InputFixture f;
    Point start = f.at(control::Channel{"c_random"});
    Point end{start.x + c.dx, start.y};
    // A press alone must not open the channel.
    f.press(start);
    EXPECT_NE(f.st().view.current_channel, "c_random");  // no activation on press
    // Writing is taken away after the press, in the middle of the drag.
    if (c.read_only) f.read_only();
    f.send(kivo_ui::PointerMoveEvent{end, {}});
    f.release(end);
    EXPECT_EQ(f.channel("c_random") == nullptr, c.deleted) << c.dx;
    EXPECT_EQ(f.st().view.current_channel == "c_random", c.opened) << c.dx;
    // The drag state is cleared on release in every case.
    EXPECT_FALSE(f.st().view.drag.active);
  }
}

TEST(ChannelSwipe, DeletingTheCurrentConversationMovesToTheFirstTextChannel) {
  InputFixture f;
  Point start = f.at(control::Channel{"c_crit"});
  f.press(start);
  f.release({start.x + 100, start.y});  // the release point ends the swipe
  EXPECT_EQ(f.channel("c_crit"), nullptr);
  // Deleting the shown channel moves to c_general.
  EXPECT_EQ(f.st().view.current_channel, "c_general");
}

// --- the open menu and the secondary press ---

TEST(ContextMenus, SecondaryPressOpensTheMenuOfTheControlUnderThePointer) {
  InputFixture base;
  // Each case gives the control under the pointer, the expected menu kind, its target id and its
  // item count.
  struct Case {
    ChatControl under;
    MenuKind kind;
    std::string target;
    size_t items;
  } cases[] = {
      {control::Channel{"c_general"}, MenuKind::Channel, "c_general", 5},
      {control::VoiceChannel{"c_huddle"}, MenuKind::Channel, "c_huddle", 5},
      {control::CategoryToggle{"cat_acme_main"}, MenuKind::Category, "cat_acme_main", 5},
      {control::AddChannel{"ws_acme", "cat_acme_voice"}, MenuKind::Category, "cat_acme_voice", 5},
      {control::MessageMenu{"m_me2"}, MenuKind::Message, "m_me2", 3},
  };
  for (const auto& c : cases) {
    InputFixture f;
    // One right click per fresh fixture.
    f.right_click(f.at(c.under));
    ASSERT_TRUE(f.app.context_menu_shown());
    EXPECT_EQ(f.st().view.menu->kind, c.kind);
    EXPECT_EQ(f.st().view.menu->target, c.target);
    EXPECT_EQ(f.st().view.menu->menu.items().size(), c.items);
    EXPECT_TRUE(f.app.context_menu_rect());
  }
  // Empty space: the shown workspace's menu with its single item.
  InputFixture f;
  // 5 px into the list's corner, where no hit region lies, as the next line asserts.
  Point empty{f.st().view.regions.list.x + 5, f.st().view.regions.list.y + 5};
  ASSERT_EQ(f.st().hits.at(empty), nullptr);
  f.right_click(empty);
  ASSERT_TRUE(f.app.context_menu_shown());
  EXPECT_EQ(f.st().view.menu->kind, MenuKind::Workspace);
  EXPECT_EQ(f.st().view.menu->target, "ws_acme");
  EXPECT_EQ(f.st().view.menu->menu.items().size(), 1u);
}

TEST(ContextMenus, TheMenuTakesEventsFirst) {
  InputFixture f;
  f.right_click(f.at(control::Channel{"c_general"}));
  ASSERT_TRUE(f.app.context_menu_shown());
  // The keystroke is consumed: it closes the menu and the draft stays empty.
  EXPECT_TRUE(f.type("x"));  // closes the menu and goes nowhere else
  EXPECT_FALSE(f.app.context_menu_shown());
  EXPECT_EQ(f.draft("c_crit"), "");

  f.right_click(f.at(control::Channel{"c_general"}));
  // The StartCall button, checked to lie outside the menu.
  Point outside = f.at(control::StartCall{});
  ASSERT_FALSE(f.app.context_menu_rect()->contains(outside));
  f.press(outside);  // a press outside closes the menu without activating anything under it
  EXPECT_FALSE(f.app.context_menu_shown());
  // The press under the closing menu does not start a call.
  EXPECT_FALSE(f.st().call.in_call);
}

TEST(ContextMenus, AChosenItemRunsOnlyWhenWritingIsAllowed) {
  for (bool read_only : {false, true}) {
    InputFixture f;
    f.right_click(f.at(control::Channel{"c_general"}));
    const auto& menu = f.st().view.menu->menu;
    // The channel menu's first item is delete.
    ASSERT_EQ(menu.items().front().code, kMenuDelete);
    kivo_ui::Rect item = menu.item_rect(0);
    // Writing is taken away after the menu opens and before the item is chosen.
    if (read_only) f.read_only();
    // Clicking the item's centre always closes the menu; the channel is deleted only while writing
    // is allowed.
    f.click({item.x + item.w / 2, item.y + item.h / 2});
    EXPECT_FALSE(f.app.context_menu_shown());
    EXPECT_EQ(f.channel("c_general") == nullptr, !read_only) << read_only;
  }
}

TEST(ContextMenus, KeyboardChoosesAMenuItem) {
  InputFixture f;
  // A draft is present, so Enter would send a message if it reached the composer.
  f.type("draft");
  size_t mine = f.messages_by("u_me");
  f.right_click(f.at(control::MessageMenu{"m_me2"}));
  // Down keys move the menu's selection, and Enter chooses it.
  f.key(Key::Down);
  f.key(Key::Down);  // "Pin / unpin"
  ASSERT_TRUE(f.app.context_menu_shown());
  f.key(Key::Enter);
  EXPECT_FALSE(f.app.context_menu_shown());
  EXPECT_TRUE(f.message("m_me2")->pinned);
  EXPECT_EQ(f.messages_by("u_me"), mine);  // Enter did not also send
}

// --- wheel and tooltips ---

TEST(Wheel, LinesAndPixelsMoveTheListUpwardScrollLeavesTheBottom) {
  InputFixture f;
  f.send(kivo_ui::WheelEvent{{600, 300}, 0, -1, false});  // downwards at the bottom: still following
  EXPECT_TRUE(f.st().view.scroll.at_bottom);
  // Resets the scroll to its default state.
  f.st().view.scroll = {};
  // The event goes straight to handle_event, not through the fixture's send.
  f.app.handle_event(f.frame.context(), kivo_ui::WheelEvent{{600, 300}, 0, 2, false});
  // Two lines give 88, i.e. 44 px per line, upward.
  EXPECT_FLOAT_EQ(f.st().view.scroll.offset, 88);
  EXPECT_FALSE(f.st().view.scroll.at_bottom);
  f.st().view.scroll = {};
  // Pixel deltas are divided by the scale: 30 at scale 2 gives 15.
  f.st().view.scale = 2;
  f.app.handle_event(f.frame.context(), kivo_ui::WheelEvent{{600, 300}, 0, 30, true});
  EXPECT_FLOAT_EQ(f.st().view.scroll.offset, 15);
}

TEST(Tooltips, ControlLabelsAndTheConversationTitle) {
  InputFixture f;
  f.send(kivo_ui::PointerMoveEvent{f.at(control::Send{}), {}});
  // Send has a tooltip label.
  EXPECT_EQ(f.st().tooltips.text(), "Send message");
  f.send(kivo_ui::PointerMoveEvent{f.at(control::Channel{"c_general"}), {}});
  EXPECT_FALSE(f.st().tooltips.text());  // channel rows have none
  const auto& header = f.st().view.regions.header;
  // 5 px below the header's top at its centre, the tooltip shows the channel's name and topic.
  f.send(kivo_ui::PointerMoveEvent{{header.x + header.w / 2, header.y + 5}, {}});
  EXPECT_EQ(f.st().tooltips.text(), "# design-crit — Share work, get sharp feedback");
}

TEST(PointerMove, RecordsTheHoveredCallControl) {
  InputFixture f;
  f.app.activate(control::VoiceChannel{"c_huddle"});
  f.run_frame();
  const HitRegion* call_control = nullptr;
  // Keeps a call control whose top-left point hits that very region, so no other region covers it
  // there.
  for (const auto& r : f.st().hits.regions)
    if (is_call_control(r.control) && f.st().hits.at({r.rect.x + 1, r.rect.y + 1}) == &r) call_control = &r;
  ASSERT_NE(call_control, nullptr);
  size_t index = call_control->control.index();
  Point over{call_control->rect.x + 1, call_control->rect.y + 1};
  f.send(kivo_ui::PointerMoveEvent{over, {}});
  // The hovered call control is stored as its variant index, and the pointer position is kept too.
  EXPECT_EQ(f.st().view.hovered_call_control, index);
  EXPECT_EQ(f.st().view.pointer, over);
  f.send(kivo_ui::PointerMoveEvent{f.at(control::Channel{"c_general"}), {}});
  // Moving onto a control that is not a call control clears it.
  EXPECT_FALSE(f.st().view.hovered_call_control);
}

}  // namespace
}  // namespace chat::testing
