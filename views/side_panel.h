// Pieces shared by the right flap's panels (people and thread): the panel's background with its
// left edge line, and the panel's close button.
#pragma once

#include <string>

#include "runtime/ui/button.h"
#include "views/view_context.h"

namespace chat {

void draw_side_panel_frame(ViewCtx& vc, kivo_ui::Rect panel);  // panel background, edge line on the left

// A toolkit button (radius 8) drawn hovered while the pointer is over it; records `control`.
void draw_panel_button(ViewCtx& vc, kivo_ui::Rect rect, std::string label, float text_size,
                       kivo_ui::ButtonStyle style, ChatControl control);

}  // namespace chat
