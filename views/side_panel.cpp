/*
 * Shared pieces of the right-side panels: a background fill with a vertical separator on its left
 * edge, and a rounded toolkit button that also records its control as a hit region.
 */
#include "views/side_panel.h"

#include "runtime/ui/surface.h"

namespace chat {

void draw_side_panel_frame(ViewCtx& vc, kivo_ui::Rect panel) {
  vc.canvas.fill_rect(panel, vc.theme.panel_bg);
  kivo_ui::surface::vertical_separator(vc.canvas, panel.x, panel.y, panel.bottom());
}

void draw_panel_button(ViewCtx& vc, kivo_ui::Rect rect, std::string label, float text_size,
                       kivo_ui::ButtonStyle style, ChatControl control) {
  kivo_ui::Button button;
  button.label = std::move(label);
  button.style = style;
  button.rect = rect;
  button.radius = 8;
  button.text_size = text_size;
  // Hover is read from the pointer stored in view state at draw time; no separate hover state is
  // kept.
  button.hovered = rect.contains(vc.state.view.pointer);
  button.draw(vc.canvas);
  vc.hit(rect, std::move(control));
}

}  // namespace chat
