#include "views/composer.h"

#include <algorithm>

#include "runtime/ui/button.h"
#include "runtime/ui/color.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

using kivo_ui::Button;
using kivo_ui::ButtonStyle;
using kivo_ui::Color;
using kivo_ui::Colors;
using kivo_ui::Rect;

constexpr float kTextSize = 15;        // of the composers and the edit field
constexpr float kFrameRadius = 14;
constexpr float kSendWidth = 44;
constexpr float kEmojiAnchorLeft = 140;  // the picker opens this far left of the emoji button
constexpr float kEmojiAnchorUp = 8;      // and this far above the composer
constexpr float kEditPad = 8;            // the edit card reaches this far around the text column

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The quiet outline of an unfocused field: its own background, a little darker (lighter in the dark theme).
Color field_edge(const kivo_ui::Theme& t) {
  return Colors::mix(t.field_bg, t.is_dark() ? Colors::white() : Colors::black(), 0.07f);
}

// The "@" completion offers the workspace people; agents carry the translated marker. Given every
// frame: the field keeps its open completion (query and choice) when the list is the same.
void offer_people(ViewCtx& vc, kivo_ui::TextInput& field) {
  std::vector<kivo_ui::MentionCandidate> people;
  people.reserve(vc.state.model.workspace_people.size());
  for (const Person& p : vc.state.model.workspace_people)
    people.push_back({p.id, p.name, color_for_index(vc.theme, p.color_idx), p.agent, p.initials});
  field.set_agent_marker(vc.catalog.t("chat-mention-agent-tag"));
  field.set_mention_candidates(std::move(people));
}

// In place of a composer: the field gets no area and offers no completion.
void draw_read_only_strip(ViewCtx& vc, Rect strip, kivo_ui::TextInput& field) {
  field.apply_layout_external({});
  field.set_mention_candidates({});
  const auto& t = vc.theme;
  vc.canvas.fill_rounded_rect(strip, kFrameRadius, t.lift(t.accent, 0.35f));
  float h = vc.text.line_height(14);
  vc.text.draw_text_weighted(vc.canvas, "🔒 View-only access to this workspace", {strip.x + 16, strip.center().y - h / 2},
                             14, 1, t.muted_text, std::max(strip.w - 32, 0.f));
}

// A toolkit button that shows the pointer hovering over it.
Button button(ViewCtx& vc, std::string label, ButtonStyle style, Rect rect) {
  Button b{std::move(label), style, rect};
  b.hovered = rect.contains(vc.state.view.pointer);
  return b;
}

// The composer frame: field background and outline, the attach (main only), emoji and send
// buttons on the centre line, and the text field between them.
void draw_frame(ViewCtx& vc, Rect frame, kivo_ui::TextInput& field, bool thread) {
  const auto& t = vc.theme;
  kivo_ui::Canvas& c = vc.canvas;
  c.fill_rounded_rect(frame, kFrameRadius, t.field_bg);
  if (field.focused()) c.stroke_rounded_rect(frame, kFrameRadius, 1.6f, t.border);
  else c.stroke_rounded_rect(frame, kFrameRadius, 1, field_edge(t));
  if (thread) vc.hit(frame, control::FocusThread{});
  else vc.hit(frame, control::FocusMain{});

  const float mid = frame.center().y, ph = t.pill_height;
  float text_left = frame.x + t.inset;
  if (!thread) {
    Button attach = button(vc, "+", ButtonStyle::Secondary, {frame.x + t.hairline, mid - ph / 2, ph, ph});
    attach.text_size = 16;
    attach.draw(c);
    vc.hit(attach.rect, control::Attach{});
    text_left = attach.rect.right();
  }

  Button send = button(vc, "➤", ButtonStyle::Primary, {frame.right() - t.hairline - kSendWidth, mid - ph / 2, kSendWidth, ph});
  send.text_size = 16;
  send.disabled = blank(field.text());
  if (send.disabled) send.hovered = false;
  send.draw(c);
  vc.hit(send.rect, control::Send{});

  Rect emoji{send.rect.x - t.chip_padding - ph, mid - ph / 2, ph, ph};
  c.text_centered("🙂", emoji, 16, t.muted_text);
  vc.hit(emoji, control::ComposerEmoji{{emoji.x - kEmojiAnchorLeft, frame.y - kEmojiAnchorUp}});

  // The text area between the buttons, as high as its text (at least one line), centred.
  float left = text_left - t.small_gap, right = emoji.x - t.chip_padding;
  float width = std::max(right - left, 0.f);
  std::string_view measured = field.text().empty() ? std::string_view("Ag") : std::string_view(field.text());
  float text_h = vc.text.measure_wrapped(measured, kTextSize, std::max(width - 22, 40.f)).height;
  float h = std::min(2 * t.chip_padding + text_h, frame.h - 2 * t.small_gap);
  // Padding 11 at the sides makes the field wrap where the text was measured.
  field.set_padding(11, t.chip_padding);
  field.apply_layout_external({left, mid - h / 2, width, h});
  offer_people(vc, field);
  field.draw(c);
}

void draw_composer_or_strip(ViewCtx& vc, Rect frame, kivo_ui::TextInput& field, bool thread) {
  if (vc.state.may_write()) draw_frame(vc, frame, field, thread);
  else draw_read_only_strip(vc, frame, field);
}

}  // namespace

void draw_composer(ViewCtx& vc) { draw_composer_or_strip(vc, vc.regions().composer, vc.state.fields.main, false); }

Rect thread_composer_rect(ViewCtx& vc, Rect panel) {
  const std::string& text = vc.state.fields.thread.text();
  float text_h = text.empty() ? 0 : vc.text.measure_wrapped(text, kTextSize, std::max(panel.w - 72, 40.f)).height;
  float h = composer_height(1, text_h);
  return Rect::from_edges(panel.x + 12, panel.bottom() - 12 - h, panel.right() - 12, panel.bottom() - 12);
}

void draw_thread_composer(ViewCtx& vc, Rect panel) {
  draw_composer_or_strip(vc, thread_composer_rect(vc, panel), vc.state.fields.thread, true);
}

float edit_text_height(ViewCtx& vc, float wrap) {
  const std::string& text = vc.state.fields.edit.text();
  float h = text.empty() ? 0 : vc.text.measure_wrapped(text, kTextSize, wrap).height;
  return std::max(h, 19.f);
}

void draw_edit_card(ViewCtx& vc, float text_x, float text_top, float wrap, float edit_text_height) {
  const auto& t = vc.theme;
  kivo_ui::Canvas& c = vc.canvas;
  Rect card = Rect::from_edges(text_x - kEditPad, text_top, text_x + wrap + kEditPad, text_top + edit_text_height + 16);
  c.fill_rounded_rect(card, 10, t.field_bg);
  c.stroke_rounded_rect(card, 10, 1.6f, t.border);
  // The field's padding puts its text on the message's text column, wrapped to the same width.
  kivo_ui::TextInput& field = vc.state.fields.edit;
  field.set_padding(kEditPad, 8);
  field.apply_layout_external(card);
  field.draw(c);
  vc.hit(card, control::FocusEdit{});

  // The band under the card: the key hint at the text column, Cancel and Save at the right.
  const float top = card.bottom() + 2;
  Rect save{card.right() - 56, top, 56, 24};
  Rect cancel_rect{save.x - 8 - 62, top, 62, 24};
  float hint_h = vc.text.line_height(11);
  vc.text.draw_text_weighted(c, "Enter to save · Esc to cancel", {text_x, top + (24 - hint_h) / 2}, 11, 1, t.muted_text,
                             std::max(cancel_rect.x - 8 - text_x, 0.f));

  Button cancel = button(vc, "Cancel", ButtonStyle::Secondary, cancel_rect);
  cancel.radius = 7;
  cancel.text_size = 12.5f;
  cancel.draw(c);
  vc.hit(cancel.rect, control::EditCancel{});

  bool save_hovered = save.contains(vc.state.view.pointer);
  c.fill_rounded_rect(save, 7, save_hovered ? Colors::mix(t.primary, Colors::white(), 0.1f) : t.primary);
  c.text_centered("Save", save, 12.5f, Colors::white(), 2);
  vc.hit(save, control::EditSave{});
}

}  // namespace chat
