/*
 * Places a fixed-size popover near the anchor and clamped inside the window, then lists each entry
 * of kEmojiGroups as a small title over a seven-column grid of square cells. Each glyph box is
 * registered as a hit area carrying its emoji, so a click reports which emoji was chosen. The
 * groups stack downward, and each group's row count sets where the next one starts.
 */
#include "views/emoji_picker.h"

#include <algorithm>

#include "runtime/ui/surface.h"
#include "views/emoji_table.h"

namespace chat {

namespace {

using kivo_ui::Rect;

constexpr float kWidth = 320;
constexpr float kHeight = 617.7142857142857f;  // fixed, whatever the groups need
constexpr float kMargin = 8;                   // kept free between the panel and the window's edges
constexpr int kColumns = 7;
constexpr float kCell = 296.f / kColumns;      // square cells filling 296 pixels
constexpr float kCellGap = 4;                  // between the glyph boxes of neighbouring cells

}  // namespace

Rect emoji_picker_rect(Rect window, kivo_ui::Point anchor) {
  // The max comes after the min, so the left margin wins when the window is too narrow: window x
  // 0, right 300 gives min(anchor, -28) = -28, then max(-28, 8) = 8.
  float x = std::max(std::min(anchor.x, window.right() - kWidth - kMargin), window.x + kMargin);
  float y = std::max(std::min(anchor.y, window.bottom() - kHeight - kMargin), window.y + kMargin);
  return {x, y, kWidth, kHeight};
}

const char* emoji_picker_title(const EmojiPicker& picker) { return picker.reaction_target ? "Add reaction" : "Emoji"; }

void draw_emoji_picker(ViewCtx& vc) {
  const auto& t = vc.theme;
  const EmojiPicker& picker = vc.state.view.emoji;
  Rect panel = emoji_picker_rect(vc.regions().bounds, picker.anchor);
  kivo_ui::surface::popover(vc.canvas, panel, 14);

  vc.canvas.text(emoji_picker_title(picker), {panel.x + 14, panel.y + 12}, 13, t.text);

  float y = panel.y + 36;
  for (const EmojiGroup& group : kEmojiGroups) {
    vc.canvas.text(group.name, {panel.x + 14, y}, 10.5f, t.muted_text);
    float grid_top = y + 16;
    for (size_t i = 0; i < group.emoji.size(); ++i) {
      // Row-major placement, so i = 8 lands in column 1 of row 1; the grid starts 12 in from the
      // panel's left.
      Rect cell{panel.x + 12 + float(i % kColumns) * kCell, grid_top + float(i / kColumns) * kCell, kCell, kCell};
      // Insetting by half the gap on every side leaves 4 pixels between neighbouring glyph boxes,
      // so their hit areas never touch.
      Rect glyph = cell.inset(kCellGap / 2);
      vc.canvas.text_centered(group.emoji[i], glyph, 19, t.text);
      vc.hit(glyph, control::EmojiChoice{std::string(group.emoji[i])});
    }
    // Ceiling division: 12 emoji make 2 rows and 6 make 1, and 6 pixels separate the grid from the
    // next group's title.
    size_t rows = (group.emoji.size() + kColumns - 1) / kColumns;
    y = grid_top + float(rows) * kCell + 6;
  }
}

}  // namespace chat
