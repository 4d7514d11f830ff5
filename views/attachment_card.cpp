#include "views/attachment_card.h"

namespace chat {

float attachment_card_height(ViewCtx&, const Attachment&, float) { return 0; }
void draw_attachment_card(ViewCtx&, const Attachment&, kivo_ui::Point, float) {}

}  // namespace chat
