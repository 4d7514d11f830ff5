/*
 * Draws the footer strip at the sidebar's bottom: its background and top hairline, then, during a
 * call, the deafen and mute buttons placed inward from the right edge. Each button returns its
 * left edge, which sets how far the name column may reach. The local person's avatar sits at the
 * left, and the name over the status line forms a block vertically centred beside it. The person's
 * look comes from their workspace entry when one exists, falling back field by field to the
 * identity.
 */
#include "views/identity_footer.h"

#include <algorithm>

#include "runtime/ui/avatar.h"
#include "runtime/ui/color.h"
#include "views/sidebar_layout.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

struct LocalLook {
  std::string name, initials;
  uint64_t color_idx = 0;
};

// The local person as the workspace lists them, else as the identity knows them.
LocalLook local_look(const ChatState& st) {
  for (const auto& p : st.model.workspace_people)
    if (st.identity.is_local(p.id))
      return {p.name.empty() ? st.identity.local.name : p.name, p.initials.empty() ? initials_for(p.name) : p.initials,
              p.color_idx};
  // Reached only when no workspace entry is the local person.
  return {st.identity.local.name, st.identity.local.initials, st.identity.local.color_idx};
}

// A square call button at the right; answers its left edge.
float call_button(ViewCtx& vc, float right, float mid, bool on, const char* emoji, ChatControl control) {
  const auto& t = vc.theme;
  // At least 32 wide; the button is square and centred on `mid`.
  float w = std::max(vc.text.measure(emoji, 14) + 2 * t.chip_padding, 32.f);
  kivo_ui::Rect r{right - w, mid - w / 2, w, w};
  // A button that is on is filled with the alert colour.
  vc.canvas.fill_rounded_rect(r, 8, on ? t.alert : t.lift(t.accent, 0.72f));
  vc.canvas.text_centered(emoji, r, 14, t.text);
  vc.hit(r, std::move(control));
  return r.x;
}

}  // namespace

bool identity_footer_shown(const ChatState& state) {
  return state.call.in_call || has_other_people(state.model.workspace_people, state.identity);
}

float identity_footer_height(ViewCtx& vc) {
  // Room for the name line, the status line and two hairlines, but never less than 56.
  return std::max(vc.text.line_height(13) + vc.text.line_height(11) + 2 * vc.theme.hairline, 56.f);
}

void draw_identity_footer(ViewCtx& vc, kivo_ui::Rect strip) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  vc.canvas.fill_rect(strip, t.rail_bg);
  vc.canvas.fill_rect({strip.x, strip.y, strip.w, t.hairline}, t.border);

  const float mid = strip.center().y;
  float right = strip.right() - 12;
  if (st.call.in_call) {
    float deafen_left = call_button(vc, right, mid, st.call.deafened, st.call.deafened ? "🔕" : "🎧", control::CallDeafen{});
    // The mute button sits 6 left of deafen, and the text column then stops 8 before mute.
    right = call_button(vc, deafen_left - 6, mid, st.call.muted, st.call.muted ? "🔇" : "🎤", control::CallMute{}) - 8;
  }

  LocalLook me = local_look(st);
  // The radius grows with the theme's scale but never goes below 16.
  float radius = 16 * std::max(t.scale, 1.f);
  kivo_ui::Point centre{strip.x + 12 + radius, mid};
  kivo_ui::Avatar::draw(vc.canvas, centre, radius, me.initials, color_for_index(t, me.color_idx));

  float x = centre.x + radius + 10;
  float name_h = vc.text.line_height(13, 2), status_h = vc.text.line_height(11);
  // The name, a hairline gap and the status line are stacked as one block whose centre is `mid`.
  float y = mid - (name_h + status_h + t.hairline) / 2;
  // Clamped to 0 when the call buttons reach past the avatar.
  float width = std::max(right - x, 0.f);
  vc.text.draw_text_weighted(vc.canvas, me.name, {x, y}, 13, 2, t.text, width);
  std::string status = vc.catalog.t(st.call.in_call ? "chat-identity-in-voice" : "chat-identity-available");
  vc.text.draw_text_weighted(vc.canvas, status, {x, y + name_h + t.hairline}, 11, 1, t.muted_text, width);
}

}  // namespace chat
