#include "views/composer.h"

namespace chat {

void draw_composer(ViewCtx&) {}

kivo_ui::Rect thread_composer_rect(ViewCtx&, kivo_ui::Rect panel) {
  return {panel.x + 12, panel.bottom() - 12 - 76, panel.w - 24, 76};
}
void draw_thread_composer(ViewCtx&, kivo_ui::Rect) {}

void draw_edit_card(ViewCtx&, float, float, float, float) {}
float edit_text_height(ViewCtx&, float) { return 19; }

}  // namespace chat
