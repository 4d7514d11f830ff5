/*
 * Checks the window layout functions and the full window drawing against fixed numbers. The first
 * half calls mode_flags, step_flap, Flap's toggle and compute_regions directly with chosen widths,
 * scales and flap values. The second half wraps a ChatState in a Window helper that redraws the
 * whole window into a small cairo image, on a clock the test advances by hand. Through that helper
 * the tests follow one flap state across frames and resizes, and read back the stored regions, the
 * flaps_moving flag and how many hit regions each control got.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "l10n/catalog.h"
#include "views/chat_window.h"
#include "views/view_context.h"
#include "views/window_layout.h"

namespace chat {
namespace {

// --- modes ---

TEST(ModeFlags, BreakpointsOnTheLogicalWidth) {
  // The breakpoints apply to the width divided by the scale: below 1040 logical pixels is compact,
  // and below 760 is also narrow. So 2080 at scale 2 is 1040 and stays wide, while 2078 is 1039
  // and turns compact.
  struct Case {
    float width, scale;
    bool narrow, compact;
  } cases[] = {
      {1280, 1, false, false}, {1040, 1, false, false}, {1039, 1, false, true}, {760, 1, false, true},
      {759, 1, true, true},    {1280, 2, true, true},   {2080, 2, false, false}, {2078, 2, false, true},
      {1000, 0.5f, false, true},  // a scale below 1 counts as 1
  };
  for (const auto& c : cases) {
    // The previous flags passed here are empty; they only matter for a width below one, as the
    // next test shows.
    ModeFlags m = mode_flags({0, 0, c.width, 800}, c.scale, {});
    EXPECT_EQ(m.narrow, c.narrow) << c.width << " at " << c.scale;
    EXPECT_EQ(m.compact, c.compact) << c.width << " at " << c.scale;
  }
}

// A width under one pixel returns the previous flags unchanged instead of the narrow, compact
// result the breakpoints would give.
TEST(ModeFlags, AWidthBelowOneKeepsThePreviousFlags) {
  ModeFlags previous{true, true};
  ModeFlags m = mode_flags({0, 0, 0.5f, 800}, 1, previous);
  EXPECT_TRUE(m.narrow);
  EXPECT_TRUE(m.compact);
}

// --- flaps ---

TEST(Flap, FirstEvaluationSnapsToTheShownState) {
  // The left flap is made with true and judged by the narrow flag. Its first step jumps straight
  // to its shown value and reports no movement, so the first frame does not animate.
  Flap left = Flap::make(true);
  EXPECT_FALSE(step_flap(left, /*narrow*/ true, 10));
  EXPECT_EQ(left.v, 0);  // narrow: the sidebar starts closed, without animating
  Flap wide = Flap::make(true);
  EXPECT_FALSE(step_flap(wide, false, 10));
  EXPECT_EQ(wide.v, 1);
}

TEST(Flap, EasesTowardsTheTargetWithTheStepCappedAtATenth) {
  Flap f = Flap::make(false);
  step_flap(f, false, 0);
  f.toggle(false);
  // The step at time 0 snapped the flap closed and the toggle opened it. The 5 s gap is capped at
  // 0.1 s, and the value moves by 1 - exp(-14·dt) of the remaining distance, so from 0 it reaches
  // 1 - exp(-1.4), about 0.753.
  EXPECT_TRUE(step_flap(f, false, 5));  // 5 s later counts as 0.1 s
  EXPECT_NEAR(f.v, 1 - std::exp(-1.4), 1e-9);
  // eased() is 1 - (1 - v)^3, so v = 1 - exp(-1.4) gives 1 - exp(-1.4)^3, about 0.985.
  EXPECT_NEAR(f.eased(), 1 - std::pow(std::exp(-1.4), 3), 1e-9);
  double now = 5;
  int steps = 0;
  while (step_flap(f, false, now += 0.1)) ASSERT_LT(++steps, 100);
  EXPECT_EQ(f.v, 1);  // settles exactly on the target
  EXPECT_TRUE(f.settled);
}

// toggle records Open as an override. The override outlasts steps with the same mode flag, and a
// step with a changed flag puts it back to Automatic, under which a right flap in compact mode is
// hidden.
TEST(Flap, ManualToggleSurvivesWithinAModeAndIsForgottenAcrossABreakpoint) {
  Flap right = Flap::make(false);
  step_flap(right, /*compact*/ false, 0);
  right.toggle(false);
  EXPECT_EQ(right.override_state, FlapOverride::Open);
  step_flap(right, false, 0.1);
  step_flap(right, false, 0.2);
  EXPECT_TRUE(right.shown(false));  // same mode: kept
  // Passing true after false is the breakpoint crossing that clears the override.
  step_flap(right, true, 0.3);
  EXPECT_EQ(right.override_state, FlapOverride::Automatic);
  EXPECT_FALSE(right.shown(true));
  // Toggling sets the opposite of what is shown, whatever the override was.
  right.toggle(true);
  EXPECT_EQ(right.override_state, FlapOverride::Open);
  right.toggle(true);
  EXPECT_EQ(right.override_state, FlapOverride::Closed);
}

// --- regions ---

struct RegionCase {
  const char* name;
  float width;
  bool narrow, compact;
  double left_v, right_v;
  FlapOverride right_override;
  bool thread;
  // The last five fields are the expected left edge of the rail, and the left and right edges of
  // the content column and of the right panel.
  float rail_x, content_left, content_right, panel_left, panel_right;
};

// The rail is 68 wide, rail plus sidebar 316, and the right panel 360. A docked panel narrows the
// content (1280 - 360 = 920). An overlay in compact mode leaves the content full width and slides
// in by 360 times its eased value, so v = 0.5 eases to 0.875 and puts the panel's left edge at
// 1000 - 315 = 685. A hidden panel sits just past the right edge.
TEST(Regions, ColumnsFollowModesAndFlaps) {
  const RegionCase cases[] = {
      {"wide, people hidden", 1280, false, false, 1, 0, FlapOverride::Automatic, false, 0, 316, 1280, 920, 1280},
      {"wide, people docked", 1280, false, false, 1, 1, FlapOverride::Open, false, 0, 316, 920, 920, 1280},
      {"compact, people overlay", 1000, false, true, 1, 1, FlapOverride::Open, false, 0, 316, 1000, 640, 1000},
      {"compact, half open", 1000, false, true, 1, 0.5, FlapOverride::Open, false, 0, 316, 1000, 1000 - 360 * 0.875f,
       1000 - 360 * 0.875f + 360},
      {"compact, thread fills", 1000, false, true, 1, 1, FlapOverride::Open, true, 0, 316, 1000, 0, 1000},
      {"narrow, sidebar closed", 700, true, true, 0, 0, FlapOverride::Automatic, false, -316, 0, 700, 700, 1060},
      {"narrow, sidebar open", 700, true, true, 1, 0, FlapOverride::Automatic, false, 0, 0, 700, 700, 1060},
  };
  for (const auto& c : cases) {
    Flap left = Flap::make(true), right = Flap::make(false);
    left.v = c.left_v;
    // In narrow mode the sidebar's automatic state is closed, so an open sidebar there also gets
    // an Open override.
    if (c.narrow && c.left_v == 1) left.override_state = FlapOverride::Open;
    right.v = c.right_v;
    right.override_state = c.right_override;
    // The trailing 0 is the composer text height, which keeps the composer at its smallest.
    RegionInputs in{{0, 0, c.width, 800}, 1, {c.narrow, c.compact}, &left, &right, c.thread, 0};
    WindowRegions r = compute_regions(in);
    EXPECT_FLOAT_EQ(r.rail.x, c.rail_x) << c.name;
    EXPECT_FLOAT_EQ(r.sidebar.x, c.rail_x + 68) << c.name;
    EXPECT_FLOAT_EQ(r.sidebar.right(), c.rail_x + 316) << c.name;
    EXPECT_FLOAT_EQ(r.content.x, c.content_left) << c.name;
    EXPECT_FLOAT_EQ(r.content.right(), c.content_right) << c.name;
    EXPECT_FLOAT_EQ(r.right_panel.x, c.panel_left) << c.name;
    EXPECT_FLOAT_EQ(r.right_panel.right(), c.panel_right) << c.name;
    // In every mode the header stays 60 high, and the composer is inset 14 from the content's left
    // edge and ends 12 above the bottom, at 788.
    EXPECT_FLOAT_EQ(r.header.h, 60) << c.name;
    EXPECT_FLOAT_EQ(r.composer.x, c.content_left + 14) << c.name;
    EXPECT_FLOAT_EQ(r.composer.bottom(), 788) << c.name;
  }
}

TEST(Regions, ComposerGrowsWithItsTextBetweenItsBounds) {
  struct Case {
    float scale, text, height;
  } cases[] = {{1, 0, 76}, {1, 19, 76}, {1, 40, 97}, {1, 500, 200}, {2, 20, 152}, {2, 60, 174}, {2, 1000, 400}};
  // The height is the text height plus 57 per unit of scale, kept between 76 and 200 per unit. At
  // scale 1, 40 gives 97; at scale 2, 20 gives 134, raised to 152, and 1000 is capped at 400.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(composer_height(c.scale, c.text), c.height) << c.scale << " " << c.text;
  Flap left = Flap::make(true), right = Flap::make(false);
  WindowRegions r = compute_regions({{0, 0, 1280, 800}, 1, {}, &left, &right, false, 40});
  // With 40 of text the composer is 97 high and ends 12 above the bottom; the list runs from under
  // the 60-high header to 6 above the composer.
  EXPECT_FLOAT_EQ(r.composer.y, 800 - 12 - 97);
  EXPECT_FLOAT_EQ(r.list.y, 60);
  EXPECT_FLOAT_EQ(r.list.bottom(), r.composer.y - 6);
}

// --- the window drawn frame by frame on a clock the test controls ---

struct Window {
  ChatState st;
  kivo_ui::i18n::EmbeddedCatalog catalog =
      kivo_ui::i18n::EmbeddedCatalog::parse_lenient(std::string(l10n::kLanguage), l10n::en_us_source());
  // A 64 by 64 image is enough because the tests read only the layout and hit regions that
  // draw_window stores in the state, not pixels.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  // The clock starts at 100 s and moves only through step or settle.
  double now = 100;
  float width = 1280, scale = 1;

  // No thread and no channel are open, so the right flap draws the people panel.
  Window() {
    st.view.open_thread.reset();
    st.view.current_channel.clear();
  }
  ~Window() { cairo_surface_destroy(surface); }

  void frame() {
    // The bounds are written before each draw because draw_window reads them from the regions it
    // then recomputes.
    st.view.regions.bounds = {0, 0, width, 800};
    kivo_ui::Theme theme = kivo_ui::Theme::light(scale);
    cairo_t* cr = cairo_create(surface);
    kivo_ui::Canvas canvas(cr, {width, 800}, theme);
    ViewCtx vc{canvas, kivo_ui::TextRenderer::shared(), theme, st, catalog, now};
    draw_window(vc);
    cairo_destroy(cr);
  }
  void step() {
    now += 0.05;
    frame();
  }
  // Always draws at least one frame, then keeps stepping 0.05 s while a flap moves, and fails
  // after 200 more frames.
  void settle() {
    step();
    for (int i = 0; st.flaps_moving; ++i) {
      ASSERT_LT(i, 200);
      step();
    }
  }
  // Counts hit regions of the latest frame whose control equals c; draw_window clears the hits at
  // the start of each frame.
  size_t count(const ChatControl& c) const {
    size_t n = 0;
    for (const auto& r : st.hits.regions) n += r.control == c;
    return n;
  }
  const WindowRegions& regions() const { return st.view.regions; }
};

TEST(WindowFlaps, WideWindowDocksThePeoplePanelOnlyAfterItIsToggled) {
  Window w;
  w.frame();
  EXPECT_FALSE(w.st.flaps_moving);  // the first frame snaps
  EXPECT_FLOAT_EQ(w.regions().rail.x, 0);
  EXPECT_FLOAT_EQ(w.regions().content.x, 316);
  EXPECT_FLOAT_EQ(w.regions().content.right(), 1280);
  // No ToggleLeftFlap region means the flap button was not drawn.
  EXPECT_EQ(w.count(control::ToggleLeftFlap{}), 0u);  // the sidebar is docked
  EXPECT_EQ(w.count(control::Dismiss{}), 0u);

  // Toggling with the current compact flag opens the people panel; settle then runs the ease until
  // flaps_moving clears.
  w.st.view.right_flap.toggle(w.st.view.modes.compact);
  w.settle();
  EXPECT_FLOAT_EQ(w.regions().content.right(), 920);
  EXPECT_FLOAT_EQ(w.regions().right_panel.x, 920);
  EXPECT_EQ(w.count(control::Dismiss{}), 0u);  // docked: no scrim
}

TEST(WindowFlaps, NarrowingTurnsPanelsIntoOverlaysAndForgetsManualState) {
  Window w;
  w.frame();
  w.st.view.right_flap.toggle(false);
  w.settle();
  ASSERT_TRUE(w.regions().right_shown);

  w.width = 1000;  // compact: the open panel's manual state is cleared
  w.frame();
  EXPECT_TRUE(w.st.view.modes.compact);
  EXPECT_EQ(w.st.view.right_flap.override_state, FlapOverride::Automatic);
  // The reset happens in the frame that changes mode, so right_shown is already false in that same
  // frame.
  EXPECT_FALSE(w.regions().right_shown);
  EXPECT_FLOAT_EQ(w.regions().content.right(), 1000);  // the panel no longer pushes the content
  w.settle();
  EXPECT_EQ(w.count(control::Dismiss{}), 0u);

  // A manual toggle survives a resize within the compact range...
  w.st.view.right_flap.toggle(true);
  w.width = 900;
  w.settle();
  EXPECT_TRUE(w.regions().right_shown);
  EXPECT_FLOAT_EQ(w.regions().right_panel.x, 900 - 360);
  EXPECT_EQ(w.count(control::Dismiss{}), 1u);  // overlay: scrim and dismiss layer
  EXPECT_EQ(w.count(control::ToggleLeftFlap{}), 0u);

  // ...and below 760 the sidebar becomes an overlay that starts closed.
  w.width = 700;
  w.settle();
  EXPECT_TRUE(w.st.view.modes.narrow);
  EXPECT_FALSE(w.regions().left_shown);
  EXPECT_FLOAT_EQ(w.regions().rail.x, -316);
  EXPECT_FLOAT_EQ(w.regions().content.x, 0);
  EXPECT_EQ(w.count(control::ToggleLeftFlap{}), 1u);
}

// At scale 2 the 1280 window is 640 logical pixels, below 760, so it is narrow and the sidebar
// starts closed; the 60-high header becomes 120.
TEST(WindowFlaps, ScaleTwoHalvesTheWidthForTheBreakpoints) {
  Window w;
  w.scale = 2;
  w.frame();
  EXPECT_TRUE(w.st.view.modes.narrow);
  EXPECT_FALSE(w.regions().left_shown);
  EXPECT_FLOAT_EQ(w.regions().header.h, 120);
}

TEST(WindowFlaps, CompactThreadFillsTheWindowAndHidesTheFlapButton) {
  Window w;
  w.width = 1000;
  w.frame();
  // An open thread with an Open override shows the thread panel across the whole 1000 width in
  // compact mode, and the flap button is not drawn.
  w.st.view.open_thread = "m_parent";
  w.st.view.right_flap.override_state = FlapOverride::Open;
  w.settle();
  EXPECT_FLOAT_EQ(w.regions().right_panel.x, 0);
  EXPECT_FLOAT_EQ(w.regions().right_panel.w, 1000);
  EXPECT_EQ(w.count(control::ToggleLeftFlap{}), 0u);
}

TEST(WindowFlaps, AClosingFlapKeepsScrimAndDismissUntilItsEasedValueReachesTheThreshold) {
  Window w;
  w.width = 700;
  w.frame();
  w.st.view.left_flap.toggle(true);
  w.settle();
  ASSERT_EQ(w.count(control::Dismiss{}), 1u);
  EXPECT_FLOAT_EQ(w.regions().rail.x, 0);

  w.st.view.left_flap.toggle(true);  // close
  bool seen_moving_with_scrim = false;
  for (int i = 0; i < 200; ++i) {
    w.step();
    double eased = w.regions().left_eased;
    // In each frame exactly one Dismiss region is expected while the eased value is above 0.001,
    // and none once it has dropped to that value, matching draw_window's threshold.
    EXPECT_EQ(w.count(control::Dismiss{}), eased > 0.001 ? 1u : 0u) << eased;
    seen_moving_with_scrim = seen_moving_with_scrim || (w.st.flaps_moving && w.count(control::Dismiss{}) == 1);
    if (!w.st.flaps_moving) break;
  }
  EXPECT_TRUE(seen_moving_with_scrim);
  EXPECT_FALSE(w.st.flaps_moving);
  EXPECT_EQ(w.count(control::Dismiss{}), 0u);
  EXPECT_FLOAT_EQ(w.regions().rail.x, -316);
}

}  // namespace
}  // namespace chat
