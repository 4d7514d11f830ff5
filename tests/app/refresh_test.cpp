// The frame step and the model rebuild: selection repairs, reading while following, the workspace
// people, the animation and redraw answers, and rebuilding only when something changed.
#include <algorithm>
#include <chrono>
#include <thread>

#include "model/hydration.h"
#include "model/ids.h"
#include "tests/app/app_fixture.h"

namespace chat::testing {
namespace {

// Dispatches a SendMessage as a remote peer would, with a fresh id and the current time; a parent
// makes it a thread reply, which the read counts below leave out. ASSERT_TRUE inside this void
// helper only returns from the helper, so the calling test carries on after a failed dispatch.
void peer_message(AppFixture& f, const std::string& channel, const std::string& author, std::string text,
                  std::optional<std::string> parent = std::nullopt) {
  action::SendMessage send;
  send.channel = channel;
  send.id = new_message_id();
  send.author = author;
  send.ts = now_seconds();
  send.text = std::move(text);
  send.parent = std::move(parent);
  ASSERT_TRUE(f.app.dispatch_chat_action(send));
}

// Counts the top-level messages in the open conversation's list; read counts are compared with
// this because replies are not counted as read or unread.
int64_t top_level(const AppFixture& f) {
  return std::count_if(f.app.state().model.messages.begin(), f.app.state().model.messages.end(),
                       [](const Message& m) { return m.is_top_level(); });
}

// Reduces a person list to ids in the same order, so membership and order checks become plain
// vector comparisons.
std::vector<std::string> people_ids(const std::vector<Person>& people) {
  std::vector<std::string> out;
  for (const auto& p : people) out.push_back(p.id);
  return out;
}

// --- selection repairs ---

TEST(SelectionRepair, CurrentConversationMovesToTheShownWorkspacesFirstTextChannel) {
  // Each case may archive one channel, then points the selection at current and runs one frame;
  // the repair must land on expected while the shown workspace stays ws_acme. For example,
  // archiving c_general with c_kernel selected skips the archived channel and lands on c_crit.
  struct Case {
    const char* name;
    std::string archive;  // a channel archived first
    std::string current;  // what the selection names
    std::string expected;
  } cases[] = {
      {"another workspace's channel", "", "c_kernel", "c_general"},
      {"a channel that does not exist", "", "c_gone", "c_general"},
      {"no conversation", "", "", "c_general"},
      {"archived channels are passed over", "c_general", "c_kernel", "c_crit"},
      {"a channel of the shown workspace stays", "", "c_random", "c_random"},
  };
  // A fresh fixture per case keeps one case's archived channel from leaking into the next.
  for (const auto& c : cases) {
    AppFixture f;
    if (!c.archive.empty()) ASSERT_TRUE(f.app.dispatch_chat_action(action::ArchiveChannel{c.archive, true}));
    f.st().view.current_channel = c.current;
    f.run_frame();
    EXPECT_EQ(f.st().view.current_channel, c.expected) << c.name;
    EXPECT_EQ(f.st().view.shown_workspace, "ws_acme") << c.name;
  }
}

TEST(SelectionRepair, AWorkspaceWithoutTextChannelsLeavesTheConversationAlone) {
  AppFixture f;
  f.st().view.shown_workspace = "ws_kivo";
  // Archiving these leaves the shown workspace with no text channel to fall back to, so the repair
  // must keep the selection even though c_crit lies outside that workspace.
  for (const char* id : {"c_kernel", "c_compositor", "c_fssync", "c_releases"})
    ASSERT_TRUE(f.app.dispatch_chat_action(action::ArchiveChannel{id, true}));
  f.st().view.current_channel = "c_crit";
  f.run_frame();
  EXPECT_EQ(f.st().view.current_channel, "c_crit");
}

TEST(SelectionRepair, AVanishedShownWorkspaceFallsBackToTheFirst) {
  AppFixture f;
  // Both workspace fields name a workspace that does not exist; one frame must reset both to the
  // first workspace, repair the channel inside it and drop the open thread.
  f.st().view.shown_workspace = f.st().view.context_workspace = "ws_gone";
  f.st().view.current_channel = "c_kernel";
  f.st().view.open_thread = "m_concept";
  f.run_frame();
  EXPECT_EQ(f.st().view.shown_workspace, "ws_acme");
  EXPECT_EQ(f.st().view.context_workspace, "ws_acme");
  EXPECT_EQ(f.st().view.current_channel, "c_general");
  EXPECT_FALSE(f.st().view.open_thread);  // its parent is not in the new conversation
}

TEST(SelectionRepair, AVanishedContextWorkspaceBecomesTheShownOne) {
  AppFixture f;
  f.st().view.shown_workspace = "ws_kivo";
  // Only the context workspace is bad; it is repaired to the shown workspace rather than to the
  // first, and the channel moves to c_kernel.
  f.st().view.context_workspace = "ws_gone";
  f.run_frame();
  EXPECT_EQ(f.st().view.context_workspace, "ws_kivo");
  EXPECT_EQ(f.st().view.current_channel, "c_kernel");
}

TEST(SelectionRepair, DeletingTheOpenThreadsParentClosesItAndFocusesTheMainComposer) {
  AppFixture f;
  f.app.activate(control::OpenThread{"m_owen"});
  f.run_frame();
  ASSERT_EQ(f.st().view.open_thread, "m_owen");
  ASSERT_EQ(f.st().view.focus, FocusTarget::Thread);
  ASSERT_TRUE(f.st().fields.thread.focused());

  // Deleting through dispatch skips the interface entirely, so the next frame alone must notice
  // the missing parent, close the thread and move both the focus target and the text-field focus
  // to the main composer.
  ASSERT_TRUE(f.app.dispatch_chat_action(action::DeleteMessage{"c_crit", "m_owen"}));  // as if from a peer
  f.run_frame();
  EXPECT_FALSE(f.st().view.open_thread);
  EXPECT_EQ(f.st().view.focus, FocusTarget::Main);
  EXPECT_TRUE(f.st().fields.main.focused());
  EXPECT_FALSE(f.st().fields.thread.focused());
}

TEST(SelectionRepair, AFreshHomeDocumentEndsOnItsFirstTextChannelWithoutAThread) {
  // Built without the fixture: request_seed_home followed by a single sync of an offscreen frame
  // must both seed the home document and repair the selection.
  ChatApp app;
  app.request_seed_home();
  kivo_ui::launch::shot_frame::ShotFrame frame{1280, 800, kivo_ui::Theme::light()};
  frame.sync(app);
  EXPECT_EQ(app.state().view.shown_workspace, "ws_home");
  EXPECT_EQ(app.state().view.context_workspace, "ws_home");
  EXPECT_EQ(app.state().view.current_channel, "c_general");
  EXPECT_FALSE(app.state().view.open_thread);
}

TEST(Seeding, ARunThatIsNotInteractiveSeedsTheDemonstrationContentOnce) {
  AppFixture f;
  // The fixture's run is not interactive and has already seeded these counts; comparing document
  // heads around an idle frame shows the frame wrote nothing.
  EXPECT_EQ(f.st().model.workspaces.size(), 3u);
  EXPECT_EQ(f.st().model.all_people.size(), 6u);
  EXPECT_EQ(f.st().model.channels.size(), 13u);
  auto heads = f.app.document().heads();
  f.run_frame();
  EXPECT_EQ(f.app.document().heads(), heads);  // nothing written by an idle frame
}

TEST(Seeding, AnInteractiveRunSeedsHomeOnceAndKeepsTheLocalPersonCurrent) {
  ChatApp fresh;
  // An interactive run with a local identity seeds the home workspace on its first sync and adds
  // the local person.
  fresh.set_interactive(true);
  fresh.set_local_identity(LocalIdentity{"u_nora", "Nora Vale", "NV", 4});
  kivo_ui::launch::shot_frame::ShotFrame frame{1280, 800, kivo_ui::Theme::light()};
  frame.sync(fresh);
  EXPECT_EQ(fresh.state().view.shown_workspace, "ws_home");
  ASSERT_NE(fresh.state().person("u_nora"), nullptr);

  // An already seeded document gets no home workspace, only the local person's entry.
  AppFixture f;
  f.app.set_interactive(true);
  f.app.set_local_identity(LocalIdentity{"u_nora", "Nora Vale", "NV", 4});
  f.run_frame();
  // The fixture's document was already seeded, so the workspace count stays at 3 and only the
  // local person's entry is added.
  EXPECT_EQ(f.st().model.workspaces.size(), 3u);
  ASSERT_NE(f.st().person("u_nora"), nullptr);
  EXPECT_EQ(f.st().person("u_nora")->name, "Nora Vale");
  // This frame settles any write from the identity; the heads taken after it must not move on the
  // next frame, so the entry is written only when it differs.
  f.run_frame();
  auto heads = f.app.document().heads();
  f.run_frame();
  EXPECT_EQ(f.app.document().heads(), heads);  // written only when it changes
  // Changing only the display name must reach the document on the next frame.
  f.app.set_local_identity(LocalIdentity{"u_nora", "Nora V.", "NV", 4});
  f.run_frame();
  EXPECT_EQ(f.st().person("u_nora")->name, "Nora V.");
}

// --- reading while following ---

TEST(MarkRead, FollowingTheLatestMarksArrivalsRead) {
  AppFixture f;
  // While the view sits at the bottom, every top-level message counts as read from the start, and
  // a peer's arrival is marked read once a frame runs.
  EXPECT_EQ(read_count(f.app.document(), "c_crit", "u_me"), top_level(f));
  peer_message(f, "c_crit", "u_lena", "new from a peer");
  f.run_frame();
  EXPECT_EQ(read_count(f.app.document(), "c_crit", "u_me"), top_level(f));
  EXPECT_EQ(unread_count(f.app.document(), "c_crit", "u_me"), 0u);
  EXPECT_EQ(f.channel("c_crit")->unread, 0u);
}

TEST(MarkRead, ScrolledUpArrivalsCountAsUnread) {
  AppFixture f;
  // A wheel delta of 3 scrolls upward off the bottom; with at_bottom false, arrivals are no longer
  // marked read.
  f.send(kivo_ui::WheelEvent{{600, 300}, 0, 3, false});  // upwards
  ASSERT_FALSE(f.st().view.scroll.at_bottom);
  int64_t before = read_count(f.app.document(), "c_crit", "u_me");
  peer_message(f, "c_crit", "u_lena", "one");
  peer_message(f, "c_crit", "u_owen", "two");
  // The reply goes under m_owen, so only the two top-level arrivals raise the unread count, to 2.
  peer_message(f, "c_crit", "u_owen", "a reply", "m_owen");  // replies are not counted
  f.run_frame();
  EXPECT_EQ(read_count(f.app.document(), "c_crit", "u_me"), before);
  EXPECT_EQ(unread_count(f.app.document(), "c_crit", "u_me"), 2u);
  // The document holds 2 unread, yet the open channel's model count is kept at 0.
  EXPECT_EQ(f.channel("c_crit")->unread, 0u);  // the open conversation never shows a count

  // Another channel's arrivals are counted in the model.
  peer_message(f, "c_random", "u_lena", "elsewhere");
  f.run_frame();
  // For a channel that is not open, the model's unread equals the document's count.
  EXPECT_EQ(f.channel("c_random")->unread, unread_count(f.app.document(), "c_random", "u_me"));
  EXPECT_GT(f.channel("c_random")->unread, 0u);

  // Ctrl+End returns to the bottom, which marks the open channel read again; the check follows the
  // key with no further run_frame.
  f.key(kivo_ui::Key::End, {.ctrl = true});  // back at the bottom: read again
  EXPECT_EQ(unread_count(f.app.document(), "c_crit", "u_me"), 0u);
}

// --- workspace people ---

TEST(WorkspacePeople, ALocalPersonWithoutMessagesIsListed) {
  AppFixture f;
  // The local person has written nothing yet still appears, built from the identity with Online
  // presence and not marked as an agent.
  f.app.set_local_identity(LocalIdentity{"u_nora", "Nora Vale", "NV", 4});
  f.run_frame();
  const auto& people = f.st().model.workspace_people;
  auto it = std::find_if(people.begin(), people.end(), [](const Person& p) { return p.id == "u_nora"; });
  ASSERT_NE(it, people.end());
  EXPECT_EQ(it->name, "Nora Vale");
  EXPECT_EQ(it->initials, "NV");
  EXPECT_EQ(it->color_idx, 4u);
  EXPECT_EQ(it->presence, Presence::Online);
  EXPECT_FALSE(it->agent);
  // By name, then id.
  EXPECT_TRUE(std::is_sorted(people.begin(), people.end(), [](const Person& a, const Person& b) {
    return a.name != b.name ? a.name < b.name : a.id < b.id;
  }));

  // The stand-in follows a change of name even though the document did not change.
  f.app.set_local_identity(LocalIdentity{"u_nora", "Nora V.", "NV", 4});
  // Only the identity changed, not the document, yet the listed entry must follow; people refers
  // to the model's list, so it shows the rebuilt contents.
  f.run_frame();
  it = std::find_if(people.begin(), people.end(), [](const Person& p) { return p.id == "u_nora"; });
  ASSERT_NE(it, people.end());
  EXPECT_EQ(it->name, "Nora V.");
}

TEST(WorkspacePeople, APreviousLocalIdCountsAsTheLocalPerson) {
  AppFixture f;
  kivo_ui::PresenceCtx presence;
  presence.local_peer_id = "u_renamed";
  // Presence reports a new local peer id; the frame records the old id u_me in previous_ids and
  // counts it as the local person, so u_me stays listed and u_renamed gets no entry of its own.
  f.app.apply_presence(presence);
  f.run_frame();
  ASSERT_EQ(f.st().identity.previous_ids, std::vector<std::string>{"u_me"});
  auto ids = people_ids(f.st().model.workspace_people);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "u_me"), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "u_renamed"), ids.end());  // no stand-in needed
  // Applying the same presence again must not push u_me a second time.
  f.app.apply_presence(presence);  // unchanged: nothing moves
  EXPECT_EQ(f.st().identity.previous_ids, std::vector<std::string>{"u_me"});
}

TEST(WorkspacePeople, OnlyThoseInvolvedInTheShownWorkspace) {
  AppFixture f;
  // Nobody has written in this channel's workspace, so only the local person is listed.
  f.app.activate(control::Channel{"c_ideas"});  // Weekend Jam: nobody has written there
  f.run_frame();
  EXPECT_EQ(people_ids(f.st().model.workspace_people), std::vector<std::string>{"u_me"});
  // Switching to c_crit changes the shown workspace, which brings in each author there and the
  // three people in the c_huddle voice channel.
  f.app.activate(control::Channel{"c_crit"});
  f.run_frame();
  auto ids = people_ids(f.st().model.workspace_people);
  for (const char* id : {"u_me", "u_lena", "u_owen", "u_kira", "u_hugo", "u_tess"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  EXPECT_EQ(f.st().model.voice_participants.count("c_huddle"), 1u);
  EXPECT_EQ(f.st().model.voice_participants.at("c_huddle").size(), 3u);
}

// --- composers ---

TEST(Composers, MirrorTheirDraftsPlaceholdersAndAuthor) {
  AppFixture f;
  // A reference, so later reads see the composers after each activation without fetching the state
  // again.
  const TextFields& fields = f.st().fields;
  EXPECT_EQ(fields.main.placeholder(), "Message #design-crit");
  EXPECT_EQ(fields.thread.placeholder(), "Reply…");
  EXPECT_EQ(fields.main.local_author(), "u_me");
  EXPECT_EQ(fields.thread.local_author(), "u_me");

  // The typed text becomes c_crit's draft; switching channels shows the other channel's empty
  // draft and placeholder, and switching back restores it.
  f.type("for crit");
  f.app.activate(control::Channel{"c_random"});
  EXPECT_EQ(fields.main.text(), "");
  EXPECT_EQ(fields.main.placeholder(), "Message #random");
  f.app.activate(control::Channel{"c_crit"});
  EXPECT_EQ(fields.main.text(), "for crit");  // each conversation keeps its own draft

  // The override replaces the draft on the next frame and places the cursor at its end, byte 15
  // for this text.
  f.app.set_composer_override("from a scenario");
  f.run_frame();
  EXPECT_EQ(fields.main.text(), "from a scenario");
  EXPECT_EQ(fields.main.cursor_pos(), std::string("from a scenario").size());
}

// --- animation frames and redraw requests ---

TEST(FrameRequests, AnIdleWindowAsksForNoFrames) {
  AppFixture f;
  // Images loading in the background may keep frames requested; the loop polls at most 400 times
  // with 5 ms sleeps, about two seconds, until none is needed. A moving flap must then request
  // frames again.
  for (int i = 0; i < 400 && f.app.needs_animation_frame(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // images load in the background
    f.run_frame();
  }
  EXPECT_FALSE(f.app.needs_animation_frame());
  f.st().flaps_moving = true;
  EXPECT_TRUE(f.app.needs_animation_frame());
}

TEST(FrameRequests, TheRedrawRequestIsReportedOnce) {
  AppFixture f;
  // take_redraw_request clears the flag it reports, so the second call after a single activation
  // returns false.
  EXPECT_FALSE(f.app.take_redraw_request());
  f.app.activate(control::CallExpand{});
  EXPECT_TRUE(f.app.take_redraw_request());
  EXPECT_FALSE(f.app.take_redraw_request());
}

// --- rebuilding ---

TEST(Rebuild, OnlyWhenTheDocumentOrItsSubjectChanged) {
  AppFixture f;
  // The first frame writes mark-read state to the document, so one more frame absorbs that rebuild
  // before the baseline n is taken.
  f.run_frame();  // the first frame's mark-read is picked up here
  uint64_t n = f.app.model_rebuilds();
  f.run_frame();
  f.run_frame();
  EXPECT_EQ(f.app.model_rebuilds(), n);

  // messages_hydrated counts messages read from the document; one new message must raise it by
  // exactly 1, so an update reads only what changed.
  const uint64_t hydrated = f.app.messages_hydrated();
  peer_message(f, "c_random", "u_lena", "hi");
  f.run_frame();
  EXPECT_EQ(f.app.model_rebuilds(), n + 1);
  EXPECT_EQ(f.app.messages_hydrated(), hydrated + 1) << "only the new message is read from the document";
  n = f.app.model_rebuilds();

  // Activating another channel rebuilds at once, without a run_frame, and c_frontend's message
  // list is empty.
  f.app.activate(control::Channel{"c_frontend"});  // another conversation: a new message list
  EXPECT_GT(f.app.model_rebuilds(), n);
  EXPECT_EQ(f.st().model.messages.size(), 0u);
}

// Search requests share one catalog until the document changes; a change is found at once.
TEST(Rebuild, SearchSharesItsCatalogUntilTheModelChanges) {
  AppFixture f;
  // Builds providers from the frame context and queries the first one; an empty provider list
  // counts as zero hits.
  auto total = [&](std::string_view text) {
    auto providers = f.app.search_providers(f.frame.context());
    return providers.empty() ? size_t(0) : providers.front()->query(text).total;
  };
  EXPECT_EQ(total("zanzibar"), 0u);
  EXPECT_EQ(total("zanzibar"), 0u);
  // Two queries with no change between them share one catalog build.
  EXPECT_EQ(f.app.search_builds(), 1u);
  peer_message(f, "c_general", "u_lena", "a trip to Zanzibar");
  f.run_frame();
  // The lower-case query finds the capitalised word, so matching ignores case, and the document
  // change forces a second build.
  EXPECT_EQ(total("zanzibar"), 1u);
  EXPECT_EQ(f.app.search_builds(), 2u);
}

TEST(Rebuild, TheResultEqualsAFullRebuild) {
  AppFixture f;
  // Mixes a mention, a reaction, a rename, an edit and a delete, each applied as an incremental
  // update, then compares every model field with an app built from scratch.
  f.app.activate(control::Channel{"c_general"});
  peer_message(f, "c_general", "u_lena", "a mention of @Owen Tate");
  ASSERT_TRUE(f.app.dispatch_chat_action(action::AddReaction{"c_general", f.st().model.all_messages.front().id, "👍", "u_kira"}));
  ASSERT_TRUE(f.app.dispatch_chat_action(action::RenameChannel{"c_random", "water-cooler"}));
  f.run_frame();
  // Copied out because the edit and delete below change the model's message list.
  const std::vector<Message> general(f.st().model.messages.begin(), f.st().model.messages.end());
  ASSERT_GE(general.size(), 2u);
  ASSERT_TRUE(f.app.dispatch_chat_action(action::EditMessage{"c_general", general[1].id, "edited here", 1782480000}));
  ASSERT_TRUE(f.app.dispatch_chat_action(action::DeleteMessage{"c_general", general[0].id}));
  f.run_frame();
  f.app.activate(control::Channel{"c_crit"});
  f.run_frame();

  // A second application over a copy of the document, with the same selection, builds from scratch.
  kivo_ui::doc::MemoryDocumentTarget copy(f.app.document().clone());
  ChatApp fresh;
  kivo_ui::launch::shot_frame::ShotFrame frame{1280, 800, kivo_ui::Theme::light()};
  frame.context().document = &copy;
  // Copying the current channel gives the fresh app the same selection, so its message list covers
  // the same conversation.
  fresh.state().view.current_channel = f.st().view.current_channel;
  frame.sync(fresh);
  const ChatModel& a = f.st().model;
  const ChatModel& b = fresh.state().model;
  EXPECT_EQ(a.workspaces, b.workspaces);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_EQ(a.categories, b.categories);
  EXPECT_EQ(a.messages, b.messages);
  EXPECT_EQ(a.all_messages, b.all_messages);
  EXPECT_EQ(a.all_people, b.all_people);
  EXPECT_EQ(a.workspace_people, b.workspace_people);
  EXPECT_EQ(a.voice_participants, b.voice_participants);
  // The rename also shows on the incrementally updated side.
  EXPECT_EQ(f.channel("c_random")->name, "water-cooler");
}

}  // namespace
}  // namespace chat::testing
