// The call view's geometry and texts: the tile grid, the screen stage with its filmstrip, the
// control bar and its narrow rule, the participant summary, the header subtitle and the labels.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runtime/ui/geometry.h"

namespace chat {

// Tiles in rows of the best-scoring column count, short last rows centred; none for a rectangle
// of width or height at most 1. n is at least 1.
std::vector<kivo_ui::Rect> grid_layout(kivo_ui::Rect area, size_t n);

struct StageLayout {
  kivo_ui::Rect stage;
  float strip_top = 0;               // the filmstrip runs from here to the area's bottom
  std::vector<kivo_ui::Rect> tiles;  // one row, centred
};
// A shared screen on top, a filmstrip of n tiles (n at least 1) below.
StageLayout stage_layout(kivo_ui::Rect area, size_t n);

enum class CallBarButton { Microphone, Audio, Size, Leave };
struct CallBarSlot {
  CallBarButton button;
  kivo_ui::Rect rect;
};
inline constexpr float kCallBarBottom = 34;      // bar top above the surface's bottom
inline constexpr float kCallBarButtonHeight = 28;
inline constexpr float kCallBarNarrow = 300;     // below this the size button is left out
// The bar's buttons in their order, sharing the bar width; `spacing` is the theme's gap.
std::vector<CallBarSlot> call_bar_layout(kivo_ui::Rect surface, float spacing);

struct CallBarLook {
  const char* label;
  const char* icon;
  bool active;  // drawn in the active style
  bool danger;
};
CallBarLook call_bar_look(CallBarButton button, bool muted, bool deafened);

// "▾ 3 in call · peer-to-peer": the arrow opens below 13 participants, "host relay" from 4.
std::string participant_summary(size_t count, bool open);
// "3 in the call", or "3 in the call · You are sharing a screen".
std::string call_subtitle(size_t count, const std::optional<std::string>& sharer_name, bool local_sharer);
// "Live · Your screen" or "Live · Lena's screen".
std::string stage_label(const std::string& sharer_name, bool local_sharer);
// "🎤  Lena" or "🔇  You".
std::string name_badge(const std::string& name, bool muted);
// The avatar radius of a tile placeholder: 0.22 × tile height within [16·s, 46·s].
float placeholder_avatar_radius(float tile_height, float scale);

}  // namespace chat
