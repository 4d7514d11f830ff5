// The composer frames, the edit card and the emoji picker's placement, drawn on a plain canvas.
#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/views/drawn_view.h"
#include "views/composer.h"
#include "views/emoji_picker.h"
#include "views/view_helpers.h"

namespace chat {
namespace {

using kivo_ui::Point;
using kivo_ui::Rect;

// The cases show a 320-wide panel kept at least 8 from each window edge. At width 600, x clamps to
// 600 − 8 − 320 = 272, and a negative anchor becomes (8, 8). In the first case the bottom margin
// gives 800 − 8 − 617.714 = 174.286, and the offset window gives 100 + 8 and 50 + 8.
TEST(EmojiPickerRect, KeptInsideTheWindow) {
  struct Case {
    Rect window;
    Point anchor;
    Point expected;
  } cases[] = {
      {{0, 0, 1280, 800}, {500, 300}, {500, 174.28571f}},  // low anchors rise until the panel fits
      {{0, 0, 600, 800}, {363, 50}, {272, 50}},           // near the right edge
      {{0, 0, 1280, 800}, {-40, -40}, {8, 8}},
      {{100, 50, 1280, 500}, {90, 40}, {108, 58}},        // a window shorter than the panel: its top wins
      {{0, 0, 300, 800}, {200, 100}, {8, 100}},           // narrower than the panel: its left wins
  };
  for (const auto& c : cases) {
    Rect r = emoji_picker_rect(c.window, c.anchor);
    EXPECT_NEAR(r.x, c.expected.x, 1e-3) << c.window.w << " " << c.anchor.x;
    EXPECT_NEAR(r.y, c.expected.y, 1e-3) << c.window.h << " " << c.anchor.y;
    EXPECT_FLOAT_EQ(r.w, 320);
    EXPECT_NEAR(r.h, 617.7142857, 1e-3);
  }
}

class DrawnComposer : public testing::DrawnView {
protected:
  // The canvas is 900 × 700 with a 700 × 76 composer frame at (100, 600). Ann is an agent with
  // colour index 3, which the mention test checks.
  void SetUp() override {
    open_canvas(900, 700);
    Person ann{"u_ann", "Ann Agent"}, bo{"u_bo", "Bo"};
    ann.agent = true;
    ann.color_idx = 3;
    st.model.workspace_people = {ann, bo};
    st.view.regions.bounds = {0, 0, 900, 700};
    st.view.regions.composer = {100, 600, 700, 76};
  }
};

TEST_F(DrawnComposer, ButtonsOnTheCentreLine) {
  auto v = vc();
  draw_composer(v);
  const Rect frame = st.view.regions.composer;
  const float mid = frame.center().y, ph = theme.pill_height;
  // Each control records exactly one hit region, found by its control type.
  ASSERT_EQ(hits<control::FocusMain>().size(), 1u);
  EXPECT_EQ(hits<control::FocusMain>()[0]->rect, frame);
  ASSERT_EQ(hits<control::Attach>().size(), 1u);
  // Attach sits a hairline in from the left, send is 44 wide a hairline in from the right, and
  // emoji sits one chip padding left of send. All of them are centred on the frame's middle line.
  EXPECT_EQ(hits<control::Attach>()[0]->rect, (Rect{frame.x + theme.hairline, mid - ph / 2, ph, ph}));
  ASSERT_EQ(hits<control::Send>().size(), 1u);
  Rect send = hits<control::Send>()[0]->rect;
  EXPECT_EQ(send, (Rect{frame.right() - theme.hairline - 44, mid - ph / 2, 44, ph}));
  ASSERT_EQ(hits<control::ComposerEmoji>().size(), 1u);
  const HitRegion* emoji = hits<control::ComposerEmoji>()[0];
  EXPECT_EQ(emoji->rect, (Rect{send.x - theme.chip_padding - ph, mid - ph / 2, ph, ph}));
  // The emoji control carries its picker anchor, 140 left of the button and 8 above the frame.
  EXPECT_EQ(std::get<control::ComposerEmoji>(emoji->control).anchor, (Point{emoji->rect.x - 140, frame.y - 8}));
  // The text field lies between the attach and emoji buttons, one line high when empty.
  Rect field = st.fields.main.rect();
  EXPECT_FLOAT_EQ(field.x, frame.x + theme.hairline + ph - theme.small_gap);
  EXPECT_FLOAT_EQ(field.right(), emoji->rect.x - theme.chip_padding);
  EXPECT_NEAR(field.center().y, mid, 0.01);
  EXPECT_LT(field.h, frame.h - 2 * theme.small_gap);
}

TEST_F(DrawnComposer, ThreadComposerHasNoAttachButtonAndGrowsWithItsText) {
  Rect panel{540, 0, 360, 700};
  auto v = vc();
  Rect empty = thread_composer_rect(v, panel);
  // The empty thread composer is inset 12 from the panel's sides and bottom: x is 540 + 12, width
  // is 360 − 24, and the top is 700 − 12 − 76.
  EXPECT_EQ(empty, (Rect{552, 700 - 12 - 76, 336, 76}));
  st.fields.thread.set_text("a\nb\nc\nd");
  // Four lines grow the composer upward while its bottom stays at 688; forty newlines reach the
  // height cap of 200.
  Rect taller = thread_composer_rect(v, panel);
  EXPECT_GT(taller.h, 76);
  EXPECT_FLOAT_EQ(taller.bottom(), 688);
  st.fields.thread.set_text(std::string(40, '\n'));
  EXPECT_FLOAT_EQ(thread_composer_rect(v, panel).h, 200);
  draw_thread_composer(v, panel);
  EXPECT_EQ(hits<control::FocusThread>().size(), 1u);
  // The thread composer records a send button but no attach button.
  EXPECT_EQ(hits<control::Attach>().size(), 0u);
  EXPECT_EQ(hits<control::Send>().size(), 1u);
}

TEST_F(DrawnComposer, MentionCompletionOffersTheWorkspacePeopleWithAgentsMarked) {
  st.fields.main.set_focused(true);
  // The trailing "@" opens completion over both workspace people.
  st.fields.main.set_text("hi @");
  auto v = vc();
  draw_composer(v);
  auto matches = st.fields.main.mention_matches();
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0]->name, "Ann Agent");
  EXPECT_TRUE(matches[0]->is_agent);
  // Ann's colour comes from color_for_index with her index 3.
  EXPECT_EQ(matches[0]->color, color_for_index(theme, 3));
  EXPECT_FALSE(matches[1]->is_agent);
  // Without writing the strip replaces the composer and the completion closes.
  st.permissions = kivo_ui::permissions::PermissionContext::restrictive();
  st.hits.clear();
  draw_composer(v);
  EXPECT_FALSE(st.fields.main.mention_popup_open());
  EXPECT_TRUE(st.hits.regions.empty());
}

TEST_F(DrawnComposer, EditCardAroundTheTextColumnWithItsButtonsBelow) {
  st.fields.edit.set_text("");
  auto v = vc();
  // An empty edit text at width 400 measures 19, one line.
  EXPECT_FLOAT_EQ(edit_text_height(v, 400), 19);
  st.fields.edit.set_text(std::string(300, 'w'));
  float h = edit_text_height(v, 400);
  EXPECT_GT(h, 19);
  // The card extends 8 past the text column on each side and 16 beyond the text height: 120 − 8 =
  // 112 and 120 + 400 + 8 = 528.
  draw_edit_card(v, 120, 200, 400, h);
  ASSERT_EQ(hits<control::FocusEdit>().size(), 1u);
  Rect card = hits<control::FocusEdit>()[0]->rect;
  EXPECT_EQ(card, Rect::from_edges(112, 200, 528, 200 + h + 16));
  // The edit field takes the card's rect as its own.
  EXPECT_EQ(st.fields.edit.rect(), card);
  ASSERT_EQ(hits<control::EditSave>().size(), 1u);
  // Save (56 wide) aligns with the card's right edge and cancel (62 wide) sits 8 to its left, both
  // 2 below the card.
  EXPECT_EQ(hits<control::EditSave>()[0]->rect, (Rect{528 - 56, card.bottom() + 2, 56, 24}));
  ASSERT_EQ(hits<control::EditCancel>().size(), 1u);
  EXPECT_EQ(hits<control::EditCancel>()[0]->rect, (Rect{528 - 56 - 8 - 62, card.bottom() + 2, 62, 24}));
}

}  // namespace
}  // namespace chat
