#include "views/thread_panel.h"

#include <algorithm>

#include "runtime/ui/surface.h"
#include "views/attachment_card.h"
#include "views/composer.h"
#include "views/message_style.h"
#include "views/side_panel.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

using kivo_ui::Point;
using kivo_ui::Rect;

constexpr float kMessageGap = 10;  // between consecutive messages of the thread

// The column every thread message is drawn in: the avatar at `left`, the text from `text_x`,
// wrapped to `wrap`.
struct Column {
  float left = 0, text_x = 0, wrap = 0, m = 1;  // m: the scale capped at 1.2
  float right() const { return text_x + wrap; }
};

Column thread_column(Rect panel, float s) {
  const float m = std::min(s, 1.2f);
  const float left = panel.x + 16 * m;
  return {left, left + 42 * m, std::max(panel.w - 58 * m - 14 * m, 60.f), m};
}

kivo_ui::Color author_color(ViewCtx& vc, std::string_view author) {
  const Person* p = workspace_person(vc.state, author);
  return color_for_index(vc.theme, p ? p->color_idx : 0);
}

// Read-only reaction chips "{emoji} {count}" flowing over the column; answers their bottom.
float reaction_chips(ViewCtx& vc, const Message& msg, const Column& col, float top) {
  const auto& t = vc.theme;
  const float h = std::max(vc.text.line_height(11.5f) + 2 * t.small_gap, 22.f);
  float x = col.text_x, y = top;
  for (const auto& r : msg.reactions) {
    std::string label = r.emoji + " " + std::to_string(r.users.size());
    float w = vc.text.measure(label, 11.5f) + 2 * t.chip_padding;
    if (x > col.text_x && x + w > col.right()) {
      x = col.text_x;
      y += h + 6;
    }
    Rect chip{x, y, w, h};
    kivo_ui::surface::card(vc.canvas, chip, 11, t.lift(t.accent, 0.35f));
    vc.canvas.text_centered(label, chip, 11.5f, t.text);
    x += w + 6;
  }
  return y + h;
}

// One message in thread style with its top at `top`; answers its bottom.
float thread_message(ViewCtx& vc, const Message& msg, const Column& col, float top) {
  const auto& t = vc.theme;
  const float radius = 16 * col.m;
  draw_author_avatar(vc, msg.author, {col.left + radius, top + radius}, radius);

  // Name and time on one line.
  const float name_h = vc.text.line_height(13.5f, 2);
  const std::string time = clock_time(msg.ts);
  const float time_w = vc.text.measure(time, 11);
  const std::string name = vc.text.truncate(display_name(vc.state, msg.author), 13.5f, 2,
                                            std::max(col.wrap - time_w - 8, 0.f));
  vc.text.draw_text_weighted(vc.canvas, name, {col.text_x, top}, 13.5f, 2, author_color(vc, msg.author));
  const float name_w = vc.text.measure_weighted(name, 13.5f, 2);
  vc.canvas.text(time, {col.text_x + name_w + 8, top + (name_h - vc.text.line_height(11)) / 2}, 11, t.muted_text);

  float y = top + name_h + t.small_gap;
  if (!msg.text.empty()) {
    if (msg.mentions.empty()) {
      vc.text.draw_wrapped(vc.canvas, msg.text, {col.text_x, y}, 14, col.wrap, 1, t.text);
      y += vc.text.measure_wrapped(msg.text, 14, col.wrap).height;
    } else {
      auto layout = kivo_ui::RichTextLayout::shape(mention_runs(vc, msg, t.text, t.panel_bg), 14, col.wrap);
      vc.text.draw_rich(vc.canvas, layout, {col.text_x, y});
      y += layout.height();
    }
  }
  if (msg.attachment) {
    y += t.small_gap;
    draw_attachment_card(vc, *msg.attachment, {col.text_x, y}, col.wrap);
    y += attachment_card_height(vc, *msg.attachment, col.wrap);
  }
  if (!msg.reactions.empty()) y = reaction_chips(vc, msg, col, y + 6);
  return std::max(y, top + 2 * radius);
}

// "{n} reply/replies" centred over the column with a hairline on either side.
void reply_count_line(ViewCtx& vc, const Column& col, float top, size_t replies, float s) {
  const auto& t = vc.theme;
  const std::string label = reply_count_text(replies);
  const float w = vc.text.measure(label, 11.5f), h = vc.text.line_height(11.5f);
  const float x = (col.left + col.right()) / 2 - w / 2;
  vc.canvas.text(label, {x, top}, 11.5f, t.muted_text);
  const float mid = top + h / 2;
  if (x - 10 * s > col.left) kivo_ui::surface::separator(vc.canvas, col.left, x - 10 * s, mid);
  if (x + w + 10 * s < col.right()) kivo_ui::surface::separator(vc.canvas, x + w + 10 * s, col.right(), mid);
}

void thread_body(ViewCtx& vc, Rect panel, float s, float top) {
  const ChatState& st = vc.state;
  const std::string& parent_id = *st.view.open_thread;
  const Message* parent = st.message(parent_id);
  if (!parent) return;
  const Column col = thread_column(panel, s);

  const float parent_bottom = thread_message(vc, *parent, col, top);
  size_t replies = 0;
  for (const auto& m : st.model.messages) replies += m.parent == parent_id;
  reply_count_line(vc, col, parent_bottom + 14, replies, s);

  const float clip_bottom = panel.bottom();
  float y = parent_bottom + 30 * s;
  for (const auto& m : st.model.messages) {
    if (m.parent != parent_id) continue;
    if (y >= clip_bottom) break;  // below the visible body
    y = thread_message(vc, m, col, y) + kMessageGap;
  }
}

}  // namespace

ThreadHead thread_head(kivo_ui::Rect panel, float s, bool compact) {
  const float m = std::min(s, 1.2f);
  const bool back_corner = compact && s <= 1.25f;  // the back button sits at the left, the title after it
  ThreadHead h;
  const float x = back_corner ? panel.x + 92 : panel.x + 16 * m;
  h.title = {x, panel.y + 12 * s};
  h.subtitle = {x, panel.y + 31 * s};
  if (back_corner) {
    h.close = Rect::from_edges(panel.x + 12, panel.y + 10, panel.x + 78, panel.y + 42);
    h.text_right = panel.right() - 16;
  } else {
    const float side = 44 * m;
    h.close = {panel.right() - 12 - side, panel.y + 8 * s, side, side};
    h.text_right = h.close.x - 8;
  }
  h.close_label = compact ? "← Back" : "✕";
  h.separator_y = panel.y + 52 * s;
  return h;
}

std::string reply_count_text(size_t replies) {
  return std::to_string(replies) + (replies == 1 ? " reply" : " replies");
}

void draw_thread_panel(ViewCtx& vc, kivo_ui::Rect panel) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  if (!st.view.open_thread) return;
  const float s = st.view.scale;
  // In compact mode the thread covers the window, but a docked sidebar is drawn over its left part;
  // the panel then starts beside the sidebar so that its head and back button stay visible.
  if (st.view.modes.compact && vc.regions().sidebar_docked)
    panel = Rect::from_edges(std::max(panel.x, vc.regions().content.x), panel.y, panel.right(), panel.bottom());
  draw_side_panel_frame(vc, panel);

  const ThreadHead head = thread_head(panel, s, st.view.modes.compact);
  vc.text.draw_text_weighted(vc.canvas, "Thread", head.title, 15, 2, t.text, std::max(head.text_right - head.title.x, 0.f));
  const Channel* channel = st.current_channel();
  vc.text.draw_text_weighted(vc.canvas, "#" + (channel ? channel->name : std::string()), head.subtitle, 11.5f, 1,
                             t.muted_text, std::max(head.text_right - head.subtitle.x, 0.f));
  draw_panel_button(vc, head.close, head.close_label, 13, kivo_ui::ButtonStyle::Ghost, control::CloseThread{});
  kivo_ui::surface::separator(vc.canvas, panel.x + 12, panel.right() - 12, head.separator_y);

  // The body lies between the separator and the thread composer.
  const float composer_top = thread_composer_rect(vc, panel).y;
  const Rect body = Rect::from_edges(panel.x, head.separator_y + t.hairline, panel.right(), composer_top);
  vc.canvas.push_clip(body);
  thread_body(vc, Rect::from_edges(panel.x, body.y, panel.right(), body.bottom()), s, body.y + 14);
  vc.canvas.pop_clip();

  draw_thread_composer(vc, panel);
}

}  // namespace chat
