/*
 * Tests the message list's layout rules as plain functions, then draws the header and list through
 * DrawnList and reads back hit regions and pixels. The plain tests cover grouping, day labels, row
 * band heights, media card sizes, image keys and the scroll model. In that model, scroll_frame
 * turns a ScrollState, an area, a content height and an optional jump target into a vertical
 * translation. The drawn tests fill the model, call draw() once per frame and compare where
 * MessageMenu, JumpToLatest and other controls land from frame to frame. The text renderer's
 * shaped count shows how many texts each frame measures.
 */
#include <cmath>
#include <cstring>

#include "runtime/ui/color.h"
#include "tests/views/drawn_view.h"
#include "views/header_bar.h"
#include "views/message_layout.h"
#include "views/message_list.h"
#include "views/message_style.h"

namespace chat {
namespace {

using kivo_ui::Color;
using kivo_ui::Colors;
using kivo_ui::Rect;

// Builds a top-level message in c_gen; callers set parent, mentions or edits afterwards.
Message msg(std::string id, std::string author, int64_t ts, std::string text = "hello there") {
  Message m;
  m.id = std::move(id);
  m.channel = "c_gen";
  m.author = std::move(author);
  m.ts = ts;
  m.text = std::move(text);
  return m;
}

// --- rules without a canvas ---

TEST(MessageGroups, SameAuthorWithinThreeHundredSecondsOfTheGroupsLastMessage) {
  struct Case {
    int64_t second_ts, third_ts;
    std::string third_author;
    std::vector<bool> firsts;
  } cases[] = {
      {300, 600, "u_a", {true, false, false}},  // each step 300 s: one group although 600 s in all
      {301, 302, "u_a", {true, true, false}},
      {300, 600, "u_b", {true, false, true}},
      {-300, 0, "u_a", {true, false, false}},   // out of order by up to 300 s still joins
  };
  // A message joins a group when it is at most 300 s from the group's last message. In case two,
  // m2 at 301 starts a group but m3 at 302 joins it. In the last case, m2 at −300 and m3 at 0 both
  // join.
  for (const auto& c : cases) {
    // m1 at 0 and m2 by u_a, then m3 whose author and time vary; each case lists which of the
    // three rows starts a group.
    std::vector<Message> list = {msg("m1", "u_a", 0), msg("m2", "u_a", c.second_ts), msg("m3", c.third_author, c.third_ts)};
    Message reply = msg("m_r", "u_b", 1, "reply");
    reply.parent = "m1";
    list.insert(list.begin() + 1, reply);  // replies neither get rows nor break a group
    std::vector<ListRow> rows;
    top_level_rows(list, rows);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].h.first_in_group, c.firsts[i]) << c.second_ts << " " << i;
  }
}

TEST(MessageDayLabel, CountsUtcDaysBackFromTheReferenceInstant) {
  const int64_t day_start = kDayReference - kDayReference % 86400;  // 2026-06-26 00:00 UTC
  struct Case {
    std::optional<int64_t> ts;
    const char* label;
  } cases[] = {
      {std::nullopt, "Today"},           {kDayReference, "Today"},
      {day_start, "Today"},              {day_start - 1, "Yesterday"},
      {day_start - 86400, "Yesterday"},  {day_start - 3 * 86400 + 5, "3 days ago"},
      {kDayReference + 5 * 86400, "Today"}, {0, "20630 days ago"},
  };
  // A missing timestamp and any time after the reference read as Today. day_start − 1 already
  // counts as Yesterday, and day_start − 3·86400 + 5 lies three midnights back.
  for (const auto& c : cases) EXPECT_EQ(day_label(c.ts), c.label) << c.ts.value_or(-1);
}

TEST(MessageRowHeight, BandsAddUpAsTheGroupStartAndEditingDecide) {
  RowHeights first{.first_in_group = true, .header = 22, .text = 20, .edited = 18, .attachment = 100, .reactions = 32, .thread = 46};
  // A group's first row adds the header, a 14 gap, the text, 2 before the edited band, then
  // attachment, reactions and thread, and 4 at the bottom.
  EXPECT_FLOAT_EQ(row_height(first), 22 + 14 + 20 + 2 + 18 + 100 + 32 + 46 + 4);
  RowHeights follow{.text = 0, .attachment = 50};
  // A follow-on row with no text starts with 3 in place of the header and gap: 3 + 50 + 4.
  EXPECT_FLOAT_EQ(row_height(follow), 3 + 50 + 4);
  RowHeights editing{.editing = true, .text = 19, .editor = 30};
  // Editing adds 16 between the text and the editor: 3 + 19 + 16 + 30 + 4.
  EXPECT_FLOAT_EQ(row_height(editing), 3 + 19 + 16 + 30 + 4);
}

TEST(MediaCard, KeepsTheAspectWithinWidthAndHeightCaps) {
  // With a wide wrap the caps are 380 wide and 210 high. 1000×2000 keeps 1:2 at 105×210, and
  // 400×100 keeps 4:1 at 380×95.
  const float wide = message_wrap_width(964);
  struct Case {
    uint32_t w, h;
    float wrap, out_w, out_h;
  } cases[] = {
      {1000, 2000, wide, 105, 210}, {640, 360, wide, 640.f * 210 / 360, 210}, {400, 100, wide, 380, 95},
      {0, 0, wide, 380, 210},       {0, 0, 200, 200, 112.5f},                 {1000, 500, 200, 200, 100},
  };
  // Unknown sizes (0×0) take the full 380×210, or 16:9 of a narrower wrap: 200 × 9/16 = 112.5.
  for (const auto& c : cases) {
    kivo_ui::Size s = media_card_size(c.w, c.h, c.wrap);
    EXPECT_FLOAT_EQ(s.w, c.out_w) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(s.h, c.out_h) << c.w << "x" << c.h;
  }
  // For a width of 100 the wrap width is 80.
  EXPECT_FLOAT_EQ(message_wrap_width(100), 80);
}

TEST(MediaCard, ImageKeysAndLoadableBlobs) {
  const std::string id(64, 'a');
  // A 64-character id becomes a key with the blob scheme prefixed, while a key that already
  // carries a scheme passes through unchanged.
  EXPECT_EQ(image_key(id), "kivo-blob://" + id);
  EXPECT_EQ(image_key("kivo-demo://call-grid"), "kivo-demo://call-grid");
  EXPECT_TRUE(loadable_blob(id));
  EXPECT_TRUE(loadable_blob("kivo-demo://shared-shot"));
  EXPECT_FALSE(loadable_blob("kivo-demo://other"));
  EXPECT_FALSE(loadable_blob("demo:moq-over-swarm"));
  EXPECT_FALSE(loadable_blob(std::string(63, 'a')));
}

// The scroll model over a list area from 0 to 600.
TEST(ScrollModel, ShortContentStartsAtTheTopAndStaysAtTheBottom) {
  ScrollState s;
  bool pending = false;
  // Content of 300 fits the 600 area, so the translation is 0.
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 300, std::nullopt), 0);
  s.offset += 200;  // a wheel turn upwards
  s.at_bottom = false;
  // Short content leaves the offset nowhere to go: it is reset to 0 and the list counts as at the
  // bottom again.
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 300, std::nullopt), 0);
  EXPECT_FLOAT_EQ(s.offset, 0);
  EXPECT_TRUE(s.at_bottom);
}

TEST(ScrollModel, ScrolledUpHoldsItsPlaceAtTheBottomFollows) {
  ScrollState s;
  bool pending = false;
  // At the bottom the translation is area minus content: 600 − 2000 = −1400, and 600 − 2100 once a
  // message adds 100.
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2000, std::nullopt), -1400);
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2100, std::nullopt), -1500);  // follows the new message
  s.offset = 300;
  s.at_bottom = false;
  // An offset of 300 above the bottom gives 600 − 2100 + 300 = −1200. When 150 more content
  // arrives, the offset grows to 450 so the translation holds.
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2100, std::nullopt), -1200);
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2250, std::nullopt), -1200);  // content grew below: no move
  EXPECT_FALSE(s.at_bottom);
  s.offset = 1e6;  // far beyond the top
  // Offsets are clamped to the content. Past the top gives 0, and past the bottom gives the
  // bottom's −1650 and sets at_bottom.
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2250, std::nullopt), 0);
  s.offset = -500;  // beyond the bottom
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2250, std::nullopt), -1650);
  EXPECT_TRUE(s.at_bottom);
}

TEST(ScrollModel, FirstFrameOfAScrolledListKeepsItsOffset) {
  ScrollState s{220, 0, false};  // nothing measured yet
  bool pending = false;
  // On a first frame the offset of 220 applies as given: −1400 + 220.
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2000, std::nullopt), -1400 + 220);
}

TEST(ScrollModel, PendingJumpCentresItsRowOnceAndEnds) {
  ScrollState s;
  bool pending = true;
  // The translation moves y 800 to the area's centre, 300 − 800 = −500. The jump is done after one
  // frame and the list is no longer at the bottom.
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2000, 800.f), -500);  // row middle at 300
  EXPECT_FALSE(pending);
  EXPECT_FALSE(s.at_bottom);
  // Near the start of the content the clamp wins over centring.
  pending = true;
  // Centring y 40 would need +260, which is above the top clamp of 0.
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2000, 40.f), 0);
  // A target missing from the list ends the request without moving.
  pending = true;
  s.offset = 100;
  // Without a target, the offset of 100 applies as usual: −1400 + 100.
  EXPECT_FLOAT_EQ(scroll_frame(s, pending, 0, 600, 2000, std::nullopt), -1300);
  EXPECT_FALSE(pending);
}

// --- drawn through a canvas ---

class DrawnList : public testing::DrawnView {
protected:
  void SetUp() override {
    open_canvas(width, height);
    st.identity.local.user_id = "u_me";
    st.model.workspaces = {{"ws", "Acme", "AC", 1, 0}};
    st.model.channels = {{"c_gen", "ws", "", "general", "chatter", 0}};
    st.model.workspace_people = {{"u_ana", "Ana Lima", "AL", 1}, {"u_me", "Me", "ME", 0}};
    st.view.current_channel = "c_gen";
    st.view.open_thread.reset();
    auto& r = st.view.regions;
    r.bounds = r.content = {0, 0, width, height};
    r.header = {0, 0, width, 60};
    r.list = Rect::from_edges(0, 60, width, 620);
    r.sidebar_docked = true;
  }

  // Each frame clears the surface to transparent and clears the hit list, so pixels and regions
  // come only from this frame. The list is drawn under a clip to its area.
  void draw() {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    ViewCtx v = vc();
    st.hits.clear();
    draw_header_bar(v);
    canvas->push_clip(st.view.regions.list);
    draw_message_list(v);
    canvas->pop_clip();
  }
  // Returns the menu region of the message with this id, or null when its row was not drawn; the
  // tests use it as the row's position.
  const HitRegion* menu_hit(std::string_view id) const {
    for (const auto* h : hits<control::MessageMenu>())
      if (std::get<control::MessageMenu>(h->control).id == id) return h;
    return nullptr;
  }
  // Messages alternating between the local user and Ana, ten minutes apart (each its own group).
  void fill(int count, int first = 0) {
    // Authors alternate by parity and times step 600 s, past the 300 s grouping window, so every
    // row starts its own group.
    for (int i = first; i < first + count; ++i)
      st.model.messages.push_back(msg("m_" + std::to_string(i), i % 2 ? "u_ana" : "u_me", int64_t(i) * 600));
  }
  Rect area() const { return st.view.regions.list; }
  // The drawn colour at a point (opaque pixels only).
  Color pixel(float x, float y) {
    cairo_surface_flush(surface);
    // Cairo ARGB32 stores one native-order 32-bit word per pixel, with alpha in the top byte and
    // colours premultiplied. Only opaque pixels therefore read back their true colour.
    const unsigned char* row = cairo_image_surface_get_data(surface) + int(y) * cairo_image_surface_get_stride(surface);
    uint32_t v;
    std::memcpy(&v, row + int(x) * 4, 4);
    return Color::rgb(v & 0xffffff, float(v >> 24) / 255.f);
  }
  static bool near(Color a, Color b) {
    // A per-channel tolerance of 0.01 absorbs 8-bit rounding.
    return std::abs(a.r - b.r) < 0.01f && std::abs(a.g - b.g) < 0.01f && std::abs(a.b - b.b) < 0.01f &&
           std::abs(a.a - b.a) < 0.01f;
  }

  float width = 900, height = 700;
};

TEST_F(DrawnList, ShortConversationStartsAtTheTopWithoutJumpButton) {
  // Two messages fill less than the 560-high area, so they start at the top, under the day band.
  fill(2);
  draw();
  ASSERT_NE(menu_hit("m_0"), nullptr);
  EXPECT_LT(menu_hit("m_0")->rect.y, area().y + kDayBand + 60);
  EXPECT_TRUE(hits<control::JumpToLatest>().empty());
  // Scrolling short content is undone on the next draw: the list stays at the bottom and shows no
  // jump button.
  st.view.scroll.offset += 300;  // the wheel turned upwards
  st.view.scroll.at_bottom = false;
  draw();
  EXPECT_TRUE(hits<control::JumpToLatest>().empty());
  EXPECT_TRUE(st.view.scroll.at_bottom);
}

TEST_F(DrawnList, OnlyTheLocalUsersMessagesOfferTheirMenu) {
  // Even ids belong to u_me, the local user, and only those rows get a menu.
  fill(4);
  draw();
  EXPECT_NE(menu_hit("m_0"), nullptr);
  EXPECT_NE(menu_hit("m_2"), nullptr);
  EXPECT_EQ(menu_hit("m_1"), nullptr);
  EXPECT_EQ(menu_hit("m_3"), nullptr);
  EXPECT_EQ(hits<control::MessageMenu>().size(), 2u);
}

TEST_F(DrawnList, ScrolledUpArrivalsDoNotMoveWhatIsShownAtTheBottomTheListFollows) {
  // Sixty rows overflow the area, so the list opens at the bottom, where m_58, the local user's
  // newest message, has a menu.
  fill(60);
  draw();
  ASSERT_NE(menu_hit("m_58"), nullptr);
  EXPECT_EQ(hits<control::JumpToLatest>().size(), 0u);
  const float newest_bottom = menu_hit("m_58")->rect.bottom();

  fill(2, 60);
  draw();  // at the bottom: the new messages push the older ones up
  ASSERT_NE(menu_hit("m_60"), nullptr);
  EXPECT_LT(menu_hit("m_58")->rect.bottom(), newest_bottom);
  EXPECT_EQ(menu_hit("m_0"), nullptr) << "rows outside the area are not drawn";

  // Scrolling 900 above the bottom brings up the jump button. The rows shown now must keep their y
  // while five messages arrive and m_61, below the view, grows to three lines.
  st.view.scroll.offset = 900;
  st.view.scroll.at_bottom = false;
  draw();
  ASSERT_EQ(hits<control::JumpToLatest>().size(), 1u);
  std::vector<std::pair<std::string, Rect>> shown;
  for (const auto* h : hits<control::MessageMenu>()) shown.push_back({std::get<control::MessageMenu>(h->control).id, h->rect});
  ASSERT_FALSE(shown.empty());
  fill(5, 62);
  st.model.messages[61].text = "a longer text that arrives as an edit below the fold\nand takes\nthree lines";
  draw();
  for (const auto& [id, rect] : shown) {
    ASSERT_NE(menu_hit(id), nullptr) << id;
    EXPECT_FLOAT_EQ(menu_hit(id)->rect.y, rect.y) << id;
  }
}

TEST_F(DrawnList, JumpCentresTheTargetAndKeepsItHighlighted) {
  fill(60);
  draw();
  // Selecting m_20 with reveal_requested makes the next draw centre it, and the request is cleared
  // once served.
  st.view.selected_message = "m_20";
  st.view.reveal_requested = true;
  st.view.scroll.at_bottom = false;
  draw();
  EXPECT_FALSE(st.view.reveal_requested);
  ASSERT_NE(menu_hit("m_20"), nullptr);
  const float mid = menu_hit("m_20")->rect.center().y;
  EXPECT_NEAR(mid, area().center().y, 30);  // the row's middle is centred; its text lies near it
  EXPECT_FALSE(st.view.scroll.at_bottom);
  EXPECT_EQ(hits<control::JumpToLatest>().size(), 1u);
  // The highlight colour is the accent lifted by 0.45, sampled 6 in from the left at the row's
  // middle.
  const Color highlight = theme.lift(theme.accent, 0.45f);
  EXPECT_TRUE(near(pixel(area().x + 6, mid), highlight));
  EXPECT_FALSE(near(pixel(area().x + 2, mid), highlight)) << "the highlight starts 4 pixels in";
  draw();  // the next frame leaves it there, still highlighted
  EXPECT_FLOAT_EQ(menu_hit("m_20")->rect.center().y, mid);
  EXPECT_TRUE(near(pixel(area().x + 6, mid), highlight));
}

TEST_F(DrawnList, RowControlsOfEditsReactionsAndThreads) {
  fill(3);
  // m_1 is edited, carries two reactions and gets a reply, so one row shows every optional band.
  Message& m = st.model.messages[1];
  m.edited = true;
  m.reactions = {{"👍", {"u_me"}}, {"🎉", {"u_ana"}}};
  Message reply = msg("m_r", "u_me", 700, "reply");
  reply.parent = m.id;
  st.model.messages.push_back(reply);
  draw();
  auto history = hits<control::EditHistory>();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(std::get<control::EditHistory>(history[0]->control).msg, "m_1");
  auto reactions = hits<control::Reaction>();
  ASSERT_EQ(reactions.size(), 2u);
  EXPECT_EQ(std::get<control::Reaction>(reactions[1]->control), (control::Reaction{"m_1", "🎉"}));
  // Reactions lie left to right in the order listed, each ending before the next begins.
  EXPECT_LT(reactions[0]->rect.right(), reactions[1]->rect.x);
  auto add = hits<control::AddReaction>();
  ASSERT_EQ(add.size(), 1u);
  // The add-reaction button is 34 wide.
  EXPECT_FLOAT_EQ(add[0]->rect.w, 34);
  auto thread = hits<control::OpenThread>();
  ASSERT_EQ(thread.size(), 1u);
  EXPECT_EQ(std::get<control::OpenThread>(thread[0]->control).id, "m_1");
  EXPECT_EQ(menu_hit("m_r"), nullptr) << "replies have no row";
  // Bands stack top to bottom: edit history above the reactions, and reactions above the thread
  // link.
  EXPECT_GT(history[0]->rect.y, reactions[0]->rect.y - 60);
  EXPECT_LT(history[0]->rect.bottom(), reactions[0]->rect.y);
  EXPECT_LT(reactions[0]->rect.bottom(), thread[0]->rect.y);
}

TEST_F(DrawnList, HeaderPillsOnlyWithOtherPeople) {
  fill(1);
  draw();
  // With another person present, the call and people pills line up from the right, an inset apart.
  auto call = hits<control::StartCall>();
  auto people = hits<control::ToggleRightFlap>();
  ASSERT_EQ(call.size(), 1u);
  ASSERT_EQ(people.size(), 1u);
  EXPECT_FLOAT_EQ(call[0]->rect.right(), width - theme.inset);
  EXPECT_FLOAT_EQ(people[0]->rect.right(), call[0]->rect.x - theme.inset);
  EXPECT_FLOAT_EQ(call[0]->rect.h, theme.pill_height);
  // Alone in the workspace, neither pill is drawn.
  st.model.workspace_people = {{"u_me", "Me", "ME", 0}};
  draw();
  EXPECT_TRUE(hits<control::StartCall>().empty());
  EXPECT_TRUE(hits<control::ToggleRightFlap>().empty());
}

// --- mentions ---

TEST_F(DrawnList, MentionRunsSkipUnusableRangesAndStayReadable) {
  ViewCtx v = vc();
  // "é" is two bytes at offsets 20 and 21.
  Message m = msg("m", "u_ana", 0, "Hi @Ana and @Me, café time");
  auto mention = [](std::string user, uint64_t start, uint64_t len) { return Mention{std::move(user), start, len}; };
  // Only "@Ana" and "@Me" survive, taken in text order, so the 27-byte text splits into five runs
  // that alternate between plain and mention.
  m.mentions = {
      mention("u_me", 12, 3),     // "@Me", listed first but later in the text
      mention("u_ana", 3, 4),     // "@Ana"
      mention("u_ana", 5, 4),     // overlaps "@Ana"
      mention("u_ana", 23, 9),    // runs past the end
      mention("u_ana", 21, 1),    // begins inside "é"
      mention("u_ana", 19, 2),    // ends inside "é"
      mention("u_ana", 1ull << 63, 2),
  };
  st.identity.peer_colors["u_ana"] = Color::rgb(0xffe680);  // pale yellow: unreadable on a light background
  for (Color bg : {theme.window_bg, Color::rgb(0x16171c)}) {
    // Drawn on a light and a dark background; the pale mention colour must reach 4.5:1 contrast
    // against each.
    auto runs = mention_runs(v, m, theme.text, bg);
    ASSERT_EQ(runs.size(), 5u);
    std::vector<std::string> texts;
    std::string joined;
    for (const auto& r : runs) {
      texts.push_back(r.text);
      joined += r.text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Hi ", "@Ana", " and ", "@Me", ", café time"}));
    EXPECT_EQ(joined, m.text);
    // Plain runs keep the given text colour, and a mention of someone else gets no background.
    EXPECT_TRUE(runs[0].color == theme.text);
    EXPECT_FALSE(runs[1].background.has_value());
    EXPECT_GE(Colors::contrast(runs[1].color, bg), 4.5f);
    ASSERT_TRUE(runs[3].background.has_value()) << "a mention of the reader is highlighted";
    EXPECT_GE(Colors::contrast(runs[3].color, *runs[3].background), 4.5f);
  }
  // A previous id of the local person counts as the reader too.
  st.identity.local.user_id = "u_new";
  st.identity.previous_ids = {"u_me"};
  EXPECT_TRUE(mention_runs(v, m, theme.text, theme.window_bg)[3].background.has_value());
}

TEST_F(DrawnList, MentionedMessagesAreLaidOutLikeTheirText) {
  fill(3);
  // A mention at the start of a one-line text keeps the row within one line's height, over 10 and
  // under 40.
  st.model.messages[0].text = "@Ana see this";
  st.model.messages[0].mentions = {{"u_ana", 0, 4}};
  draw();
  ASSERT_NE(menu_hit("m_0"), nullptr);
  EXPECT_GT(menu_hit("m_0")->rect.h, 10);
  EXPECT_LT(menu_hit("m_0")->rect.h, 40);
}

// A channel of 10,000 messages: each frame shapes only the texts in view and a bounded number of
// others; the rows in view keep their place while the rest are measured.
TEST_F(DrawnList, SettledRowsAreKeptUntilTheModelOrTheLayoutChanges) {
  fill(3);
  draw();
  ASSERT_NE(menu_hit("m_2"), nullptr);
  // A second draw with nothing changed keeps the height.
  const float one_line = menu_hit("m_2")->rect.h;
  draw();
  EXPECT_FLOAT_EQ(menu_hit("m_2")->rect.h, one_line);

  // A replaced conversation (a new generation) with a longer text is laid out again.
  st.model.messages[2].text = "first line\nsecond line\nthird line";
  // Bumping messages_generation tells the list the model changed; three lines must then measure
  // over 2.5 times one line.
  ++st.model.messages_generation;
  draw();
  ASSERT_NE(menu_hit("m_2"), nullptr);
  EXPECT_GT(menu_hit("m_2")->rect.h, 2.5f * one_line);

  // So is a narrower list, where a long text wraps onto more lines.
  st.model.messages[2].text = std::string(40, 'w') + " " + std::string(40, 'w') + " " + std::string(40, 'w');
  ++st.model.messages_generation;
  draw();
  const float wide = menu_hit("m_2")->rect.h;
  // Narrowing the list to 420 wide makes the three 40-character words wrap onto more lines.
  st.view.regions.list = Rect::from_edges(0, 60, 420, 620);
  draw();
  ASSERT_NE(menu_hit("m_2"), nullptr);
  EXPECT_GT(menu_hit("m_2")->rect.h, wide);

  // Messages read from a document carry keys: a row keeps its height only while its key is the
  // same, so a changed message is measured again and the others are not.
  for (size_t i = 0; i < st.model.messages.size(); ++i)
    st.model.message_keys.push_back(MessageKey{kivo::doc::ObjId{i + 1, 0}, 1});
  // Keys give message i the id i + 1 at revision 1. Only m_2's revision changes below, so only it
  // is measured again and shrinks back to the height of the one-line m_0.
  ++st.model.messages_generation;
  draw();
  const float keyed = menu_hit("m_2")->rect.h;
  st.model.messages[2].text = "short again";
  st.model.message_keys[2].revision = 2;
  ++st.model.messages_generation;
  draw();
  EXPECT_LT(menu_hit("m_2")->rect.h, keyed);
  ASSERT_NE(menu_hit("m_0"), nullptr);
  EXPECT_FLOAT_EQ(menu_hit("m_2")->rect.h, menu_hit("m_0")->rect.h);
}

TEST_F(DrawnList, LongChannelMeasuresInBoundedStepsWithoutMovingWhatIsShown) {
  // Ten thousand messages cycle through three texts of different lengths, and every seventh
  // carries a mention.
  const char* texts[] = {"Short one.", "ok",
                         "A longer message that wraps across the width of the list, with some more words to be sure "
                         "that it takes more than one line here."};
  for (int i = 0; i < 10000; ++i) {
    Message m = msg("m_" + std::to_string(i), i % 2 ? "u_ana" : "u_me", int64_t(i) * 600,
                    std::string(texts[i % 3]) + " #" + std::to_string(i));
    if (i % 7 == 0) m.mentions = {{"u_ana", 0, 2}};
    st.model.messages.push_back(std::move(m));
  }
  auto& renderer = kivo_ui::TextRenderer::shared();
  // Counts the texts the renderer shaped during one draw.
  auto shaped_by_draw = [&] {
    uint64_t before = renderer.stats().shaped;
    draw();
    return renderer.stats().shaped - before;
  };
  // The first frame at the bottom shapes under 300 texts and draws fewer than 20 rows.
  EXPECT_LT(shaped_by_draw(), 300u);
  EXPECT_LT(hits<control::MessageMenu>().size(), 20u) << "only rows in view are drawn";
  ASSERT_NE(menu_hit("m_9998"), nullptr);

  st.view.scroll.offset = 30000;  // up into rows whose height is still an estimate
  st.view.scroll.at_bottom = false;
  draw();
  EXPECT_FALSE(st.view.scroll.at_bottom);
  // The offset stays far up, above 20000, rather than being pulled back to the bottom by estimated
  // heights.
  EXPECT_GT(st.view.scroll.offset, 20000);
  ASSERT_FALSE(hits<control::MessageMenu>().empty());
  std::string id = std::get<control::MessageMenu>(hits<control::MessageMenu>()[0]->control).id;
  const float y = menu_hit(id)->rect.y;
  // Frames repeat until one shapes nothing, at most 80. Each frame shapes under 300 texts, and the
  // first drawn row keeps its y while heights settle.
  int frames = 0;
  for (uint64_t shaped = 1; shaped > 0 && frames < 80; ++frames) {
    shaped = shaped_by_draw();
    EXPECT_LT(shaped, 300u);
    ASSERT_NE(menu_hit(id), nullptr);
    EXPECT_FLOAT_EQ(menu_hit(id)->rect.y, y);
    EXPECT_FALSE(st.view.scroll.at_bottom);
  }
  EXPECT_LT(frames, 80) << "every text is measured within a bounded number of frames";
  // Once every height is settled, a further frame shapes nothing.
  EXPECT_EQ(shaped_by_draw(), 0u);
}

TEST(ClockTime, UtcHoursAndMinutesZeroPadded) {
  // clock_time(0) is midnight, and −60 wraps into the previous day as 23:59.
  EXPECT_EQ(clock_time(kDayReference), "12:40");
  EXPECT_EQ(clock_time(0), "00:00");
  EXPECT_EQ(clock_time(-60), "23:59");
}

}  // namespace
}  // namespace chat
