/*
 * Formats message times, draws author avatars and splits message text into coloured runs around
 * its mentions. mention_runs sorts the mentions by start and walks the text with a cursor. It
 * emits a plain run for each gap and a coloured run for each mention that usable accepts. A
 * mention of the local user also gets a tinted background. Mention colours come from person_color,
 * with contrast enforced against whatever lies behind the run.
 */
#include "views/message_style.h"

#include <algorithm>
#include <cstdio>

#include "runtime/ui/avatar.h"
#include "runtime/ui/color.h"
#include "runtime/ui/presence.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

using kivo_ui::Color;
using kivo_ui::Colors;

constexpr float kMinContrast = 4.5f;

bool char_boundary(std::string_view text, uint64_t at) {
  // The end of the text counts as a boundary, so a mention may end exactly at the last byte;
  // otherwise the byte must not be a UTF-8 continuation byte (10xxxxxx).
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Whether a mention's range is usable after a used one that ended at `prev_end`.
bool usable(const Mention& m, std::string_view text, uint64_t prev_end) {
  // m.start is checked against the size before text.size() - m.start is computed, so the
  // subtraction cannot wrap. For example, in a 6-byte text, start 3 with len 3 passes and len 4
  // fails.
  if (m.len == 0 || m.start < prev_end || m.start > text.size() || m.len > text.size() - m.start) return false;
  return char_boundary(text, m.start) && char_boundary(text, m.start + m.len);
}

Color presence_color(const kivo_ui::Theme& t, Presence p) {
  switch (p) {
    case Presence::Online: return t.palette[0];
    case Presence::Idle: return t.palette[1];
    case Presence::Dnd: return t.alert;
    case Presence::Offline: return t.muted_text;
  }
  return t.muted_text;
}

// The colour that marks a person: the colour their peer chose, else the stable colour of the id.
Color person_color(const ChatState& st, const std::string& id) {
  if (auto it = st.identity.peer_colors.find(id); it != st.identity.peer_colors.end()) return it->second;
  return kivo_ui::presence::user_color(std::string_view(id));
}

}  // namespace

std::string clock_time(int64_t ts) {
  // The double modulo keeps times before the epoch in range: ts = -60 gives -60, then 86340, which
  // prints as 23:59.
  int64_t day = ((ts % 86400) + 86400) % 86400;
  char out[8];
  std::snprintf(out, sizeof out, "%02d:%02d", int(day / 3600), int(day % 3600 / 60));
  return out;
}

void draw_author_avatar(ViewCtx& vc, std::string_view author, kivo_ui::Point centre, float radius) {
  const Person* p = workspace_person(vc.state, author);
  if (!p) {
    kivo_ui::Avatar::draw(vc.canvas, centre, radius, "?", color_for_index(vc.theme, 0));
    return;
  }
  std::string initials = p->initials.empty() ? kivo_ui::Avatar::initials_for_name(p->name) : p->initials;
  kivo_ui::Avatar::draw(vc.canvas, centre, radius, initials, color_for_index(vc.theme, p->color_idx),
                        presence_color(vc.theme, p->presence), nullptr, vc.theme.window_bg);
}

std::vector<kivo_ui::TextRun> mention_runs(ViewCtx& vc, const Message& message, Color text_color, Color background) {
  const std::string& text = message.text;
  std::vector<const Mention*> order;
  order.reserve(message.mentions.size());
  for (const Mention& m : message.mentions) order.push_back(&m);
  // A stable sort keeps mentions with equal starts in their given order, so the first one listed
  // is used and the later ones fail usable because pos has moved past their start.
  std::stable_sort(order.begin(), order.end(), [](const Mention* a, const Mention* b) { return a->start < b->start; });

  std::vector<kivo_ui::TextRun> runs;
  uint64_t pos = 0;
  for (const Mention* m : order) {
    if (!usable(*m, text, pos)) continue;
    if (m->start > pos) runs.push_back({text.substr(pos, m->start - pos), text_color});
    Color c = person_color(vc.state, m->user);
    kivo_ui::TextRun run{text.substr(m->start, m->len), Colors::with_contrast(c, background, kMinContrast)};
    if (vc.state.identity.is_local(m->user)) {
      // A mention of the reader: a tint of their colour behind the run, the text readable on it.
      Color highlight = Colors::mix(background, c.with_alpha(background.a), vc.theme.is_dark() ? 0.30f : 0.18f);
      run.background = highlight;
      run.color = Colors::with_contrast(c, highlight, kMinContrast);
    }
    runs.push_back(std::move(run));
    pos = m->start + m->len;
  }
  // This emits the tail after the last used mention; with no usable mentions the whole text is one
  // run, and an empty text gives no runs.
  if (pos < text.size()) runs.push_back({text.substr(pos), text_color});
  return runs;
}

}  // namespace chat
