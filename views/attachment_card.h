// Attachment cards inside a message: an image painted from the image store, a video with a play
// disc, or a file tile; each with its caption, the loading and unavailable states and the
// permission lock.
#pragma once

#include "model/chat_records.h"
#include "views/view_context.h"

namespace chat {

// The card's height for a wrap width `wrap` (the caption included).
float attachment_card_height(ViewCtx& vc, const Attachment& attachment, float wrap);
// Draws the card with its top-left corner at `at`; asks the image store for the picture.
void draw_attachment_card(ViewCtx& vc, const Attachment& attachment, kivo_ui::Point at, float wrap);

}  // namespace chat
