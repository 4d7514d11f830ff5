/*
 * Checks where the thread, people and edit-history panels put their close and dismiss controls,
 * and that those controls receive clicks. The checks use the hit regions of the last frame:
 * regions are searched from the back for the most recently added one, and `hits.at` gives the
 * region that actually receives a point. Window size selects the layout: 700×700 is compact,
 * 900×700 is compact with a docked sidebar, and the fixture's default of 1280 wide is the wide
 * layout. `open_demo_thread` forces a thread and the right flap open before a frame is run.
 */
#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "views/thread_panel.h"

namespace chat {
namespace {

using kivo_ui::Rect;
using testing::AppFixture;

// Returns the last region holding control `T`, i.e. the one added latest, or null when none was
// drawn.
template <typename T>
const HitRegion* last_hit(const ChatState& st) {
  const auto& regions = st.hits.regions;
  for (auto it = regions.rbegin(); it != regions.rend(); ++it)
    if (std::holds_alternative<T>(it->control)) return &*it;
  return nullptr;
}

// True only when the region that receives point `p` holds `T`, so a control covered by another
// region fails.
template <typename T>
bool topmost_is(const ChatState& st, kivo_ui::Point p) {
  const HitRegion* h = st.hits.at(p);
  return h && std::holds_alternative<T>(h->control);
}

// Opens the demonstration thread of "c_crit" with the right flap open, as the thread scenarios do.
void open_demo_thread(AppFixture& f) {
  f.st().view.open_thread = "m_concept";
  f.st().view.right_flap.override_state = FlapOverride::Open;
  // Sets the flap value to fully open as well as its override, so the frame lays out the panel
  // completely shown.
  f.st().view.right_flap.v = 1;
  f.run_frame();
}

TEST(ThreadPanelApp, CompactAtScaleOneFillsTheWindowWithABackButton) {
  AppFixture f({700, 700});
  open_demo_thread(f);
  EXPECT_TRUE(f.st().view.modes.compact);
  EXPECT_TRUE(f.st().view.regions.right_panel == (Rect{0, 0, 700, 700}));
  // At this size the close label reads "← Back" rather than a square icon.
  EXPECT_EQ(thread_head(f.st().view.regions.right_panel, 1, true).close_label, "← Back");

  const HitRegion* close = last_hit<control::CloseThread>(f.st());
  ASSERT_NE(close, nullptr);
  // The back button sits 12 from the panel's left edge and 10 from its top, with a size of 66×32.
  EXPECT_TRUE(close->rect == (Rect{12, 10, 66, 32}));
  ASSERT_TRUE(topmost_is<control::CloseThread>(f.st(), close->rect.center()));
  // The composer's own region lies inside the panel, 12 pixels in from its sides and bottom.
  const HitRegion* composer = last_hit<control::FocusThread>(f.st());
  ASSERT_NE(composer, nullptr);
  EXPECT_FLOAT_EQ(composer->rect.x, 12);
  EXPECT_FLOAT_EQ(composer->rect.right(), 688);
  // An inset of 12 on a 700-wide, 700-tall panel puts the right and bottom edges at 688.
  EXPECT_FLOAT_EQ(composer->rect.bottom(), 688);

  f.click(close->rect.center());
  EXPECT_FALSE(f.st().view.open_thread.has_value());
  // Once the thread is closed, no close control is drawn at all.
  EXPECT_EQ(last_hit<control::CloseThread>(f.st()), nullptr);
}

TEST(ThreadPanelApp, CompactBesideADockedSidebarKeepsTheBackButtonReachable) {
  AppFixture f({900, 700});  // compact, not narrow: the sidebar stays docked over the thread's left part
  open_demo_thread(f);
  ASSERT_TRUE(f.st().view.regions.sidebar_docked);
  const HitRegion* close = last_hit<control::CloseThread>(f.st());
  ASSERT_NE(close, nullptr);
  // The back button is shifted right by 316 because the docked sidebar covers the panel's left
  // part, and it must still be topmost there.
  EXPECT_TRUE(close->rect == (Rect{316 + 12, 10, 66, 32}));
  EXPECT_TRUE(topmost_is<control::CloseThread>(f.st(), close->rect.center()));
}

TEST(ThreadPanelApp, WideThreadClosesWithASquareButton) {
  AppFixture f;
  open_demo_thread(f);
  const HitRegion* close = last_hit<control::CloseThread>(f.st());
  ASSERT_NE(close, nullptr);
  // In the wide layout the close button is a 44 square whose left edge is 56 in from the window's
  // right edge (x = 1224), 8 from the top.
  EXPECT_TRUE(close->rect == (Rect{1280 - 56, 8, 44, 44}));
  f.click(close->rect.center());
  EXPECT_FALSE(f.st().view.open_thread.has_value());
}

TEST(PeoplePanelApp, OpensFromThePillAndClosesWithItsOwnButton) {
  AppFixture f;
  f.st().view.open_thread.reset();
  f.run_frame();
  // The thread is closed first, so the right flap is the people panel and the pill toggles it.
  auto pill = f.centre_of(control::ToggleRightFlap{});
  ASSERT_TRUE(pill);
  f.click(*pill);
  ASSERT_TRUE(f.st().view.regions.right_shown);
  // The panel's own close button is the last `ToggleRightFlap` region, drawn after the pill.
  const HitRegion* close = last_hit<control::ToggleRightFlap>(f.st());
  ASSERT_NE(close, nullptr);
  // The button is 28 square, and its right edge (1240 + 28 = 1268) is 12 in from the 1280-wide
  // window's edge.
  EXPECT_TRUE(close->rect == (Rect{1240, 12, 28, 28}));
  f.click(close->rect.center());
  EXPECT_FALSE(f.st().view.regions.right_shown);
}

TEST(EditHistoryApp, OpensAtItsLinkOverADismissLayerAndTakesNoClicks) {
  AppFixture f;
  // Relies on the demo content containing at least one edited message, so an edit-history link
  // exists.
  const HitRegion* link = last_hit<control::EditHistory>(f.st());
  ASSERT_NE(link, nullptr) << "the demonstration content has an edited message";
  const std::string msg = std::get<control::EditHistory>(link->control).msg;
  f.click(link->rect.center());
  ASSERT_TRUE(f.st().view.history.has_value());
  EXPECT_EQ(f.st().view.history->msg, msg);

  // Nothing of the panel is clickable: the dismiss layer under it is the topmost region.
  const auto& regions = f.st().hits.regions;
  ASSERT_FALSE(regions.empty());
  // The dismiss layer is the last region added and spans the whole window bounds, so it takes
  // every click, including those over the panel.
  EXPECT_TRUE(std::holds_alternative<control::Dismiss>(regions.back().control));
  EXPECT_TRUE(regions.back().rect == f.st().view.regions.bounds);
  // A point 20 pixels right of and below the panel's anchor falls inside the panel; the click
  // still reaches the dismiss layer and closes the history.
  kivo_ui::Point inside{f.st().view.history->anchor.x + 20, f.st().view.history->anchor.y + 20};
  EXPECT_TRUE(topmost_is<control::Dismiss>(f.st(), inside));
  f.click(inside);
  EXPECT_FALSE(f.st().view.history.has_value());
}

}  // namespace
}  // namespace chat
