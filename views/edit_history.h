// The edit-history panel of a message: its current text and its earlier texts, newest first, in a
// popover near the point it was opened at. It lies over a dismiss layer and takes no clicks itself.
#pragma once

#include <string>
#include <vector>

#include "views/view_context.h"

namespace chat {

struct HistoryEntry {
  std::string label;  // "Now · 12:40" or "Edited · 12:31"
  std::string text;
};

// The current text first, then the earlier versions from the newest back.
std::vector<HistoryEntry> edit_history_entries(const Message& message);

inline constexpr float kHistoryWidth = 380;
inline constexpr float kHistoryWrap = 352;

// The panel at the anchor, kept 8 pixels inside the window; a window too small for it keeps the
// panel's top-left corner inside.
kivo_ui::Rect edit_history_rect(kivo_ui::Point anchor, kivo_ui::Rect window, float height);

void draw_edit_history(ViewCtx& vc);

}  // namespace chat
