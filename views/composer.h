// The composers: the main composer under the message list and the thread composer in the thread
// panel (a rounded frame with the text field, the attach, emoji and send buttons), the read-only
// strip drawn in their place when the user may not write, and the edit card of a message being edited.
#pragma once

#include "views/view_context.h"

namespace chat {

// The main composer in the composer region of the window, or the read-only strip.
void draw_composer(ViewCtx& vc);

// The thread composer's rectangle inside `panel`: 12 in from the sides, 12 above the bottom.
kivo_ui::Rect thread_composer_rect(ViewCtx& vc, kivo_ui::Rect panel);
// The thread composer (or the read-only strip) at `thread_composer_rect`.
void draw_thread_composer(ViewCtx& vc, kivo_ui::Rect panel);

// The edit card of the message being edited: the frame around the edit field from text_x − 8 to
// text_x + wrap + 8, starting at `text_top` and `edit_text_height` + 16 high, then the hint line
// and the Save and Cancel buttons 2 pixels below it (the editor band of the row).
void draw_edit_card(ViewCtx& vc, float text_x, float text_top, float wrap, float edit_text_height);
// The edit field's text height at 15 px wrapped to `wrap`, at least 19.
float edit_text_height(ViewCtx& vc, float wrap);

}  // namespace chat
