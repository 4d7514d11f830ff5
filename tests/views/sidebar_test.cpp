/*
 * Tests for the sidebar and rail views: unread badge totals, inbox grouping, the header's online
 * pill, upper-casing, channel tree layout, and the hit regions recorded when drawing. The pure
 * helpers are called directly on hand-built Channel, Workspace, Category and Person values. The
 * DrawnSidebar fixture builds a two-workspace ChatState in SetUp. Each of its tests adjusts view
 * or call state and then calls draw(), which clears earlier hits before drawing the rail and then
 * the sidebar, so the assertions see only that pass.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/views/drawn_view.h"
#include "views/rail.h"
#include "views/sidebar.h"
#include "views/sidebar_layout.h"

namespace chat {
namespace {

// Builds a text channel named after its id. Unread defaults to 0, and the empty category leaves
// the channel uncategorised.
Channel text_channel(std::string id, std::string ws, uint32_t order, uint64_t unread = 0, std::string cat = "") {
  Channel c;
  c.id = std::move(id);
  c.workspace = std::move(ws);
  c.name = c.id;
  c.order = order;
  c.unread = unread;
  c.category = std::move(cat);
  return c;
}

Channel voice_channel(std::string id, std::string ws, uint32_t order, std::string cat = "") {
  // Reuses the text builder and then changes the kind, so these voice channels always have zero
  // unread.
  Channel c = text_channel(std::move(id), std::move(ws), order, 0, std::move(cat));
  c.kind = ChannelKind::Voice;
  return c;
}

// The name equals the id, so any sorting by name follows the ids.
Person person(std::string id, Presence presence = Presence::Online, bool agent = false) {
  Person p;
  p.id = id;
  p.name = id;
  p.presence = presence;
  p.agent = agent;
  return p;
}

// Flattens channel pointers to their ids so orders compare as plain string vectors.
std::vector<std::string> ids(const std::vector<const Channel*>& list) {
  std::vector<std::string> out;
  for (const Channel* c : list) out.push_back(c->id);
  return out;
}

// --- rail badge ---

TEST(UnreadBadge, TextCapsAtNinetyNine) {
  // The badge is empty at zero, shows the exact count up to 99, and shows "99+" from 100 on.
  struct Case {
    uint64_t total;
    const char* text;
  } cases[] = {{0, ""}, {1, "1"}, {9, "9"}, {99, "99"}, {100, "99+"}, {100000, "99+"}};
  for (const auto& c : cases) EXPECT_EQ(unread_badge_text(c.total), c.text) << c.total;
}

TEST(UnreadBadge, TotalSumsEveryChannelWithoutWrapping) {
  std::vector<Channel> channels = {text_channel("c_a", "ws_a", 0, 60), text_channel("c_b", "ws_b", 0, 40)};
  EXPECT_EQ(total_unread(channels), 100u);
  EXPECT_EQ(unread_badge_text(total_unread(channels)), "99+");
  // In plain unsigned arithmetic 100 + UINT64_MAX wraps to 99. The total must instead stop at
  // UINT64_MAX.
  channels.push_back(text_channel("c_c", "ws_b", 1, UINT64_MAX));
  EXPECT_EQ(total_unread(channels), UINT64_MAX);
}

// --- inbox ---

TEST(InboxGroups, OnlyWorkspacesWithListedTextChannels) {
  std::vector<Workspace> workspaces = {{"ws_v", "Voice only", "VO", 0, 0}, {"ws_t", "Text", "TX", 1, 1}};
  Channel archived = text_channel("c_old", "ws_v", 1);
  archived.archived = true;
  // ws_v holds only a voice channel and an archived text channel, so it gets no group at all.
  std::vector<Channel> channels = {voice_channel("c_hud", "ws_v", 0), archived, text_channel("c_gen", "ws_t", 0)};
  auto groups = inbox_groups(workspaces, channels);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].workspace->id, "ws_t");
  EXPECT_EQ(ids(groups[0].channels), std::vector<std::string>{"c_gen"});
}

TEST(InboxGroups, ByNameBytewiseKeepingListOrderForEqualNames) {
  // The two workspaces named "beta" must keep their list order, ws_1 before ws_3, so equal names
  // are sorted stably.
  std::vector<Workspace> workspaces = {
      {"ws_1", "beta", "B", 0, 0}, {"ws_2", "Alpha", "A", 0, 1}, {"ws_3", "beta", "B", 0, 2}, {"ws_4", "Ärger", "Ä", 0, 3}};
  std::vector<Channel> channels;
  for (const auto& w : workspaces) channels.push_back(text_channel("c_" + w.id, w.id, 0));
  auto groups = inbox_groups(workspaces, channels);
  std::vector<std::string> order;
  for (const auto& g : groups) order.push_back(g.workspace->id);
  // Upper case sorts before lower case, and a multi-byte first letter after both.
  EXPECT_EQ(order, (std::vector<std::string>{"ws_2", "ws_1", "ws_3", "ws_4"}));
}

TEST(InboxGroups, RowsByUnreadThenOrder) {
  // More unread comes first. Equal unread falls back to the ascending order field, and full ties
  // keep input order, which is why c_none, with no unread, comes last despite order 0.
  struct Case {
    const char* name;
    std::vector<Channel> channels;
    std::vector<std::string> expected;
  } cases[] = {
      {"unread first",
       {text_channel("c_a", "ws", 0, 0), text_channel("c_b", "ws", 1, 5), text_channel("c_c", "ws", 2, 2)},
       {"c_b", "c_c", "c_a"}},
      {"equal unread by order",
       {text_channel("c_late", "ws", 7, 3), text_channel("c_early", "ws", 2, 3), text_channel("c_none", "ws", 0)},
       {"c_early", "c_late", "c_none"}},
      {"equal unread and order keep list order",
       {text_channel("c_x", "ws", 1, 1), text_channel("c_y", "ws", 1, 1)},
       {"c_x", "c_y"}},
  };
  std::vector<Workspace> workspaces = {{"ws", "W", "W", 0, 0}};
  for (const auto& c : cases) {
    auto groups = inbox_groups(workspaces, c.channels);
    ASSERT_EQ(groups.size(), 1u) << c.name;
    EXPECT_EQ(ids(groups[0].channels), c.expected) << c.name;
  }
}

// --- header ---

TEST(OnlinePill, NounFollowsCountAndAgents) {
  // Only Online presence counts, including the first person passed. Any agent in the list switches
  // the noun to collaborators, even an idle one such as the bot in the third case.
  struct Case {
    std::vector<Person> people;
    const char* text;
  } cases[] = {
      {{person("u_me"), person("u_a", Presence::Offline)}, "1 person online"},
      {{person("u_me"), person("u_a")}, "2 people online"},
      {{person("u_me"), person("u_a"), person("u_bot", Presence::Idle, true)}, "2 collaborators online"},
      {{person("u_me", Presence::Dnd), person("u_bot", Presence::Online, true)}, "1 collaborator online"},
      {{person("u_me", Presence::Offline), person("u_a", Presence::Idle)}, "0 people online"},
  };
  for (const auto& c : cases) EXPECT_EQ(online_pill_text(c.people), c.text);
}

TEST(OnlinePill, ShownOnlyWithSomeoneBesidesTheLocalPerson) {
  // Both the current user id and any previous id count as the local person, so only u_ana makes
  // the pill appear.
  IdentityState identity;
  identity.local.user_id = "u_new";
  identity.previous_ids = {"u_me"};
  EXPECT_FALSE(has_other_people({}, identity));
  EXPECT_FALSE(has_other_people({person("u_me"), person("u_new")}, identity));
  EXPECT_TRUE(has_other_people({person("u_me"), person("u_ana")}, identity));
}

TEST(OnlinePill, BesideTheTitleOnlyWhileTheTitleKeepsSeventyTwoPixels) {
  // The first argument minus the other two is the room left for the title. 216 − 136 − 8 = 72
  // keeps the pill beside the title, and one pixel less does not.
  EXPECT_TRUE(pill_beside_title(216, 136, 8));   // 72 left
  EXPECT_FALSE(pill_beside_title(216, 137, 8));  // 71 left
  EXPECT_FALSE(pill_beside_title(60, 10, 8));
}

TEST(UpperCase, UnicodeAndBrokenText) {
  // Non-ASCII letters are upper-cased too. The invalid 0xff byte passes through unchanged while
  // the letters around it are still upper-cased.
  EXPECT_EQ(upper_case("Design crit"), "DESIGN CRIT");
  EXPECT_EQ(upper_case("café ärger"), "CAFÉ ÄRGER");
  EXPECT_EQ(upper_case(std::string("ab\xff") + "c"), std::string("AB\xff") + "C");
  EXPECT_EQ(upper_case(""), "");
}

// --- channel tree ---

struct TreeFixture {
  std::vector<Channel> channels;
  std::vector<Category> categories;
  std::map<std::string, std::vector<CallParticipant>> participants;
  std::vector<Person> people;
  // Every tree in these tests is laid out for workspace "ws". Channels and categories of other
  // workspaces in the fixture must be left out by the tree itself.
  TreeSource src() const { return {"ws", channels, categories, participants, people}; }
};

Category category(std::string id, uint32_t order, bool collapsed = false, std::string ws = "ws") {
  // Every category is titled "Cat" and belongs to "ws" unless told otherwise.
  return {std::move(id), std::move(ws), "Cat", order, collapsed};
}

// Headers appear in brackets and participants are prefixed with @, so one vector shows both the
// order and the kind of each row.
std::vector<std::string> row_keys(const std::vector<TreeRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    switch (r.kind) {
      case TreeRowKind::CategoryHeader: out.push_back("[" + r.category->id + "]"); break;
      case TreeRowKind::Channel: out.push_back(r.channel->id); break;
      case TreeRowKind::Participant: out.push_back("@" + r.participant->user); break;
    }
  }
  return out;
}

TEST(ChannelTree, UncategorisedFirstThenCategoriesByOrder) {
  TreeFixture f;
  f.categories = {category("cat_b", 2), category("cat_a", 1), category("cat_other", 0, false, "ws_x")};
  Channel archived = text_channel("c_arch", "ws", 0, 0, "cat_a");
  archived.archived = true;
  f.channels = {text_channel("c_a2", "ws", 2, 0, "cat_a"), text_channel("c_a1", "ws", 1, 0, "cat_a"), archived,
                text_channel("c_b1", "ws", 0, 0, "cat_b"), text_channel("c_free", "ws", 3),
                text_channel("c_elsewhere", "ws_x", 0, 0, "cat_other"),
                // Pointing at a deleted category, and at another workspace's: both stay listed.
                text_channel("c_orphan", "ws", 1, 0, "cat_gone"), text_channel("c_stray", "ws", 0, 0, "cat_other"),
                voice_channel("c_voice", "ws", 2)};
  // Uncategorised channels come first by order: c_stray 0, c_orphan 1, c_voice 2, c_free 3. This
  // includes channels whose category is gone or belongs to another workspace. The categories
  // follow by order, with the archived channel and ws_x's channel and category left out.
  auto rows = layout_channel_tree(f.src(), TreeMetrics{}, 0, 10000);
  EXPECT_EQ(row_keys(rows), (std::vector<std::string>{"c_stray", "c_orphan", "c_voice", "c_free", "[cat_a]", "c_a1",
                                                      "c_a2", "[cat_b]", "c_b1"}));
}

TEST(ChannelTree, RowsGapsAndCollapsedCategories) {
  TreeFixture f;
  f.categories = {category("cat_a", 0), category("cat_b", 1, true), category("cat_c", 2)};
  f.channels = {text_channel("c_1", "ws", 0, 0, "cat_a"), text_channel("c_2", "ws", 1, 0, "cat_a"),
                text_channel("c_hidden", "ws", 0, 0, "cat_b"), text_channel("c_3", "ws", 0, 0, "cat_c")};
  TreeMetrics m;  // header 24, row 32, gap 2, 6 after a group
  auto rows = layout_channel_tree(f.src(), m, 100, 10000);
  EXPECT_EQ(row_keys(rows), (std::vector<std::string>{"[cat_a]", "c_1", "c_2", "[cat_b]", "[cat_c]", "c_3"}));
  std::vector<float> ys;
  for (const auto& r : rows) ys.push_back(r.y);
  // cat_a at 100, c_1 at 100 + 24, and c_2 at 124 + 32 + 2. cat_b at 158 + 32 + 6 = 196. Being
  // collapsed, cat_b is followed directly by cat_c at 196 + 24 = 220, with no group gap, and c_3
  // is at 244.
  EXPECT_EQ(ys, (std::vector<float>{100, 124, 158, 196, 220, 244}));
}

TEST(ChannelTree, VoiceParticipantsListedWhenTheyArePeopleOfTheWorkspace) {
  TreeFixture f;
  f.channels = {voice_channel("c_huddle", "ws", 0), voice_channel("c_empty", "ws", 1), text_channel("c_t", "ws", 2)};
  f.participants["c_huddle"] = {{"u_ana"}, {"u_stranger"}, {"u_me"}};
  f.participants["c_t"] = {{"u_ana"}};  // only voice channels carry participants
  f.people = {person("u_ana"), person("u_me")};
  TreeMetrics m;
  auto rows = layout_channel_tree(f.src(), m, 0, 10000);
  // u_stranger is not among the workspace's people and is skipped. Participant rows carry their
  // voice channel, as rows[1] shows.
  EXPECT_EQ(row_keys(rows), (std::vector<std::string>{"c_huddle", "@u_ana", "@u_me", "c_empty", "c_t"}));
  EXPECT_EQ(rows[1].channel->id, "c_huddle");
  // Participant rows are 26 tall and follow the 32 tall channel row with no gap. A single gap of 2
  // comes after the last participant, before c_empty.
  EXPECT_EQ(rows[2].y, 32 + 26);
  EXPECT_EQ(rows[3].y, 32 + 26 + 26 + 2);
}

TEST(ChannelTree, StopsAtTheFirstHeaderStartingBelowTheList) {
  // Each category holds one channel: a block of 24 + 32 + 6 = 62, headers at 0, 62, 124, 186, 248.
  TreeFixture f;
  for (uint32_t i = 0; i < 5; ++i) {
    std::string cat = "cat_" + std::to_string(i);
    f.categories.push_back(category(cat, i));
    f.channels.push_back(text_channel("c_" + std::to_string(i), "ws", 0, 0, cat));
  }
  // A header is laid out while its top is at or above the bottom limit, so a bottom of 62 still
  // admits the header starting at 62. Layout stops at the first header starting lower, and the
  // last admitted header keeps its channel row even when that row passes the limit.
  struct Case {
    float bottom;
    size_t headers;
  } cases[] = {{0, 1}, {61, 1}, {62, 2}, {185, 3}, {186, 4}, {10000, 5}};
  for (const auto& c : cases) {
    auto rows = layout_channel_tree(f.src(), TreeMetrics{}, 0, c.bottom);
    size_t headers = std::count_if(rows.begin(), rows.end(),
                                   [](const TreeRow& r) { return r.kind == TreeRowKind::CategoryHeader; });
    EXPECT_EQ(headers, c.headers) << c.bottom;
    EXPECT_EQ(rows.back().kind, TreeRowKind::Channel) << "the last header keeps its rows";
  }
}

// --- drawn through a canvas: the hit regions ---

class DrawnSidebar : public testing::DrawnView {
protected:
  void SetUp() override {
    // The canvas is 400 wide. The rail takes the left 68 pixels and the sidebar the next 248, with
    // "ws" shown and c_gen current, while c_other lives in ws_b with 120 unread.
    open_canvas(400, height);
    auto& m = st.model;
    m.workspaces = {{"ws", "Acme", "AC", 1, 0}, {"ws_b", "Beta", "BE", 2, 1}};
    m.categories = {category("cat_a", 0), category("cat_b", 1)};
    m.channels = {text_channel("c_gen", "ws", 0, 0, "cat_a"), text_channel("c_new", "ws", 1, 4, "cat_a"),
                  voice_channel("c_hud", "ws", 0, "cat_b"), text_channel("c_other", "ws_b", 0, 120)};
    m.workspace_people = {person("u_ana"), person("u_me")};
    m.voice_participants["c_hud"] = {{"u_ana"}};
    st.view.shown_workspace = st.view.context_workspace = "ws";
    st.view.current_channel = "c_gen";
    st.view.regions.bounds = {0, 0, 400, height};
    st.view.regions.rail = {0, 0, 68, height};
    st.view.regions.sidebar = {68, 0, 248, height};
  }

  void draw() {
    ViewCtx ctx = vc();
    // Hits are cleared first, so tests that draw twice see only the second pass.
    st.hits.clear();
    draw_rail(ctx);
    draw_sidebar(ctx);
  }
  // Returns the first Channel hit with the given id, or null when that channel drew no clickable
  // row.
  const HitRegion* channel_hit(std::string_view id) const {
    for (const auto* h : hits<control::Channel>())
      if (std::get<control::Channel>(h->control).id == id) return h;
    return nullptr;
  }

  // SetUp sizes the canvas and the regions from this value. The tests also derive the footer line
  // from it as 56 pixels above the bottom, so changing it after SetUp leaves the canvas and
  // regions at the old height.
  float height = 700;
};

TEST_F(DrawnSidebar, WorkspaceModeRecordsEveryControl) {
  draw();
  // The rail buttons are 48 squares at x 10, with the inbox at y 16 and the current workspace 66
  // lower. Each category draws one toggle and one add-channel square, the first for cat_a. Only
  // the shown workspace's channels get hits.
  ASSERT_EQ(hits<control::Inbox>().size(), 1u);
  ASSERT_EQ(hits<control::CurrentContext>().size(), 1u);
  EXPECT_TRUE(hits<control::Inbox>()[0]->rect == (kivo_ui::Rect{10, 16, 48, 48}));
  EXPECT_TRUE(hits<control::CurrentContext>()[0]->rect == (kivo_ui::Rect{10, 82, 48, 48}));
  ASSERT_EQ(hits<control::AddCategory>().size(), 1u);
  EXPECT_EQ(std::get<control::AddCategory>(hits<control::AddCategory>()[0]->control).workspace, "ws");
  EXPECT_EQ(hits<control::CategoryToggle>().size(), 2u);
  auto add = hits<control::AddChannel>();
  ASSERT_EQ(add.size(), 2u);
  EXPECT_EQ(std::get<control::AddChannel>(add[0]->control), (control::AddChannel{"ws", "cat_a"}));
  ASSERT_NE(channel_hit("c_gen"), nullptr);
  ASSERT_NE(channel_hit("c_new"), nullptr);
  EXPECT_EQ(channel_hit("c_other"), nullptr);
  EXPECT_LT(channel_hit("c_gen")->rect.bottom(), channel_hit("c_new")->rect.y);
  ASSERT_EQ(hits<control::VoiceChannel>().size(), 1u);
  // Nobody is in a call: no call buttons, though the footer is shown for the other person.
  EXPECT_TRUE(hits<control::CallMute>().empty());
}

TEST_F(DrawnSidebar, RenameFieldReplacesTheRowsControl) {
  // While a channel is being renamed, its row records a FocusRename hit matching the 22 pixel tall
  // field instead of its Channel hit.
  st.view.renaming = RenameTarget{RenameKind::Channel, "c_new"};
  draw();
  EXPECT_EQ(channel_hit("c_new"), nullptr);
  ASSERT_EQ(hits<control::FocusRename>().size(), 1u);
  kivo_ui::Rect field = st.fields.rename.rect();
  EXPECT_TRUE(field == hits<control::FocusRename>()[0]->rect);
  EXPECT_FLOAT_EQ(field.h, 22);
  EXPECT_GT(field.w, 100);

  // Renaming a category instead restores c_new's row. The field must end left of cat_b's add
  // square, which is the second AddChannel hit.
  st.view.renaming = RenameTarget{RenameKind::Category, "cat_b"};
  draw();
  ASSERT_NE(channel_hit("c_new"), nullptr);
  ASSERT_EQ(hits<control::FocusRename>().size(), 1u);
  // The field stays clear of the header's "+" square.
  auto add = hits<control::AddChannel>();
  EXPECT_LE(st.fields.rename.rect().right(), add[1]->rect.x);
}

TEST_F(DrawnSidebar, LongTreeStopsAboveTheFooter) {
  // Adds 38 categories with one channel each, far more than fit above the footer.
  for (uint32_t i = 2; i < 40; ++i) {
    std::string id = "cat_" + std::to_string(i);
    st.model.categories.push_back(category(id, i));
    st.model.channels.push_back(text_channel("c_" + id, "ws", 0, 0, id));
  }
  draw();
  auto toggles = hits<control::CategoryToggle>();
  EXPECT_GT(toggles.size(), 3u);
  EXPECT_LT(toggles.size(), 40u);
  // Tree controls must all end at or above this line, 56 pixels above the bottom, which leaves
  // room for the footer.
  float list_bottom = height - 56;
  for (const auto& h : st.hits.regions) {
    bool tree = std::holds_alternative<control::CategoryToggle>(h.control) ||
                std::holds_alternative<control::AddChannel>(h.control) ||
                std::holds_alternative<control::Channel>(h.control);
    if (tree) {
      EXPECT_LE(h.rect.bottom(), list_bottom);
    }
  }
}

TEST_F(DrawnSidebar, CallAddsMuteThenDeafen) {
  // Joining the call in c_hud adds mute and deafen buttons to the footer. Mute sits to the left,
  // is at least 32 wide, and stays below the footer line.
  st.call.in_call = true;
  st.call.channel = "c_hud";
  draw();
  auto mute = hits<control::CallMute>(), deafen = hits<control::CallDeafen>();
  ASSERT_EQ(mute.size(), 1u);
  ASSERT_EQ(deafen.size(), 1u);
  EXPECT_LT(mute[0]->rect.right(), deafen[0]->rect.x);
  EXPECT_GE(mute[0]->rect.w, 32);
  EXPECT_GE(mute[0]->rect.y, height - 56);
}

TEST_F(DrawnSidebar, InboxListsTextChannelsOfEveryWorkspace) {
  // Inbox mode lists text channels from both workspaces, Acme before Beta, with c_new and its 4
  // unread first. It draws no voice rows and no add-category control.
  st.view.inbox = true;
  draw();
  std::vector<std::string> order;
  for (const auto* h : hits<control::Channel>()) order.push_back(std::get<control::Channel>(h->control).id);
  // "Acme" before "Beta"; within Acme the unread channel first.
  EXPECT_EQ(order, (std::vector<std::string>{"c_new", "c_gen", "c_other"}));
  EXPECT_TRUE(hits<control::VoiceChannel>().empty());
  EXPECT_TRUE(hits<control::AddCategory>().empty());
}

}  // namespace
}  // namespace chat
