/*
 * Checks the call's geometry and text helpers: the participant grid, the stage with its filmstrip,
 * the bottom bar of buttons, and the labels and badges. Expected rectangles are worked out by hand
 * from the constants each test states, such as gaps clamped to 6 through 16 and strip heights kept
 * within limits. Every rectangle is compared field by field within 0.01, and areas too thin to
 * hold tiles give no tiles.
 */
#include <gtest/gtest.h>

#include "call/call_layout.h"

namespace chat {
namespace {

using kivo_ui::Rect;

// The 0.01 tolerance absorbs float rounding from divisions such as 968 / 3.
void expect_rect(const Rect& r, Rect want, const char* what) {
  EXPECT_NEAR(r.x, want.x, 0.01) << what;
  EXPECT_NEAR(r.y, want.y, 0.01) << what;
  EXPECT_NEAR(r.w, want.w, 0.01) << what;
  EXPECT_NEAR(r.h, want.h, 0.01) << what;
}

TEST(CallGrid, OneParticipantFillsTheArea) {
  auto tiles = grid_layout({10, 20, 1000, 600}, 1);
  ASSERT_EQ(tiles.size(), 1u);
  expect_rect(tiles[0], {10, 20, 1000, 600}, "single tile");
  // A count of zero still gets one slot.
  EXPECT_EQ(grid_layout({0, 0, 1000, 600}, 0).size(), 1u);  // at least one slot
}

TEST(CallGrid, FiveParticipantsTakeThreeColumnsWithTheShortRowCentred) {
  // gap 16; three columns score 322.67 against 279.6 for two and 228.2 for four.
  auto tiles = grid_layout({0, 0, 1000, 600}, 5);
  ASSERT_EQ(tiles.size(), 5u);
  // Three columns leave 1000 − 2 × 16 = 968 for tiles, 322.67 each; two rows leave 600 − 16 = 584,
  // 292 each.
  float w = (1000 - 32) / 3.f, h = (600 - 16) / 2.f;
  expect_rect(tiles[0], {0, 0, w, h}, "first");
  expect_rect(tiles[2], {2 * (w + 16), 0, w, h}, "end of the first row");
  // The short row of two spans 2w + 16 = 661.33, so it starts at (1000 − 661.33) / 2 = 169.33.
  float start = (1000 - (2 * w + 16)) / 2;
  expect_rect(tiles[3], {start, h + 16, w, h}, "short row, first");
  expect_rect(tiles[4], {start + w + 16, h + 16, w, h}, "short row, second");
}

TEST(CallGrid, AspectLimitsPickRowsOrColumns) {
  // Very wide: stacking two 2000-wide strips is punished by the 2.4 limit, so they sit side by side.
  auto wide = grid_layout({0, 0, 2000, 200}, 2);
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_FLOAT_EQ(wide[0].y, wide[1].y);
  // Side by side, 2000 − 10 = 1990 is split into two tiles of 995.
  EXPECT_NEAR(wide[0].w, 995, 0.01);  // gap 10
  // Very tall: side-by-side slivers are punished by the 0.85 limit, so they stack.
  auto tall = grid_layout({0, 0, 200, 2000}, 2);
  ASSERT_EQ(tall.size(), 2u);
  EXPECT_FLOAT_EQ(tall[0].x, tall[1].x);
  // Stacked, the second tile starts at 995 + 10 = 1005.
  EXPECT_NEAR(tall[1].y, 1005, 0.01);
  // Gaps are clamped to [6, 16].
  auto small = grid_layout({0, 0, 100, 60}, 2);
  // In this small area the gap between the two tiles is the lower clamp, 6.
  EXPECT_NEAR(small[1].x - small[0].right(), 6, 0.01);
}

TEST(CallGrid, DegenerateAreasHaveNoTiles) {
  EXPECT_TRUE(grid_layout({0, 0, 1, 600}, 3).empty());
  EXPECT_TRUE(grid_layout({0, 0, 600, 1}, 3).empty());
  EXPECT_TRUE(stage_layout({0, 0, 1, 600}, 3).tiles.empty());
}

TEST(CallStage, StripHeightFollowsTheAreaWithinItsLimits) {
  struct Case {
    float height, strip;
  };
  // For each area height, the strip's height must match; the stage ends 14 above the strip's top.
  for (Case c : {Case{500, 120}, Case{2000, 190}, Case{300, 88}, Case{200, 80}}) {
    StageLayout s = stage_layout({0, 0, 1000, c.height}, 1);
    EXPECT_NEAR(c.height - s.strip_top, c.strip, 0.01) << c.height;
    EXPECT_NEAR(s.stage.bottom(), c.height - c.strip - 14, 0.01) << c.height;
  }
}

TEST(CallStage, FilmstripTilesAreCappedAndCentred) {
  StageLayout s = stage_layout({0, 0, 1000, 500}, 3);
  ASSERT_EQ(s.tiles.size(), 3u);
  // Tile width min((1000 − 24) / 3, 1.5 × 120) = 180; the row is centred.
  expect_rect(s.tiles[0], {218, 380, 180, 120}, "first");
  expect_rect(s.tiles[2], {218 + 2 * 192, 380, 180, 120}, "last");
  // Many tiles shrink to share the width.
  StageLayout many = stage_layout({0, 0, 400, 500}, 8);
  // Eight tiles leave seven gaps of 12, 84 in all, so each is 316 / 8 = 39.5 wide and the row
  // starts at x 0.
  EXPECT_NEAR(many.tiles[0].w, (400 - 84) / 8.f, 0.01);
  EXPECT_NEAR(many.tiles[0].x, 0, 0.01);
}

TEST(CallBar, NarrowBarsLeaveOutTheSizeButton) {
  using B = CallBarButton;
  auto buttons = [](float width) {
    std::vector<B> out;
    for (const auto& slot : call_bar_layout({0, 0, width, 200}, 8)) out.push_back(slot.button);
    return out;
  };
  // Below 300 wide the Size button is left out.
  EXPECT_EQ(buttons(299), (std::vector<B>{B::Microphone, B::Audio, B::Leave}));
  EXPECT_EQ(buttons(300), (std::vector<B>{B::Microphone, B::Audio, B::Size, B::Leave}));

  auto slots = call_bar_layout({100, 50, 400, 300}, 8);
  // Insets of 12 put the first slot at 100 + 12 = 112 and the last edge at 488; width 400 less 24
  // of inset and three gaps of 8 gives 352 / 4 = 88. The bar sits 34 above the area's bottom, 28
  // high.
  EXPECT_NEAR(slots[0].rect.x, 112, 0.01);
  EXPECT_NEAR(slots[0].rect.w, (400 - 24 - 24) / 4.f, 0.01);
  EXPECT_NEAR(slots[3].rect.right(), 488, 0.01);
  EXPECT_NEAR(slots[0].rect.y, 350 - 34, 0.01);
  EXPECT_NEAR(slots[0].rect.h, 28, 0.01);
  // Even a 40-wide area keeps buttons 24 wide.
  EXPECT_NEAR(call_bar_layout({0, 0, 40, 100}, 8)[0].rect.w, 24, 0.01);  // never below 24
}

TEST(CallBar, LabelsFollowTheState) {
  EXPECT_STREQ(call_bar_look(CallBarButton::Microphone, false, false).label, "Mute");
  auto muted = call_bar_look(CallBarButton::Microphone, true, false);
  EXPECT_STREQ(muted.label, "Unmute");
  EXPECT_STREQ(muted.icon, "🔇");
  EXPECT_TRUE(muted.active);
  EXPECT_STREQ(call_bar_look(CallBarButton::Audio, true, true).label, "Undeafen");
  EXPECT_TRUE(call_bar_look(CallBarButton::Leave, false, false).danger);
}

TEST(CallTexts, SummarySwitchesToHostRelayAtFour) {
  EXPECT_EQ(participant_summary(3, false), "▸ 3 in call · peer-to-peer");
  EXPECT_EQ(participant_summary(4, true), "▾ 4 in call · host relay");
  EXPECT_EQ(participant_summary(12, true), "▾ 12 in call · host relay");
  // Host relay starts at 4; at 13 the collapsed arrow shows even when expanded is passed.
  EXPECT_EQ(participant_summary(13, true), "▸ 13 in call · host relay");
}

TEST(CallTexts, SubtitlesLabelsAndBadges) {
  EXPECT_EQ(call_subtitle(3, std::nullopt, false), "3 in the call");
  EXPECT_EQ(call_subtitle(3, "You", true), "3 in the call · You are sharing a screen");
  EXPECT_EQ(call_subtitle(2, "Lena Park", false), "2 in the call · Lena Park is sharing a screen");
  EXPECT_EQ(stage_label("Lena", false), "Live · Lena's screen");
  // Your own share reads "Your screen" instead of adding "'s".
  EXPECT_EQ(stage_label("You", true), "Live · Your screen");
  EXPECT_EQ(name_badge("You", true), "🔇  You");
  EXPECT_FLOAT_EQ(placeholder_avatar_radius(50, 1), 16);
  EXPECT_FLOAT_EQ(placeholder_avatar_radius(100, 1), 22);
  EXPECT_FLOAT_EQ(placeholder_avatar_radius(400, 2), 88);
}

}  // namespace
}  // namespace chat
