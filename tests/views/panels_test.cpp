/*
 * Unit tests for the chat view helpers behind the people panel, the edit history popup, the thread
 * panel head and the context menus. Each test builds plain model values such as Person, Message
 * and ChatState by hand, calls one free function, and checks the result against a table of cases,
 * with no canvas involved. The people tests cover labels, sort order and which rows fit a given
 * height. The edit history tests cover entry labels, their order and clamping into a window, and
 * the remaining tests cover close-button geometry against scale and menu contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/context_menus.h"
#include "views/edit_history.h"
#include "views/people_panel.h"
#include "views/thread_panel.h"

namespace chat {
namespace {

using kivo_ui::Point;
using kivo_ui::Rect;

// Builds a Person with only the fields these tests read. Presence defaults to Online and agent to
// false, so most cases give just an id and a name.
Person person(std::string id, std::string name, Presence presence = Presence::Online, bool agent = false) {
  Person p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.presence = presence;
  p.agent = agent;
  return p;
}

// --- people panel ---

TEST(PeoplePanel, TitleAndSubtitleFollowCountAndAgents) {
  // A single agent anywhere in the list switches both the title and the noun to collaborators,
  // even when that agent is offline. An empty list still reads "0 people".
  struct Case {
    std::vector<Person> people;
    const char* title;
    const char* subtitle;
  } cases[] = {
      {{person("u_a", "Ana")}, "People", "1 person · Acme"},
      {{person("u_a", "Ana"), person("u_b", "Ben")}, "People", "2 people · Acme"},
      {{person("u_a", "Ana"), person("u_bot", "Bot", Presence::Online, true)}, "Collaborators", "2 collaborators · Acme"},
      {{person("u_bot", "Bot", Presence::Offline, true)}, "Collaborators", "1 collaborator · Acme"},
      {{}, "People", "0 people · Acme"},
  };
  for (const auto& c : cases) {
    // The subtitle is streamed as the failure message, so a failing title check names its case.
    EXPECT_EQ(people_title(c.people), c.title) << c.subtitle;
    EXPECT_EQ(people_subtitle(c.people, "Acme"), c.subtitle);
  }
}

TEST(PeoplePanel, InVoiceFirstThenPresenceThenNameBytewise) {
  ChatState st;
  st.model.channels = {Channel{.id = "c_hud", .workspace = "ws", .name = "Huddle", .kind = ChannelKind::Voice}};
  st.model.workspace_people = {
      person("u_off", "Alma", Presence::Offline), person("u_dnd", "Bea", Presence::Dnd),
      person("u_lower", "ana", Presence::Online), person("u_upper", "Zed", Presence::Online),
      person("u_idle", "Cy", Presence::Idle),     person("u_voice_off", "Yan", Presence::Offline),
      person("u_voice_on", "Xia", Presence::Online), person("u_ghost", "Abe", Presence::Online),
  };
  // Both people in the known voice channel are lifted to the front and still sort by presence
  // there, so Xia (online) comes before Yan (offline). Everyone else sorts online, idle, dnd,
  // offline, then by name bytes.
  st.model.voice_participants["c_hud"] = {{"u_voice_off"}, {"u_voice_on"}};
  st.model.voice_participants["c_gone"] = {{"u_ghost"}};  // a channel the model does not know: not "in voice"

  std::vector<std::string> order;
  std::vector<const Channel*> voices;
  for (const auto& row : people_rows(st)) {
    order.push_back(row.person->id);
    voices.push_back(row.voice);
  }
  // "Zed" before "ana": upper-case letters come first byte-wise.
  EXPECT_EQ(order, (std::vector<std::string>{"u_voice_on", "u_voice_off", "u_ghost", "u_upper", "u_lower", "u_idle",
                                             "u_dnd", "u_off"}));
  ASSERT_NE(voices[0], nullptr);
  EXPECT_EQ(voices[0]->name, "Huddle");
  // u_ghost's row carries no channel, while the first row points at the Huddle channel it is in.
  EXPECT_EQ(voices[2], nullptr);
}

TEST(PeoplePanel, RowsThatDoNotFitAreLeftOut) {
  std::vector<Person> people(10);
  std::vector<PeopleRow> rows;
  // The rows point at default Persons with no voice channel, so only the panel height varies
  // between cases.
  for (const auto& p : people) rows.push_back({&p, nullptr, {}});
  // Rows start 60 below the panel top and are 46 tall, so row i fits only when 60 + 46·(i+1) ≤
  // height. For example, 105 leaves the first row 1 pixel short and 106 fits it exactly.
  struct Case {
    float height;
    size_t shown;
  } cases[] = {{59, 0}, {105, 0}, {106, 1}, {151, 1}, {152, 2}, {60 + 46 * 5 - 1, 4}, {60 + 46 * 10, 10}, {5000, 10}};
  for (const auto& c : cases) {
    Rect panel{920, 40, 360, c.height};
    auto laid = layout_people_rows(rows, panel);
    ASSERT_EQ(laid.size(), c.shown) << c.height;
    for (size_t i = 0; i < laid.size(); ++i) {
      // Every laid row keeps the panel's x and width, and row i sits at 40 + 60 + 46·i.
      EXPECT_TRUE(laid[i].rect == (Rect{920, 100 + 46.f * float(i), 360, 46})) << c.height << " row " << i;
      EXPECT_LE(laid[i].rect.bottom(), panel.bottom());
    }
  }
}

// --- edit history ---

TEST(EditHistory, NeverEditedShowsOnlyNow) {
  Message m;
  m.ts = 1782477600;  // 12:40 UTC
  m.text = "hello";
  // A message with no history yields only its current text, labelled Now with the time in hours
  // and minutes.
  auto entries = edit_history_entries(m);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "Now · 12:40");
  EXPECT_EQ(entries[0].text, "hello");
}

TEST(EditHistory, EarlierVersionsNewestFirst) {
  Message m;
  m.ts = 1782477600 + 5 * 60;
  m.text = "third";
  // The extra 7 seconds on the first version show that labels drop seconds. 12:40 minus nine hours
  // gives 03:40, and the versions are listed newest first after Now.
  m.history = {{1782477600 - 9 * 3600 + 7, "first"}, {1782477600 + 60, "second"}};  // oldest first
  auto entries = edit_history_entries(m);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].label, "Now · 12:45");
  EXPECT_EQ(entries[1].label, "Edited · 12:41");
  EXPECT_EQ(entries[1].text, "second");
  EXPECT_EQ(entries[2].label, "Edited · 03:40");
  EXPECT_EQ(entries[2].text, "first");
}

TEST(EditHistory, PanelIsClampedIntoTheWindow) {
  const Rect window{100, 50, 1280, 800};  // right 1380, bottom 850
  // The panel is 380 wide and keeps an 8 pixel margin, so near the right edge x = 1380 − 380 − 8 =
  // 992, and near the bottom y = 850 − 200 − 8 = 642. When the panel cannot fit, the top and left
  // margins win over the opposite edges.
  struct Case {
    Point anchor;
    float height;
    Rect window;
    Point at;
  } cases[] = {
      {{400, 300}, 200, window, {400, 300}},          // room everywhere: at the anchor
      {{1300, 300}, 200, window, {1380 - 388, 300}},  // near the right edge
      {{400, 800}, 200, window, {400, 850 - 208}},    // near the bottom
      {{0, 0}, 200, window, {108, 58}},               // beyond the top-left corner
      {{1379, 849}, 44, window, {992, 798}},          // the bottom-right corner
      {{400, 300}, 2000, window, {400, 58}},          // taller than the window: top 8 inside
      {{500, 300}, 100, Rect{100, 50, 300, 800}, {108, 300}},  // narrower than the panel: left 8 inside
  };
  for (const auto& c : cases) {
    Rect r = edit_history_rect(c.anchor, c.window, c.height);
    EXPECT_FLOAT_EQ(r.x, c.at.x) << c.anchor.x << "," << c.anchor.y;
    EXPECT_FLOAT_EQ(r.y, c.at.y) << c.anchor.x << "," << c.anchor.y;
    EXPECT_FLOAT_EQ(r.w, 380);
    EXPECT_FLOAT_EQ(r.h, c.height);
  }
}

// --- thread panel head ---

TEST(ThreadHead, BackButtonAtTheLeftOnlyInCompactModeUpToScaleOneAndAQuarter) {
  // Up to scale 1.25 compact mode puts a fixed 66×32 back button at the top left, with the title
  // starting at 92. At 1.5 it keeps the "← Back" label but uses a square button at the top right,
  // and the title moves back near the left edge.
  const Rect panel{0, 0, 700, 700};
  struct Case {
    float s;
    bool compact;
    Rect close;
    const char* label;
    float title_x;
  } cases[] = {
      {1, true, {12, 10, 66, 32}, "← Back", 92},
      {1.25f, true, {12, 10, 66, 32}, "← Back", 92},
      {1.5f, true, {700 - 12 - 52.8f, 12, 52.8f, 52.8f}, "← Back", 19.2f},
      {1, false, {700 - 56, 8, 44, 44}, "✕", 16},
      {1.1f, false, {700 - 12 - 48.4f, 8.8f, 48.4f, 48.4f}, "✕", 17.6f},
  };
  // The vertical positions of the title, subtitle and separator scale linearly with s in every
  // case, whatever the mode.
  for (const auto& c : cases) {
    ThreadHead h = thread_head(panel, c.s, c.compact);
    EXPECT_EQ(h.close_label, c.label) << c.s;
    EXPECT_NEAR(h.close.x, c.close.x, 1e-3) << c.s;
    EXPECT_NEAR(h.close.y, c.close.y, 1e-3) << c.s;
    EXPECT_NEAR(h.close.w, c.close.w, 1e-3) << c.s;
    EXPECT_NEAR(h.close.h, c.close.h, 1e-3) << c.s;
    EXPECT_NEAR(h.title.x, c.title_x, 1e-3) << c.s;
    EXPECT_NEAR(h.title.y, 12 * c.s, 1e-3) << c.s;
    EXPECT_NEAR(h.subtitle.y, 31 * c.s, 1e-3) << c.s;
    EXPECT_NEAR(h.separator_y, 52 * c.s, 1e-3) << c.s;
    EXPECT_LT(h.title.x, h.text_right);
  }
}

TEST(ThreadHead, ReplyCountNoun) {
  // Only a count of exactly one takes the singular noun.
  EXPECT_EQ(reply_count_text(0), "0 replies");
  EXPECT_EQ(reply_count_text(1), "1 reply");
  EXPECT_EQ(reply_count_text(2), "2 replies");
}

// --- context menus ---

TEST(ContextMenus, ItemsInDisplayOrderWithTheirCodes) {
  // Item mirrors the menu item's code, label and destructive flag, and its defaulted equality lets
  // whole lists be compared at once.
  struct Item {
    int code;
    std::string label;
    bool destructive;
    bool operator==(const Item&) const = default;
  };
  // Codes are shared across menus, with 0 for Rename and 1 for Delete, and they do not follow
  // display order. Only the delete entries are marked destructive.
  struct Case {
    MenuKind kind;
    std::vector<Item> items;
  } cases[] = {
      {MenuKind::Channel,
       {{1, "Delete", true}, {8, "Archive / unarchive", false}, {0, "Rename", false}, {2, "Move up", false},
        {3, "Move down", false}}},
      {MenuKind::Category,
       {{4, "New text channel", false}, {5, "New voice channel", false}, {0, "Rename", false},
        {7, "Collapse / expand", false}, {1, "Delete", true}}},
      {MenuKind::Message, {{9, "Edit message", false}, {10, "Pin / unpin", false}, {11, "Delete message", true}}},
      {MenuKind::Workspace, {{6, "New category", false}}},
  };
  for (const auto& c : cases) {
    kivo_ui::ContextMenu menu;
    fill_context_menu(menu, c.kind);
    std::vector<Item> items;
    for (const auto& i : menu.items()) items.push_back({i.code, i.label, i.destructive});
    EXPECT_EQ(items, c.items) << int(c.kind);
  }
}

}  // namespace
}  // namespace chat
