/*
 * Draws the narrow left rail: a background fill, an inbox button with an unread badge, a hairline
 * rule, and one tile for the context workspace. draw_rail places the button from the rail's left
 * edge and the window top, then inbox_button and context_tile each draw their shape and record a
 * hit region. The view's inbox flag swaps the emphasis: in inbox mode the button is a filled
 * primary tile and the workspace tile a plain circle, otherwise the button is a circle and the
 * tile shows the workspace colour with a marker bar.
 */
#include "views/rail.h"

#include "runtime/ui/color.h"
#include "views/sidebar_layout.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

constexpr float kButton = 48;       // inbox button and workspace tile
constexpr float kButtonCentre = 34; // from the rail's left edge
constexpr float kButtonTop = 16;    // below the window top
constexpr float kTileOffset = 66;   // tile top below the inbox button's top
constexpr float kTileRadius = 16;

void inbox_button(ViewCtx& vc, kivo_ui::Rect button, bool inbox) {
  const auto& t = vc.theme;
  if (inbox) {
    vc.canvas.fill_rounded_rect(button, kTileRadius, t.primary);
    vc.canvas.text_centered("✉", button, 20, kivo_ui::Colors::white());
  } else {
    vc.canvas.fill_circle(button.center(), kButton / 2, t.field_bg);
    vc.canvas.text_centered("✉", button, 20, t.muted_text);
  }
  vc.hit(button, control::Inbox{});

  // The total runs over every channel in the model, not only the context workspace's; an empty
  // text means zero unread, so nothing more is drawn.
  std::string badge = unread_badge_text(total_unread(vc.state.model.channels));
  if (badge.empty()) return;
  // The badge straddles the button's top-right corner and is 21 by 21, so the 10.5 radius makes it
  // round.
  kivo_ui::Rect b = kivo_ui::Rect::from_edges(button.right() - 16, button.y - 4, button.right() + 5, button.y + 17);
  vc.canvas.fill_rounded_rect(b, 10.5f, t.alert);
  vc.canvas.text_centered(badge, b, 9, kivo_ui::Colors::white(), 2);
}

void context_tile(ViewCtx& vc, kivo_ui::Rect rail, kivo_ui::Rect tile, bool inbox) {
  const Workspace* ws = vc.state.workspace(vc.state.view.context_workspace);
  // With no workspace for the context id, neither the tile nor its hit region exists.
  if (!ws) return;
  const auto& t = vc.theme;
  if (inbox) {
    vc.canvas.fill_circle(tile.center(), kButton / 2, t.field_bg);
  } else {
    vc.canvas.fill_rounded_rect(tile, kTileRadius, color_for_index(t, ws->color_idx));
    // A 4-wide marker bar at the rail's left edge, inset 8 from the tile's top and bottom.
    vc.canvas.fill_rounded_rect({rail.x + 3, tile.y + 8, 4, tile.h - 16}, 2, t.text);
  }
  vc.canvas.text_centered(ws->glyph, tile, 17, inbox ? t.text : kivo_ui::Colors::white(), 3);
  vc.hit(tile, control::CurrentContext{});
}

}  // namespace

void draw_rail(ViewCtx& vc) {
  const kivo_ui::Rect rail = vc.regions().rail;
  const float top = vc.regions().bounds.y;
  const bool inbox = vc.state.view.inbox;
  vc.canvas.fill_rect(rail, vc.theme.rail_bg);

  kivo_ui::Rect button{rail.x + kButtonCentre - kButton / 2, top + kButtonTop, kButton, kButton};
  inbox_button(vc, button, inbox);

  // Centres the rule in the gap between button and tile: the gap is 66 - 48 = 18, so the rule sits
  // 9 below the button.
  float rule_y = button.bottom() + (kTileOffset - kButton) / 2;
  vc.canvas.fill_rect({rail.x + 18, rule_y, rail.w - 36, vc.theme.hairline}, vc.theme.border);

  kivo_ui::Rect tile{button.x, button.y + kTileOffset, kButton, kButton};
  context_tile(vc, rail, tile, inbox);
}

}  // namespace chat
