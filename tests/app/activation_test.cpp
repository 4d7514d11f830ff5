// Activation of controls and of context-menu items, and the permission guard in front of the
// controls that change the document.
#include <algorithm>

#include "model/hydration.h"
#include "tests/app/app_fixture.h"

namespace chat::testing {
namespace {

// Adds lookups over the shown model to AppFixture. Each one returns an empty vector, null or
// nullopt when the message, channel, category or participant is not found, so tests can check for
// absence without crashing.
struct ActivationFixture : AppFixture {
  // Returns the users of the first reaction group on `msg` whose emoji matches. It is empty both
  // when the message is gone and when it has no such group, so callers cannot tell those two cases
  // apart.
  std::vector<std::string> reactors(const std::string& msg, const std::string& emoji) {
    const Message* m = message(msg);
    if (!m) return {};
    for (const auto& r : m->reactions)
      if (r.emoji == emoji) return r.users;
    return {};
  }
  bool reacted(const std::string& msg, const std::string& emoji) {
    auto users = reactors(msg, emoji);
    // The local user is identified by the id "u_me" throughout these tests.
    return std::find(users.begin(), users.end(), "u_me") != users.end();
  }
  const Channel* channel_named(const std::string& name) {
    // Returns the first channel in model order with that name. Names are labels and are not
    // checked for uniqueness.
    for (const auto& c : st().model.channels)
      if (c.name == name) return &c;
    return nullptr;
  }
  const Category* category_named(const std::string& name, const std::string& workspace) {
    // Matches on both the name and the workspace, so equal names such as "New Category" in
    // different workspaces are kept apart.
    for (const auto& c : st().model.categories)
      if (c.name == name && c.workspace == workspace) return &c;
    return nullptr;
  }
  std::optional<CallParticipant> me_in(const std::string& channel) {
    // Reads the participants from the document, not from the call state in the view, so a match
    // shows that the local user's state was published.
    for (const auto& p : call_participants(app.document(), channel))
      if (p.user == "u_me") return p;
    return std::nullopt;
  }
  // Opens the context menu of `under` with a secondary press and clicks the item with `code`.
  void choose(const ChatControl& under, int code) {
    // Uses the last drawn region of the control. A failed ASSERT here returns only from this
    // helper, not from the calling test.
    auto p = centre_of(under);
    ASSERT_TRUE(p);
    // A secondary-button press with a click count of 1 opens the context menu of whatever is under
    // the point.
    send(kivo_ui::PointerButtonEvent{*p, kivo_ui::PointerButton::Secondary, true, 1, {}});
    ASSERT_TRUE(app.context_menu_shown());
    const auto& items = st().view.menu->menu.items();
    // Finds the item by its code rather than its position, so the order of items in the menu does
    // not matter to the test.
    auto it = std::find_if(items.begin(), items.end(), [&](const kivo_ui::MenuItem& i) { return i.code == code; });
    ASSERT_NE(it, items.end());
    // item_rect takes an index, which is the iterator's distance from the first item.
    kivo_ui::Rect r = st().view.menu->menu.item_rect(size_t(it - items.begin()));
    click({r.x + r.w / 2, r.y + r.h / 2});
    // Clicking an item must also close the menu.
    ASSERT_FALSE(app.context_menu_shown());
  }
};

// --- every activation's first steps ---

TEST(Activation, ForgetsTheJumpTargetTheSelectedPersonAndTheMenu) {
  ActivationFixture f;
  ViewState& v = f.st().view;
  v.selected_message = "m_owen";
  v.reveal_requested = true;
  v.selected_person = "u_lena";
  // A secondary press at (700, 200) opens a menu, so the test can check that the activation below
  // closes it.
  f.send(kivo_ui::PointerButtonEvent{{700, 200}, kivo_ui::PointerButton::Secondary, true, 1, {}});
  ASSERT_TRUE(f.app.context_menu_shown());
  // JumpToLatest serves here as the activation whose shared first steps clear the selected
  // message, the reveal request, the selected person and the menu.
  f.app.activate(control::JumpToLatest{});
  EXPECT_FALSE(v.selected_message);
  EXPECT_FALSE(v.reveal_requested);
  EXPECT_FALSE(v.selected_person);
  EXPECT_FALSE(f.app.context_menu_shown());
}

// --- navigation ---

TEST(Activation, ChannelOpensAndMarksReadVoiceChannelJoins) {
  ActivationFixture f;
  // Precondition: c_general starts with unread messages for the local user, so the check that it
  // is marked read is not empty.
  ASSERT_GT(unread_count(f.app.document(), "c_general", "u_me"), 0u);
  // A scrolled-up position: offset 300 and not at the bottom. Opening a channel must reset it to
  // offset 0 at the bottom.
  f.st().view.scroll = {300, 900, false};
  f.app.activate(control::Channel{"c_general"});
  EXPECT_EQ(f.st().view.current_channel, "c_general");
  EXPECT_FALSE(f.st().view.open_thread);
  EXPECT_EQ(f.st().view.scroll.offset, 0);
  EXPECT_TRUE(f.st().view.scroll.at_bottom);
  EXPECT_EQ(unread_count(f.app.document(), "c_general", "u_me"), 0u);
  // Both the document's unread count and the channel's own unread field drop to zero.
  EXPECT_EQ(f.channel("c_general")->unread, 0u);

  f.app.activate(control::Channel{"c_kernel"});  // another workspace's channel shows that workspace
  EXPECT_EQ(f.st().view.shown_workspace, "ws_kivo");
  EXPECT_EQ(f.st().view.current_channel, "c_kernel");

  f.app.activate(control::Channel{"c_warroom"});  // a voice channel is joined, not shown
  EXPECT_EQ(f.st().view.current_channel, "c_kernel");
  EXPECT_TRUE(f.st().call.in_call);
  EXPECT_EQ(f.st().call.channel, "c_warroom");
  // Joining also publishes the local user as a participant of the voice channel.
  EXPECT_TRUE(f.me_in("c_warroom"));

  f.app.activate(control::Channel{"c_gone"});  // a vanished target does nothing
  EXPECT_EQ(f.st().view.current_channel, "c_kernel");
}

TEST(Activation, ChannelInNarrowModeClosesTheSidebarOverlay) {
  ActivationFixture f;
  // Both mode flags are set, which is the narrow layout in which the sidebar is an overlay.
  f.st().view.modes = {true, true};
  // The sidebar is forced open, so closing it on navigation can be seen.
  f.st().view.left_flap.override_state = FlapOverride::Open;
  f.app.activate(control::Channel{"c_random"});
  EXPECT_EQ(f.st().view.left_flap.override_state, FlapOverride::Closed);
}

TEST(Activation, InboxAndCurrentContext) {
  ActivationFixture f;
  // Opening the inbox also closes any open thread.
  f.app.activate(control::Inbox{});
  EXPECT_TRUE(f.st().view.inbox);
  EXPECT_FALSE(f.st().view.open_thread);

  f.st().view.open_thread = "m_owen";
  f.app.activate(control::CurrentContext{});  // same workspace: only the inbox closes
  EXPECT_FALSE(f.st().view.inbox);
  // c_crit stays current, as it was before the inbox opened.
  EXPECT_EQ(f.st().view.current_channel, "c_crit");
  EXPECT_EQ(f.st().view.open_thread, "m_owen");

  // Showing a workspace other than the current context's makes CurrentContext switch back and
  // reset the thread, the focus and the scroll position.
  f.st().view.shown_workspace = "ws_kivo";
  f.st().view.current_channel = "c_kernel";
  f.st().view.focus = FocusTarget::Thread;
  f.st().view.scroll = {50, 10, false};
  f.app.activate(control::CurrentContext{});
  EXPECT_EQ(f.st().view.shown_workspace, "ws_acme");
  EXPECT_EQ(f.st().view.current_channel, "c_general");  // repaired from none
  EXPECT_FALSE(f.st().view.open_thread);
  EXPECT_EQ(f.st().view.focus, FocusTarget::Main);
  EXPECT_TRUE(f.st().view.scroll.at_bottom);
}

// --- the sidebar's controls ---

TEST(Activation, CategoryToggleFlipsTheCollapsedFlag) {
  ActivationFixture f;
  // Precondition: the category starts expanded, so two toggles go true and then false.
  ASSERT_FALSE(f.st().category("cat_acme_main")->collapsed);
  f.app.activate(control::CategoryToggle{"cat_acme_main"});
  EXPECT_TRUE(f.st().category("cat_acme_main")->collapsed);
  f.app.activate(control::CategoryToggle{"cat_acme_main"});
  EXPECT_FALSE(f.st().category("cat_acme_main")->collapsed);
}

TEST(Activation, AddChannelAndAddCategoryStartARenameOfTheNewItem) {
  ActivationFixture f;
  // Adding into the voice category still makes a text channel named "new-channel" in that
  // category.
  f.app.activate(control::AddChannel{"ws_acme", "cat_acme_voice"});
  ASSERT_TRUE(f.st().view.renaming);
  EXPECT_EQ(f.st().view.renaming->kind, RenameKind::Channel);
  const Channel* c = f.channel(f.st().view.renaming->id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "new-channel");
  EXPECT_EQ(c->kind, ChannelKind::Text);
  EXPECT_EQ(c->category, "cat_acme_voice");
  // rfind with position 0 is a starts-with test: the generated id begins with "c_".
  EXPECT_EQ(c->id.rfind("c_", 0), 0u);
  EXPECT_EQ(f.st().fields.rename.text(), "new-channel");
  // The whole name is selected, bytes 0 to 11 of "new-channel", so the first typed text replaces
  // it.
  EXPECT_EQ(f.st().fields.rename.selection(), std::make_pair(size_t(0), std::string("new-channel").size()));
  EXPECT_TRUE(f.st().fields.rename.focused());

  // A second add replaces the rename already in progress with the new category's rename.
  f.app.activate(control::AddCategory{"ws_acme"});
  ASSERT_TRUE(f.st().view.renaming);
  EXPECT_EQ(f.st().view.renaming->kind, RenameKind::Category);
  const Category* cat = f.st().category(f.st().view.renaming->id);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->name, "New Category");
  EXPECT_EQ(cat->workspace, "ws_acme");
  EXPECT_EQ(f.st().fields.rename.text(), "New Category");
}

// --- messages ---

TEST(Activation, ReactionTogglesTheLocalUsersReaction) {
  ActivationFixture f;
  // Precondition: the fixture's data already has the local user in the thumbs-up group of m_owen.
  ASSERT_TRUE(f.reacted("m_owen", "👍"));
  f.app.activate(control::Reaction{"m_owen", "👍"});
  EXPECT_FALSE(f.reacted("m_owen", "👍"));
  // Removing the local user leaves u_lena, so the group itself stays.
  EXPECT_EQ(f.reactors("m_owen", "👍"), std::vector<std::string>{"u_lena"});
  f.app.activate(control::Reaction{"m_owen", "👍"});
  EXPECT_TRUE(f.reacted("m_owen", "👍"));
  f.app.activate(control::Reaction{"m_hugo", "🎯"});  // a new emoji starts a group
  EXPECT_EQ(f.reactors("m_hugo", "🎯"), std::vector<std::string>{"u_me"});
  // The document heads are a snapshot. Equal heads afterwards show that no change was recorded for
  // the missing message.
  auto heads = f.app.document().heads();
  f.app.activate(control::Reaction{"m_gone", "🎯"});
  EXPECT_EQ(f.app.document().heads(), heads);
}

TEST(Activation, EmojiChoiceTogglesTheTargetsReactionOrInsertsIntoTheComposer) {
  ActivationFixture f;
  // AddReaction opens the picker at the given point, with m_hugo as its target.
  f.app.activate(control::AddReaction{"m_hugo", {200, 300}});
  ASSERT_TRUE(f.st().view.emoji.open);
  EXPECT_EQ(f.st().view.emoji.reaction_target, "m_hugo");
  // With a target set, the choice toggles the local user's reaction on that message and closes the
  // picker.
  f.app.activate(control::EmojiChoice{"🔥"});
  EXPECT_FALSE(f.st().view.emoji.open);
  EXPECT_TRUE(f.reacted("m_hugo", "🔥"));

  // ComposerEmoji opens the picker without a target, so the choice is inserted into the main
  // composer instead.
  f.app.activate(control::ComposerEmoji{{200, 300}});
  ASSERT_TRUE(f.st().view.emoji.open);
  EXPECT_FALSE(f.st().view.emoji.reaction_target);
  f.app.activate(control::EmojiChoice{"🔥"});
  EXPECT_FALSE(f.st().view.emoji.open);
  EXPECT_EQ(f.st().fields.main.text(), "🔥");
}

TEST(Activation, OpenThreadTogglesAndCloseThreadCloses) {
  ActivationFixture f;
  // The right flap is forced closed, so opening a thread has to force it open.
  f.st().view.right_flap.override_state = FlapOverride::Closed;
  f.app.activate(control::OpenThread{"m_owen"});
  EXPECT_EQ(f.st().view.open_thread, "m_owen");
  EXPECT_EQ(f.st().view.focus, FocusTarget::Thread);
  EXPECT_EQ(f.st().view.right_flap.override_state, FlapOverride::Open);
  EXPECT_TRUE(f.st().fields.thread.focused());
  f.app.activate(control::OpenThread{"m_owen"});  // the open one: closes
  EXPECT_FALSE(f.st().view.open_thread);
  EXPECT_EQ(f.st().view.focus, FocusTarget::Main);

  // An id with no message opens nothing.
  f.app.activate(control::OpenThread{"m_gone"});
  EXPECT_FALSE(f.st().view.open_thread);

  f.app.activate(control::OpenThread{"m_kira"});
  f.app.activate(control::CloseThread{});
  EXPECT_FALSE(f.st().view.open_thread);
  // Closing a thread hands the focus back to the main composer.
  EXPECT_TRUE(f.st().fields.main.focused());
}

TEST(Activation, EditHistoryAttachAndDismissOrder) {
  ActivationFixture f;
  f.app.activate(control::EditHistory{"m_kira", {10, 20}});
  ASSERT_TRUE(f.st().view.history);
  EXPECT_EQ(f.st().view.history->msg, "m_kira");
  f.app.activate(control::Attach{});
  EXPECT_TRUE(f.st().view.attach.open);
  // Opens every layer at once in the narrow layout, so each Dismiss closes one of them. The order
  // is attach panel, emoji picker, edit history, left flap, then right flap.
  f.st().view.emoji = EmojiPicker{true, std::nullopt, {5, 5}};  // all three open at once
  f.st().view.history = EditHistoryView{"m_kira", {10, 20}};
  f.st().view.modes = {true, true};
  f.st().view.left_flap.override_state = FlapOverride::Open;
  f.st().view.right_flap.override_state = FlapOverride::Open;

  f.app.activate(control::Dismiss{});
  EXPECT_FALSE(f.st().view.attach.open);
  EXPECT_TRUE(f.st().view.emoji.open);
  f.app.activate(control::Dismiss{});
  EXPECT_FALSE(f.st().view.emoji.open);
  EXPECT_TRUE(f.st().view.history);
  f.app.activate(control::Dismiss{});
  EXPECT_FALSE(f.st().view.history);
  f.app.activate(control::Dismiss{});
  EXPECT_EQ(f.st().view.left_flap.override_state, FlapOverride::Closed);
  EXPECT_EQ(f.st().view.right_flap.override_state, FlapOverride::Open);
  f.app.activate(control::Dismiss{});
  EXPECT_EQ(f.st().view.right_flap.override_state, FlapOverride::Closed);
}

TEST(Activation, FlapTogglesSetTheOppositeOfWhatIsShown) {
  ActivationFixture f;
  // Precondition: the layout is not compact. Each toggle writes an override opposite to the flap's
  // shown state, here right Open and left Closed.
  ASSERT_FALSE(f.st().view.modes.compact);
  f.app.activate(control::ToggleRightFlap{});
  EXPECT_EQ(f.st().view.right_flap.override_state, FlapOverride::Open);
  f.app.activate(control::ToggleLeftFlap{});
  EXPECT_EQ(f.st().view.left_flap.override_state, FlapOverride::Closed);
  f.run_frame();
  // After the next frame the toggle button is still drawn with the sidebar hidden, so the sidebar
  // can be reopened.
  EXPECT_TRUE(f.centre_of(control::ToggleLeftFlap{}));  // the hidden sidebar leaves its button
}

// --- calls ---

TEST(Activation, StartCallWithoutVoiceChannelsCreatesVoiceAndJoinsIt) {
  ActivationFixture f;
  f.app.activate(control::Channel{"c_ideas"});  // Weekend Jam has no voice channel
  // Weekend Jam has no voice channel, so StartCall creates one named "Voice" in ws_jam with no
  // category and joins it. The text channel stays current.
  f.app.activate(control::StartCall{});
  ASSERT_TRUE(f.st().call.in_call);
  const Channel* voice = f.channel(f.st().call.channel);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->name, "Voice");
  EXPECT_EQ(voice->kind, ChannelKind::Voice);
  EXPECT_EQ(voice->workspace, "ws_jam");
  EXPECT_EQ(voice->category, "");
  EXPECT_TRUE(f.me_in(voice->id));
  EXPECT_EQ(f.st().view.current_channel, "c_ideas");

  // During the call it switches the call view and asks for a redraw.
  f.app.take_redraw_request();
  f.app.activate(control::StartCall{});
  EXPECT_TRUE(f.st().call.expanded);
  EXPECT_TRUE(f.app.take_redraw_request());
  f.app.activate(control::StartCall{});
  EXPECT_FALSE(f.st().call.expanded);
  EXPECT_EQ(f.channel_named("Voice")->id, voice->id);  // no second channel
}

TEST(Activation, StartCallJoinsTheFirstVoiceChannelLeaveEndsIt) {
  ActivationFixture f;
  // In the starting workspace the first voice channel is c_standup.
  f.app.activate(control::StartCall{});
  EXPECT_EQ(f.st().call.channel, "c_standup");
  EXPECT_TRUE(f.me_in("c_standup"));
  // Leaving ends the call and removes the local user from the published participants.
  f.app.activate(control::CallLeave{});
  EXPECT_FALSE(f.st().call.in_call);
  EXPECT_FALSE(f.me_in("c_standup"));
}

TEST(Activation, MuteAndDeafenAreCoupled) {
  // The muted and deafened flags expected after each control runs, applied in order to one call.
  struct Step {
    ChatControl control;
    bool muted, deafened;
  } steps[] = {
      {control::CallMute{}, true, false},    {control::CallMute{}, false, false},
      {control::CallDeafen{}, true, true},   {control::CallMute{}, false, false},  // unmuting undeafens
      {control::CallDeafen{}, true, true},   {control::CallDeafen{}, true, false},  // undeafening keeps muted
  };
  ActivationFixture f;
  // Activating a voice channel joins the call there.
  f.app.activate(control::VoiceChannel{"c_huddle"});
  ASSERT_TRUE(f.st().call.in_call);
  for (const auto& s : steps) {
    f.app.activate(s.control);
    EXPECT_EQ(f.st().call.muted, s.muted);
    EXPECT_EQ(f.st().call.deafened, s.deafened);
    auto me = f.me_in("c_huddle");
    ASSERT_TRUE(me);
    // The participant record in the document mirrors both flags.
    EXPECT_EQ(me->muted, s.muted);  // published
    EXPECT_EQ(me->deafened, s.deafened);
  }
  f.app.activate(control::CallAudioOnly{});
  EXPECT_TRUE(f.st().call.audio_only);
  EXPECT_TRUE(f.me_in("c_huddle")->audio_only);
  // This toggle changes only the view, opening the participant list.
  f.app.activate(control::CallParticipantsToggle{});
  EXPECT_TRUE(f.st().call.participants_open);
}

// --- permissions ---

TEST(Permissions, GuardedControlsDoNothingWithoutWriting) {
  // Controls that write to the document or open editing surfaces. Each one gets a fresh fixture,
  // so one control's effects cannot leak into the next.
  const ChatControl guarded[] = {
      control::CategoryToggle{"cat_acme_main"}, control::AddChannel{"ws_acme", "cat_acme_main"},
      control::AddCategory{"ws_acme"},          control::Reaction{"m_owen", "👍"},
      control::EmojiChoice{"🔥"},               control::Send{},
      control::ComposerEmoji{{10, 10}},          control::Attach{},
      control::StartCall{},                     control::EditSave{},
  };
  for (const auto& c : guarded) {
    ActivationFixture f;
    f.type("typed before");
    f.key(kivo_ui::Key::Up);  // nothing to edit with text in the composer: stays
    // An edit in progress is kept only for EditSave, so that control has something to save. The
    // others run with no edit.
    f.st().view.editing = "m_me2";
    f.st().fields.edit.set_text("changed");
    if (!std::holds_alternative<control::EditSave>(c)) f.st().view.editing.reset();
    // The restrictive permission context denies writing.
    f.st().permissions = kivo_ui::permissions::PermissionContext::restrictive();
    auto heads = f.app.document().heads();
    f.app.activate(c);
    f.run_frame();
    // The variant index names the control that failed.
    EXPECT_EQ(f.app.document().heads(), heads) << c.index();
    EXPECT_FALSE(f.st().view.emoji.open) << c.index();
    EXPECT_FALSE(f.st().view.attach.open) << c.index();
    EXPECT_FALSE(f.st().view.renaming) << c.index();
    EXPECT_FALSE(f.st().call.in_call) << c.index();
  }
}

TEST(Permissions, CallControlsNeedWritingToo) {
  ActivationFixture f;
  // Joins the call while writing is still allowed, so only the call controls below meet the guard.
  f.app.activate(control::VoiceChannel{"c_huddle"});
  f.st().permissions = kivo_ui::permissions::PermissionContext::restrictive();
  for (const ChatControl& c : {ChatControl{control::CallMute{}}, ChatControl{control::CallDeafen{}},
                               ChatControl{control::CallAudioOnly{}}})
    f.app.activate(c);
  EXPECT_FALSE(f.st().call.muted);
  EXPECT_FALSE(f.st().call.deafened);
  EXPECT_FALSE(f.st().call.audio_only);
  f.app.activate(control::Channel{"c_random"});  // navigation is not guarded
  EXPECT_EQ(f.st().view.current_channel, "c_random");
}

// --- context-menu items ---

TEST(MenuItems, ChannelMenu) {
  ActivationFixture f;
  // MoveUp must lower the channel's order value.
  uint32_t order = f.channel("c_random")->order;
  f.choose(control::Channel{"c_random"}, kMenuMoveUp);
  EXPECT_LT(f.channel("c_random")->order, order);
  f.choose(control::Channel{"c_random"}, kMenuRename);
  ASSERT_TRUE(f.st().view.renaming);
  EXPECT_EQ(f.st().view.renaming->id, "c_random");
  // Escape cancels the rename, so the next menu can open.
  f.key(kivo_ui::Key::Escape);

  f.choose(control::Channel{"c_crit"}, kMenuArchive);  // archiving the open conversation leaves it
  EXPECT_TRUE(f.channel("c_crit")->archived);
  EXPECT_EQ(f.st().view.current_channel, "c_general");
  f.choose(control::Channel{"c_general"}, kMenuDelete);
  EXPECT_EQ(f.channel("c_general"), nullptr);
  // Deleting the open channel moves the view to some other channel.
  EXPECT_NE(f.st().view.current_channel, "c_general");
}

TEST(MenuItems, CategoryAndWorkspaceMenus) {
  ActivationFixture f;
  // The category menu's new-voice item creates "New Voice" in that category and starts renaming
  // it.
  f.choose(control::CategoryToggle{"cat_acme_voice"}, kMenuNewVoiceChannel);
  ASSERT_TRUE(f.st().view.renaming);
  const Channel* voice = f.channel(f.st().view.renaming->id);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->name, "New Voice");
  EXPECT_EQ(voice->kind, ChannelKind::Voice);
  EXPECT_EQ(voice->category, "cat_acme_voice");
  f.key(kivo_ui::Key::Escape);

  f.choose(control::CategoryToggle{"cat_acme_main"}, kMenuCollapseExpand);
  EXPECT_TRUE(f.st().category("cat_acme_main")->collapsed);
  f.choose(control::CategoryToggle{"cat_acme_voice"}, kMenuDelete);
  EXPECT_EQ(f.st().category("cat_acme_voice"), nullptr);

  // The same point as in the first test opens the workspace menu. Its first item adds a category.
  f.send(kivo_ui::PointerButtonEvent{{700, 200}, kivo_ui::PointerButton::Secondary, true, 1, {}});
  ASSERT_TRUE(f.app.context_menu_shown());
  kivo_ui::Rect item = f.st().view.menu->menu.item_rect(0);
  f.click({item.x + item.w / 2, item.y + item.h / 2});
  ASSERT_TRUE(f.st().view.renaming);
  EXPECT_EQ(f.st().view.renaming->kind, RenameKind::Category);
  EXPECT_EQ(f.st().category(f.st().view.renaming->id)->name, "New Category");
}

TEST(MenuItems, MessageMenu) {
  ActivationFixture f;
  // Editing fills the edit field with the message's current text.
  f.choose(control::MessageMenu{"m_me2"}, kMenuEditMessage);
  EXPECT_EQ(f.st().view.editing, "m_me2");
  EXPECT_EQ(f.st().fields.edit.text(), f.message("m_me2")->text);
  f.key(kivo_ui::Key::Escape);
  f.choose(control::MessageMenu{"m_me2"}, kMenuPin);
  EXPECT_TRUE(f.message("m_me2")->pinned);
  // The deleted message is gone from the model.
  f.choose(control::MessageMenu{"m_me2"}, kMenuDeleteMessage);
  EXPECT_EQ(f.message("m_me2"), nullptr);
}

}  // namespace
}  // namespace chat::testing
