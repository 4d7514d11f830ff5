/*
 * Draws the channel header in two passes that share one right limit. When anyone besides the local
 * person is in the workspace, the call and people pills are placed leftward from the header's
 * right inset, each returning its left edge so the next pill and the title limit follow from it.
 * The channel's sigil, name and subtitle then go left to right, each clipped to the room left
 * before that limit and skipped once the room runs out. Outside the inbox the subtitle is the
 * topic; in the inbox it also names the workspace.
 */
#include "views/header_bar.h"

#include <algorithm>

#include "views/sidebar_layout.h"

namespace chat {

namespace {

using kivo_ui::Rect;

// A pill of the header whose right end is `right`; answers its left edge.
float pill(ViewCtx& vc, float right, float mid, std::string_view label, kivo_ui::Color fill, kivo_ui::Color ink,
           ChatControl control) {
  const auto& t = vc.theme;
  // The label's width plus padding on both sides; the rect ends at `right` and is vertically
  // centred on `mid`.
  float w = vc.text.measure(label, t.header_pill_text_size) + 2 * t.pill_padding;
  Rect r{right - w, mid - t.pill_height / 2, w, t.pill_height};
  vc.canvas.fill_rounded_rect(r, 8, fill);
  vc.canvas.text_centered(label, r, t.header_pill_text_size, ink);
  vc.hit(r, std::move(control));
  return r.x;
}

// The call and people pills at the right of the header; answers the left edge of what they take.
float pills(ViewCtx& vc, Rect header) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  const float mid = header.center().y;
  const bool in_call = st.call.in_call;
  // The call pill takes the rightmost place, and the people pill is set `t.inset` to the left of
  // its left edge.
  float left = pill(vc, header.right() - t.inset, mid, in_call ? "● In call" : "📹 Call",
                    in_call ? t.primary : t.lift(t.accent, 0.72f), in_call ? t.on_surface(t.primary) : t.text,
                    control::StartCall{});
  // Counts every entry of workspace_people, the local person included.
  std::string people = "👥 " + std::to_string(st.model.workspace_people.size());
  kivo_ui::Color fill = vc.regions().right_shown ? t.primary.scale_alpha(0.22f) : t.lift(t.accent, 0.35f);
  return pill(vc, left - t.inset, mid, people, fill, t.text, control::ToggleRightFlap{});
}

std::string subtitle(const ChatState& st, const Channel& channel) {
  if (!st.view.inbox) return channel.topic;
  const Workspace* ws = st.workspace(channel.workspace);
  // Used when the channel's workspace is not found.
  std::string ws_name = ws ? ws->name : "Kivo workspace";
  if (channel.topic.empty()) return "From " + ws_name;
  return channel.topic + " · " + ws_name;
}

}  // namespace

void draw_header_bar(ViewCtx& vc) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  const Rect header = vc.regions().header;
  const float mid = header.center().y;

  float limit = header.right() - t.inset;  // where the title's texts must end
  // Without other people no pills are drawn and the title may run to the inset; with them it stops
  // 12 short of the people pill.
  if (has_other_people(st.model.workspace_people, st.identity)) limit = pills(vc, header) - 12;

  const Channel* channel = st.current_channel();
  // The pills are drawn even when there is no current channel.
  if (!channel) return;
  const float x = header.x + (vc.regions().sidebar_docked ? 18 : 54);
  const char* sigil = channel->kind == ChannelKind::Voice ? "🔊" : "#";
  vc.canvas.text(sigil, {x, mid - vc.text.line_height(18) / 2}, 18, t.muted_text);

  // The name starts at least 22 to the right of the sigil, and further when the sigil measures
  // wider than 16.
  const float name_x = std::max(x + 22, x + vc.text.measure(sigil, 18) + 6);
  const float name_room = limit - name_x;
  // With no room left for the name, neither the name nor the subtitle is drawn.
  if (name_room <= 0) return;
  vc.text.draw_text_weighted(vc.canvas, channel->name, {name_x, mid - vc.text.line_height(17, 3) / 2}, 17, 3, t.text,
                             name_room);

  std::string sub = subtitle(st, *channel);
  if (sub.empty()) return;
  // A clipped name occupies at most name_room, so the subtitle starts 18 past the smaller of the
  // name's width and that room.
  const float sub_x = name_x + std::min(vc.text.measure_weighted(channel->name, 17, 3), name_room) + 18;
  // When less than 48 pixels remain, the subtitle is left out rather than shown as a sliver.
  if (limit - sub_x < 48) return;
  vc.text.draw_text_weighted(vc.canvas, sub, {sub_x, mid - vc.text.line_height(13) / 2}, 13, 1, t.muted_text,
                             limit - sub_x);
}

}  // namespace chat
