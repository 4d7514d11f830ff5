// The attachment panel above the main composer: the files offered for import with thumbnails, the
// status text, and its loading and empty lines.
#pragma once

#include <cstddef>

#include "views/view_context.h"

namespace chat {

// The panel's rectangle for a window, the main composer's rectangle, the scale and the number of
// candidates: at most 6, 4 or 2 rows by scale, 10 pixels above the composer, below the window's top.
kivo_ui::Rect attachment_panel_rect(kivo_ui::Rect window, kivo_ui::Rect composer, float scale, size_t candidates);

void draw_attachment_panel(ViewCtx& vc);

}  // namespace chat
