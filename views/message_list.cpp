#include "views/message_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "runtime/ui/avatar.h"
#include "runtime/ui/color.h"
#include "runtime/ui/surface.h"
#include "views/attachment_card.h"
#include "views/composer.h"
#include "views/message_layout.h"
#include "views/message_style.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

using kivo_ui::Color;
using kivo_ui::Point;
using kivo_ui::Rect;

constexpr float kTextSize = 15;
constexpr size_t kMeasureBudget = 200;  // texts measured in one frame beyond those in view

// What a thread card shows of a message's replies.
struct ReplySummary {
  uint32_t count = 0;
  int64_t newest_ts = 0;
  std::array<std::string_view, 3> authors;  // the first distinct reply authors
  size_t author_count = 0;
};

// Everything the rows' heights depend on besides the texts' measurements: the same key on a later
// frame, with every row measured, gives the same rows and content height.
struct RowsKey {
  uint64_t generation = 0;  // of the conversation's messages
  const Message* messages = nullptr;
  size_t count = 0;
  float wrap = 0, scale = 0, edit_text = 0;
  std::optional<std::string> editing;
  std::string fonts;
  bool files = false;  // attachments may be shown (a locked card has no caption)
  bool operator==(const RowsKey&) const = default;
};

// A row's text height from the last layout, kept for the same message at the same place: a new
// message arriving at the end of a long channel measures (and fingerprints) nothing else.
struct RowMemo {
  MessageKey key;
  float text = 0;
  bool exact = false;
};
struct MemoParams {
  float wrap = 0, scale = 0;
  std::string fonts;
  bool operator==(const MemoParams&) const = default;
};

}  // namespace

// Scratch space kept between frames (in the chat state), so that a long channel neither
// reallocates its rows nor measures its texts again every frame.
struct MessageListScratch {
  std::vector<ListRow> rows;
  std::vector<RowMemo> memo;  // by row, from the last layout with `memo_params`
  MemoParams memo_params;
  std::optional<RowsKey> settled;  // the key of rows that are all measured
  float settled_height = 0;
  std::unordered_map<std::string_view, ReplySummary> replies;  // by parent id; views into the model
  TextHeightCache text_heights;
};

namespace {

// Sizes shared by every row of a frame.
struct ListGeometry {
  Rect area;          // the list area
  float text_x = 0;
  float wrap = 0;
  float header = 0, reactions = 0, edited = 0, thread = 0, editor = 0;
  float chip_h = 0;   // reaction chips
  float card_h = 0;   // thread cards
  float text_line = 0;  // one line of message text
};

ListGeometry list_geometry(ViewCtx& vc) {
  const auto& t = vc.theme;
  const float s = t.scale;
  ListGeometry g;
  g.area = vc.regions().list;
  g.text_x = g.area.x + kTextColumn;
  g.wrap = message_wrap_width(g.area.w);
  g.header = vc.text.line_height(14.5f, 2) + t.small_gap;
  g.chip_h = std::max(2 * t.small_gap + vc.text.line_height(12.5f), 26.f);
  g.reactions = g.chip_h + 6;
  g.edited = std::max(vc.text.line_height(11.5f) + t.small_gap, 18.f);
  g.thread = 46 * s;
  g.editor = 30 * s;
  g.card_h = std::max(vc.text.line_height(13) + 2 * t.chip_padding, 38.f);
  g.text_line = vc.text.line_height(kTextSize);
  return g;
}

void summarise_replies(std::span<const Message> messages, std::unordered_map<std::string_view, ReplySummary>& out) {
  out.clear();
  for (const Message& m : messages) {
    if (m.is_top_level()) continue;
    ReplySummary& r = out[*m.parent];
    r.newest_ts = r.count == 0 ? m.ts : std::max(r.newest_ts, m.ts);
    ++r.count;
    if (r.author_count < r.authors.size() &&
        std::find(r.authors.begin(), r.authors.begin() + r.author_count, m.author) == r.authors.begin() + r.author_count)
      r.authors[r.author_count++] = m.author;
  }
}

const ReplySummary* replies_of(const MessageListScratch& sc, const Message& m) {
  if (sc.replies.empty()) return nullptr;
  auto it = sc.replies.find(m.id);
  return it == sc.replies.end() ? nullptr : &it->second;
}

uint64_t fingerprint(ViewCtx& vc, const Message& m) { return text_fingerprint(m, kTextSize, vc.text.font_families()); }

float measured_text_height(ViewCtx& vc, MessageListScratch& sc, const Message& m, float wrap) {
  return sc.text_heights.get(m.id, fingerprint(vc, m), wrap, [&](float width) -> TextHeightCache::Measured {
    if (m.mentions.empty()) {
      kivo_ui::TextMetrics tm = vc.text.measure_wrapped(m.text, kTextSize, width);
      return {tm.width, tm.height, tm.lines};
    }
    kivo_ui::RichTextLayout layout =
        vc.text.shape_rich(mention_runs(vc, m, vc.theme.text, vc.theme.window_bg), kTextSize, width);
    return {layout.width(), layout.height(), layout.lines()};
  });
}

// A text's height before it is measured: its line breaks plus an average of 7.5 pixels a byte.
float estimated_text_height(const ListGeometry& g, const Message& m) {
  const float per_line = std::max(g.wrap / 7.5f, 1.f);
  const size_t breaks = size_t(std::count(m.text.begin(), m.text.end(), '\n'));
  const float lines = float(breaks) + std::max(std::ceil(float(m.text.size()) / per_line), 1.f);
  return lines * g.text_line;
}

void measure_row(ViewCtx& vc, MessageListScratch& sc, const ListGeometry& g, ListRow& row) {
  row.h.text = measured_text_height(vc, sc, *row.message, g.wrap);
  row.exact = true;
}

// Lays out every row; answers the content height (day band included). Texts are measured unless
// more than `kMeasureBudget` of them are unknown at this width (a long channel opened or resized):
// those rows take their height at another width or an estimate until they are measured.
float layout_rows(ViewCtx& vc, MessageListScratch& sc, const ListGeometry& g) {
  const ChatState& st = vc.state;
  RowsKey key{st.model.messages_generation, st.model.messages.data(), st.model.messages.size(), g.wrap, vc.theme.scale, 0,
              st.view.editing, vc.text.font_families(),
              st.permissions.check(kivo_ui::permissions::PermissionKind::Files)};
  if (st.view.editing) key.edit_text = edit_text_height(vc, g.wrap);
  // An unchanged conversation keeps its rows: a settled frame of a long channel measures nothing.
  if (sc.settled == key) return sc.settled_height;
  sc.settled.reset();
  const auto& messages = st.model.messages;
  const bool keyed = st.model.message_keys.size() == messages.size();
  MemoParams params{g.wrap, vc.theme.scale, vc.text.font_families()};
  if (!keyed || !(params == sc.memo_params)) sc.memo.clear();
  std::vector<RowMemo> memo = std::move(sc.memo);
  sc.memo.clear();
  top_level_rows(messages, sc.rows);
  summarise_replies(messages, sc.replies);
  size_t unknown = 0;
  for (size_t i = 0; i < sc.rows.size(); ++i) {
    ListRow& row = sc.rows[i];
    const Message& m = *row.message;
    RowHeights& h = row.h;
    const MessageKey* message_key = keyed ? &st.model.message_keys[size_t(row.message - messages.data())] : nullptr;
    h.editing = st.view.editing && *st.view.editing == m.id;
    h.header = h.first_in_group ? g.header : 0;
    if (h.editing) {
      h.text = edit_text_height(vc, g.wrap);
    } else if (message_key && i < memo.size() && memo[i].key == *message_key && memo[i].exact) {
      h.text = memo[i].text;
      row.exact = true;
    } else if (!m.text.empty()) {
      auto known = sc.text_heights.find(m.id, fingerprint(vc, m), g.wrap);
      h.text = known ? known->height : estimated_text_height(g, m);
      row.exact = known && known->exact;
      if (!row.exact) ++unknown;
    }
    h.attachment = m.attachment ? attachment_card_height(vc, *m.attachment, g.wrap) : 0;
    h.reactions = m.reactions.empty() ? 0 : g.reactions;
    h.edited = m.edited && !h.editing ? g.edited : 0;
    h.thread = replies_of(sc, m) ? g.thread : 0;
    h.editor = h.editing ? g.editor : 0;
  }
  if (unknown > 0 && unknown <= kMeasureBudget)
    for (ListRow& row : sc.rows)
      if (!row.exact) measure_row(vc, sc, g, row);
  const float height = stack_rows(sc.rows);
  if (std::all_of(sc.rows.begin(), sc.rows.end(), [](const ListRow& r) { return r.exact; })) {
    sc.settled = std::move(key);
    sc.settled_height = height;
    if (keyed) {
      sc.memo_params = std::move(params);
      sc.memo.reserve(sc.rows.size());
      for (const ListRow& r : sc.rows)
        sc.memo.push_back(RowMemo{st.model.message_keys[size_t(r.message - messages.data())],
                                  r.h.editing ? 0.f : r.h.text, !r.h.editing});
    }
  }
  return height;
}

// The rows that reach into the list area for a content start `start`: [first, last).
std::pair<size_t, size_t> visible_rows(const std::vector<ListRow>& rows, const Rect& area, float start) {
  const float first_top = start + kDayBand;
  auto first = std::upper_bound(rows.begin(), rows.end(), area.y - first_top,
                                [](float y, const ListRow& r) { return y < r.top + r.height; });
  auto last = std::lower_bound(first, rows.end(), area.bottom() - first_top,
                               [](const ListRow& r, float y) { return r.top < y; });
  return {size_t(first - rows.begin()), size_t(last - rows.begin())};
}

// Measures the estimated rows that came into view, and up to `kMeasureBudget` others from the
// newest back, keeping the first row in view in its place (or the list at its bottom).
float refine_rows(ViewCtx& vc, MessageListScratch& sc, const ListGeometry& g, float start) {
  ScrollState& scroll = vc.state.view.scroll;
  size_t budget = kMeasureBudget;
  for (int pass = 0; pass < 4; ++pass) {
    auto [first, last] = visible_rows(sc.rows, g.area, start);
    size_t measured = 0;
    for (size_t i = first; i < last; ++i)
      if (!sc.rows[i].exact) measure_row(vc, sc, g, sc.rows[i]), ++measured;
    for (size_t i = sc.rows.size(); i-- > 0 && budget > 0;)
      if (!sc.rows[i].exact) measure_row(vc, sc, g, sc.rows[i]), --budget, ++measured;
    budget = 0;
    if (measured == 0) break;
    // Where the content should start once the measured rows have their heights: the first row in
    // view where it was, or the list at its bottom.
    const bool anchored = !scroll.at_bottom && first < sc.rows.size();
    const float anchor_y = anchored ? start + kDayBand + sc.rows[first].top : 0;
    const float content_h = stack_rows(sc.rows);
    std::optional<float> wanted;
    if (anchored) wanted = anchor_y - kDayBand - sc.rows[first].top;
    else if (!scroll.at_bottom) wanted = start;
    start = settle_scroll(scroll, g.area.y, g.area.bottom(), content_h, wanted);
  }
  return start;
}

// The row a jump to `id` brings into view: the message's own, or for a reply its thread's.
ListRow* jump_row(const ChatState& st, std::vector<ListRow>& rows, const std::string& id) {
  auto find = [&](std::string_view want) -> ListRow* {
    for (ListRow& r : rows)
      if (r.message->id == want) return &r;
    return nullptr;
  };
  if (ListRow* r = find(id)) return r;
  const Message* m = st.message(id);
  return m && !m->is_top_level() ? find(*m->parent) : nullptr;
}

// --- drawing ---

// A hit region cut to the list area: rows scrolled under the header take no clicks there.
void list_hit(ViewCtx& vc, const ListGeometry& g, Rect rect, ChatControl control) {
  Rect r = rect.intersect(g.area);
  if (!r.empty()) vc.hit(r, std::move(control));
}

void day_label_band(ViewCtx& vc, const ListGeometry& g, float start_y) {
  const auto& t = vc.theme;
  const auto& messages = vc.state.model.messages;
  std::string label = day_label(messages.empty() ? std::nullopt : std::optional<int64_t>(messages.front().ts));
  const float mid = start_y + 18;
  const float w = vc.text.measure(label, 11.5f);
  const float x = g.area.center().x - w / 2;
  vc.canvas.text(label, {x, mid - vc.text.line_height(11.5f) / 2}, 11.5f, t.muted_text);
  if (x - 14 > g.area.x + 24) kivo_ui::surface::separator(vc.canvas, g.area.x + 24, x - 14, mid);
  if (g.area.right() - 24 > x + w + 14) kivo_ui::surface::separator(vc.canvas, x + w + 14, g.area.right() - 24, mid);
}

void group_header(ViewCtx& vc, const ListGeometry& g, const Message& m, float top) {
  const auto& t = vc.theme;
  draw_author_avatar(vc, m.author, {g.area.x + 36, top + 34}, 20);
  const Person* author = workspace_person(vc.state, m.author);
  std::string name = display_name(vc.state, m.author);
  std::string time = clock_time(m.ts);
  const float time_w = vc.text.measure(time, 11.5f);
  const float name_room = std::max(g.wrap - time_w - t.chip_padding, 24.f);
  const float name_y = top + 14;
  vc.text.draw_text_weighted(vc.canvas, name, {g.text_x, name_y}, 14.5f, 2,
                             color_for_index(t, author ? author->color_idx : 0), name_room);
  const float name_w = std::min(vc.text.measure_weighted(name, 14.5f, 2), name_room);
  const float time_y = name_y + (vc.text.line_height(14.5f, 2) - vc.text.line_height(11.5f)) / 2;
  vc.canvas.text(time, {g.text_x + name_w + t.chip_padding, time_y}, 11.5f, t.muted_text);
}

void message_text(ViewCtx& vc, const ListGeometry& g, const Message& m, float y, Color background) {
  if (m.text.empty()) return;
  if (m.mentions.empty()) {
    vc.text.draw_wrapped(vc.canvas, m.text, {g.text_x, y}, kTextSize, g.wrap, 1, vc.theme.text);
    return;
  }
  kivo_ui::RichTextLayout layout = vc.text.shape_rich(mention_runs(vc, m, vc.theme.text, background), kTextSize, g.wrap);
  vc.text.draw_rich(vc.canvas, layout, {g.text_x, y});
}

void edited_line(ViewCtx& vc, const ListGeometry& g, const Message& m, float y) {
  const char* label = "(edited) · view history";
  const float h = vc.text.line_height(11.5f);
  Rect r{g.text_x, y, std::min(vc.text.measure(label, 11.5f), g.wrap), h};
  vc.text.draw_text_weighted(vc.canvas, label, {r.x, r.y}, 11.5f, 1, vc.theme.muted_text, g.wrap);
  list_hit(vc, g, r, control::EditHistory{m.id, {r.x, r.bottom() + 4}});
}

void reactions_row(ViewCtx& vc, const ListGeometry& g, const Message& m, float y) {
  const auto& t = vc.theme;
  const float h = g.chip_h;
  float x = g.text_x;
  for (const ReactionGroup& r : m.reactions) {
    std::string label = r.emoji + "  " + std::to_string(r.users.size());
    Rect chip{x, y + 3, vc.text.measure(label, 12.5f) + 20, h};
    const bool mine = std::any_of(r.users.begin(), r.users.end(), [&](const std::string& u) { return vc.state.identity.is_local(u); });
    if (mine) {
      vc.canvas.fill_rounded_rect(chip, h / 2, t.primary.scale_alpha(0.22f));
      vc.canvas.stroke_rounded_rect(chip, h / 2, 1, t.primary);
    } else {
      vc.canvas.fill_rounded_rect(chip, h / 2, t.lift(t.accent, 0.35f));
    }
    vc.canvas.text_centered(label, chip, 12.5f, mine ? t.primary_tint_text : t.text);
    list_hit(vc, g, chip, control::Reaction{m.id, r.emoji});
    x = chip.right() + 6;
  }
  Rect add{x, y + 3, 34, h};
  vc.canvas.fill_rounded_rect(add, h / 2, t.lift(t.accent, 0.35f));
  vc.canvas.text_centered("☺", add, 14, t.muted_text);
  list_hit(vc, g, add, control::AddReaction{m.id, {add.x, add.bottom() + 4}});
}

void thread_card(ViewCtx& vc, const ListGeometry& g, const Message& m, const ReplySummary& replies, float y) {
  const auto& t = vc.theme;
  Rect card{g.text_x, y + (g.thread - g.card_h) / 2, std::min(g.wrap, 360.f), g.card_h};
  const bool open = vc.state.view.open_thread && *vc.state.view.open_thread == m.id;
  if (open) {
    vc.canvas.fill_rounded_rect(card, 10, t.primary.scale_alpha(0.14f));
    vc.canvas.stroke_rounded_rect(card, 10, 1, t.primary.scale_alpha(0.5f));
  } else {
    vc.canvas.fill_rounded_rect(card, 10, t.lift(t.accent, 0.35f));
  }
  const float mid = card.center().y;
  float x = card.x + 14;
  for (size_t i = 0; i < replies.author_count; ++i) {
    Point c{card.x + 14 + 17 * float(i), mid};
    vc.canvas.fill_circle(c, 13, t.panel_bg);
    const Person* p = workspace_person(vc.state, replies.authors[i]);
    std::string initials = !p ? "?" : !p->initials.empty() ? p->initials : kivo_ui::Avatar::initials_for_name(p->name);
    kivo_ui::Avatar::draw(vc.canvas, c, 11, initials, color_for_index(t, p ? p->color_idx : 0));
    x = c.x + 13 + 8;
  }
  std::string last = "last reply " + clock_time(replies.newest_ts);
  const float last_w = vc.text.measure(last, 11);
  const float last_x = card.right() - 14 - last_w;
  std::string count = std::to_string(replies.count) + (replies.count == 1 ? " reply" : " replies");
  vc.text.draw_text_weighted(vc.canvas, count, {x, mid - vc.text.line_height(13) / 2}, 13, 1, t.link_text,
                             std::max(last_x - 8 - x, 0.f));
  if (last_x > x) vc.canvas.text(last, {last_x, mid - vc.text.line_height(11) / 2}, 11, t.muted_text);
  list_hit(vc, g, card, control::OpenThread{m.id});
}

// The actions of the row under the pointer, floating at its top right: add a reaction and reply in
// a thread. They make the first reaction and the first reply of a message reachable by pointer.
void hover_actions(ViewCtx& vc, const ListGeometry& g, const Message& m, Rect row) {
  const auto& t = vc.theme;
  const Point p = vc.state.view.pointer;
  if (!row.contains(p) || !g.area.contains(p)) return;
  const bool react = vc.state.may_write();
  const float button = 30, pad = 3;
  const float w = (react ? 2 : 1) * button + (react ? 3 : 2) * pad;
  Rect bar{g.area.right() - 20 - w, row.y + 2, w, button + 2 * pad};
  kivo_ui::surface::shadow(vc.canvas, bar, 9, t.shadow, 6, 1);
  vc.canvas.fill_rounded_rect(bar, 9, t.popover_bg);
  vc.canvas.stroke_rounded_rect(bar, 9, t.hairline, t.border);
  float x = bar.x + pad;
  auto action = [&](const char* glyph, ChatControl control) {
    Rect r{x, bar.y + pad, button, button};
    if (r.contains(p)) vc.canvas.fill_rounded_rect(r, 7, t.lift(t.accent, 0.72f));
    vc.canvas.text_centered(glyph, r, 15, t.muted_text);
    list_hit(vc, g, r, std::move(control));
    x += button + pad;
  };
  if (react) action("☺", control::AddReaction{m.id, {bar.x, bar.bottom() + 4}});
  action("💬", control::OpenThread{m.id});
}

void draw_row(ViewCtx& vc, const MessageListScratch& sc, const ListGeometry& g, const ListRow& row, float top) {
  const auto& t = vc.theme;
  const Message& m = *row.message;
  const RowHeights& h = row.h;
  const auto& selected = vc.state.view.selected_message;
  Color background = t.window_bg;
  if (selected && *selected == m.id) {
    background = t.lift(t.accent, 0.45f);
    vc.canvas.fill_rounded_rect(Rect::from_edges(g.area.x + 4, top, g.area.right() - 4, top + row.height - kRowGap), 8,
                                background);
  }
  if (h.first_in_group) group_header(vc, g, m, top);

  float y = top + text_top(h);
  if (h.editing) {
    draw_edit_card(vc, g.text_x, y, g.wrap, h.text);
    y += h.text + 16 + h.editor;
  } else if (h.text > 0) {
    message_text(vc, g, m, y, background);
    if (vc.state.identity.is_local(m.author)) list_hit(vc, g, {g.text_x, y, g.wrap, h.text}, control::MessageMenu{m.id});
    y += h.text + 2;
  }
  if (h.edited > 0) {
    edited_line(vc, g, m, y);
    y += h.edited;
  }
  if (m.attachment) {
    draw_attachment_card(vc, *m.attachment, {g.text_x, y}, g.wrap);
    y += h.attachment;
  }
  if (h.reactions > 0) {
    reactions_row(vc, g, m, y);
    y += h.reactions;
  }
  if (h.thread > 0)
    if (const ReplySummary* replies = replies_of(sc, m)) thread_card(vc, g, m, *replies, y);
  if (!h.editing) hover_actions(vc, g, m, Rect::from_edges(g.area.x, top, g.area.right(), top + row.height));
}

void jump_button(ViewCtx& vc, const ListGeometry& g) {
  const auto& t = vc.theme;
  const char* label = "↓ Jump to latest";
  const float k = std::min(t.scale, 1.35f);
  const float w = std::max(vc.text.measure_weighted(label, 12.5f, 2) + k * 28, 152.f);
  const float h = k * 36;
  Rect r{g.area.right() - 16 - w, g.area.bottom() - 14 - h, w, h};
  kivo_ui::surface::shadow(vc.canvas, r, 12, kivo_ui::Colors::black().with_alpha(0.29f), 12, 3);
  vc.canvas.fill_rounded_rect(r, 10, t.primary);
  vc.canvas.text_centered(label, r, 12.5f, kivo_ui::Colors::white(), 2);
  vc.hit(r, control::JumpToLatest{});
}

void empty_conversation(ViewCtx& vc, const Rect& area, const Channel& channel) {
  const auto& t = vc.theme;
  const Point c{area.center().x, area.y + std::min(area.h / 2, 220.f)};
  vc.canvas.fill_circle(c, 30, t.lift(t.accent, 0.35f));
  vc.canvas.text_centered("#", {c.x - 30, c.y - 30, 60, 60}, 30, t.muted_text, 3);
  std::string title = "#" + channel.name;
  const float room = std::max(area.w - 48, 0.f);
  std::string shown = vc.text.truncate(title, 20, 3, room);
  vc.canvas.text_centered(shown, {area.x, c.y + 46, area.w, vc.text.line_height(20, 3)}, 20, t.text, 3);
  std::string body = vc.state.may_write() ? "This is the start of " + title + ". Write the first message to begin."
                                          : "There are no messages in " + title + " yet.";
  shown = vc.text.truncate(body, 13, 1, room);
  vc.canvas.text_centered(shown, {area.x, c.y + 76, area.w, vc.text.line_height(13)}, 13, t.muted_text);
}

}  // namespace

void draw_message_list(ViewCtx& vc) {
  ChatState& st = vc.state;
  if (!st.message_list) st.message_list = std::make_shared<MessageListScratch>();
  MessageListScratch& sc = *st.message_list;
  const ListGeometry g = list_geometry(vc);
  const Channel* channel = st.current_channel();
  float content_h = layout_rows(vc, sc, g);

  std::optional<float> target_mid;
  if (st.view.reveal_requested && st.view.selected_message)
    if (ListRow* r = jump_row(st, sc.rows, *st.view.selected_message)) {
      if (!r->exact) {
        measure_row(vc, sc, g, *r);
        content_h = stack_rows(sc.rows);
      }
      target_mid = kDayBand + r->top + r->height / 2;
    }
  float start = scroll_frame(st.view.scroll, st.view.reveal_requested, g.area.y, g.area.bottom(), content_h, target_mid);

  if (sc.rows.empty()) {
    if (channel) empty_conversation(vc, g.area, *channel);
    return;
  }
  start = refine_rows(vc, sc, g, start);
  if (start + kDayBand > g.area.y) day_label_band(vc, g, start);

  // Only the rows that reach into the list area are drawn.
  auto [first, last] = visible_rows(sc.rows, g.area, start);
  for (size_t i = first; i < last; ++i) draw_row(vc, sc, g, sc.rows[i], start + kDayBand + sc.rows[i].top);
  if (!st.view.scroll.at_bottom) jump_button(vc, g);
}

}  // namespace chat
