/*
 * Draws the sidebar in one of two modes chosen by the view's inbox flag: unread-first text
 * channels grouped by workspace, or the shown workspace's channel tree under a header, an
 * add-category card and an optional identity footer. The ordering and row positions come from
 * sidebar_layout; this file only draws rows and records hit regions. Tree hit regions go through
 * hit_within, so a row partly covered by the footer or card only answers where it is visible.
 * Selection, rename, drag and call state are all read from ChatState as each row is drawn.
 */
#include "views/sidebar.h"

#include <algorithm>

#include "runtime/ui/avatar.h"
#include "runtime/ui/color.h"
#include "runtime/ui/surface.h"
#include "views/identity_footer.h"
#include "views/sidebar_layout.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

using kivo_ui::Colors;
using kivo_ui::Point;
using kivo_ui::Rect;

constexpr float kRowInset = 8;  // channel rows and inbox rows start this far inside the sidebar

// Top of a text line of `size` centred on `mid`.
float line_top(ViewCtx& vc, float mid, float size, int weight = 1) { return mid - vc.text.line_height(size, weight) / 2; }

void text_line(ViewCtx& vc, std::string_view s, Point at, float size, int weight, kivo_ui::Color color,
               float max_width) {
  // A name squeezed out entirely, for example by a wide unread pill, is skipped instead of being
  // drawn with a non-positive width.
  if (max_width <= 0) return;
  vc.text.draw_text_weighted(vc.canvas, s, at, size, weight, color, max_width);
}

// A hit region cut to the visible part of `area`; nothing when none of it is visible.
void hit_within(ViewCtx& vc, Rect rect, Rect area, ChatControl control) {
  Rect r = rect.intersect(area);
  if (!r.empty()) vc.hit(r, std::move(control));
}

// A fully rounded unread pill in the primary colour whose right end is `right`; answers its left edge.
float count_pill(ViewCtx& vc, float right, float mid, float height, uint64_t count) {
  std::string label = std::to_string(count);
  // The label's width plus 12 padding, but never narrower than the height: a label measuring 4
  // gives max(16, 18) = 18, a circle.
  float w = std::max(vc.text.measure(label, 11) + 12, height);
  Rect pill{right - w, mid - height / 2, w, height};
  vc.canvas.fill_rounded_rect(pill, height / 2, vc.theme.primary);
  vc.canvas.text_centered(label, pill, 11, Colors::white(), 2);
  return pill.x;
}

// --- inbox mode ---

void draw_inbox(ViewCtx& vc, Rect sb) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  vc.canvas.text("Inbox", {sb.x + 16, sb.y + 13}, 17, t.text, 2);
  text_line(vc, "Conversations across Kivo workspaces", {sb.x + 16, sb.y + 36}, 10.5f, 1, t.muted_text, sb.w - 32);
  kivo_ui::surface::separator(vc.canvas, sb.x + 12, sb.right() - 12, sb.y + 58);

  // Each height takes the larger of a text-derived size and a floor, so rows grow with the text
  // size but never shrink below 22, 36 and 18.
  const float group_h = std::max(vc.text.line_height(10) + 2 * t.small_gap, 22.f);
  const float row_h = std::max(vc.text.line_height(13.5f, 2) + 2 * t.chip_padding, 36.f);
  const float pill_h = std::max(vc.text.line_height(11) + 2 * t.small_gap, 18.f);
  const float bar_h = std::max(row_h - 14, 8.f);
  // The list starts 8 below the header separator drawn at sb.y + 58, past its hairline.
  float y = sb.y + 58 + t.hairline + 8;

  for (const InboxGroup& g : inbox_groups(st.model.workspaces, st.model.channels)) {
    // Once y reaches the sidebar's bottom the remaining groups and rows are neither drawn nor
    // given hit regions.
    if (y >= sb.bottom()) break;
    text_line(vc, upper_case(g.workspace->name), {sb.x + 16, line_top(vc, y + group_h / 2, 10, 2)}, 10, 2,
              t.muted_text.scale_alpha(0.78f), sb.w - 32);
    y += group_h;
    for (const Channel* c : g.channels) {
      if (y >= sb.bottom()) break;
      Rect row{sb.x + kRowInset, y, sb.w - 2 * kRowInset, row_h};
      const float mid = row.center().y;
      const bool selected = c->id == st.view.current_channel;
      const bool unread = c->unread > 0;
      if (selected) {
        vc.canvas.fill_rounded_rect(row, 8, t.primary.scale_alpha(0.16f));
        vc.canvas.fill_rounded_rect({sb.x, mid - bar_h / 2, 4, bar_h}, 2, t.primary);
      }
      vc.canvas.text("#", {sb.x + 18, line_top(vc, mid, 14)}, 14, selected ? t.primary_tint_text : t.muted_text);
      float name_end = row.right() - 10;
      // The pill is right-aligned 14 inside the sidebar, and the name then stops 8 short of the
      // pill's left edge.
      if (unread) name_end = count_pill(vc, sb.right() - 14, mid, pill_h, c->unread) - 8;
      const float name_x = sb.x + 36;
      text_line(vc, c->name, {name_x, line_top(vc, mid, 13.5f, unread ? 2 : 1)}, 13.5f, unread ? 2 : 1,
                unread || selected ? t.text : t.muted_text, name_end - name_x);
      hit_within(vc, row, sb, control::Channel{c->id});
      // Rows are 2 apart; each group adds a further 6 after its last row.
      y += row_h + 2;
    }
    y += 6;
  }
}

// --- workspace mode ---

struct TreeFrame {
  Rect sidebar;
  Rect list;  // the visible part of the tree: above the footer
};

Rect row_rect(const TreeFrame& f, const TreeRow& row) {
  return {f.sidebar.x + kRowInset, row.y, f.sidebar.w - 2 * kRowInset, row.h};
}

// The inline rename field over a name drawn at `name_at`, reaching to `right`.
void rename_field(ViewCtx& vc, Point name_at, float right, Rect area) {
  const auto& t = vc.theme;
  Rect box = Rect::from_edges(name_at.x - 4, name_at.y - 3, right, name_at.y + 19);
  vc.canvas.fill_rounded_rect(box, 5, t.field_bg);
  vc.canvas.stroke_rounded_rect(box, 5, 1.4f, t.border);
  // One shared text field serves every rename; renaming() matches a single kind and id, so only
  // one row shows it.
  kivo_ui::TextInput& field = vc.state.fields.rename;
  // The box starts 4 left of and 3 above name_at, so this padding puts the edited text exactly
  // where the name was drawn.
  field.set_padding(4, 3);  // the text starts exactly where the name stood
  field.apply_layout_external(box);
  field.draw(vc.canvas);
  hit_within(vc, box, area, control::FocusRename{});
}

bool renaming(const ChatState& st, RenameKind kind, std::string_view id) {
  // Both kind and id must match, so a category and a channel sharing an id are not confused.
  return st.view.renaming && st.view.renaming->kind == kind && st.view.renaming->id == id;
}

void category_header(ViewCtx& vc, const TreeFrame& f, const TreeRow& row) {
  const auto& t = vc.theme;
  const Category& cat = *row.category;
  Rect r = row_rect(f, row);
  const float mid = r.center().y;
  // The add button is a square as wide as the row is high, at the row's right end.
  Rect plus{r.right() - r.h, r.y, r.h, r.h};
  vc.canvas.text(cat.collapsed ? "▸" : "▾", {r.x + 4, line_top(vc, mid, 10)}, 10, t.muted_text);
  Point name_at{r.x + 18, line_top(vc, mid, 10.5f, 2)};
  vc.canvas.text_centered("+", plus, 16, t.muted_text);
  // The toggle's hit region stops where the plus square starts, so the two regions never overlap.
  hit_within(vc, {r.x, r.y, r.w - r.h, r.h}, f.list, control::CategoryToggle{cat.id});
  hit_within(vc, plus, f.list, control::AddChannel{cat.workspace, cat.id});
  if (renaming(vc.state, RenameKind::Category, cat.id))
    rename_field(vc, name_at, plus.x - 4, f.list);
  else
    text_line(vc, upper_case(cat.name), name_at, 10.5f, 2, t.muted_text, plus.x - 4 - name_at.x);
}

// The row's own content, drawn relative to `r` (which a sideways drag shifts).
void channel_content(ViewCtx& vc, const Channel& c, Rect r, bool selected, bool rename_open, Rect area) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  const float mid = r.center().y;
  const bool voice = c.kind == ChannelKind::Voice;
  const bool unread = c.unread > 0;
  if (selected) {
    vc.canvas.fill_rounded_rect(r, 8, t.lift(t.accent, 0.72f));
    vc.canvas.fill_rounded_rect({r.x, mid - 10, 4, 20}, 2, t.primary);
  }
  kivo_ui::Color name_color = selected ? t.link_text : unread ? t.text : t.muted_text;
  vc.canvas.text(voice ? "🔊" : "#", {r.x + 10, line_top(vc, mid, 14)}, 14, selected ? t.link_text : t.muted_text);
  Point name_at{r.x + 32, line_top(vc, mid, 14, unread ? 2 : 1)};
  if (rename_open)
    rename_field(vc, name_at, r.right() - 8, area);
  else
    text_line(vc, c.name, name_at, 14, unread ? 2 : 1, name_color, r.w - 80);

  // For the voice channel of the current call, the accent dot replaces the unread pill.
  if (voice && st.call.in_call && st.call.channel == c.id) {
    vc.canvas.fill_circle({r.right() - 16, mid}, 4, t.accent);
  } else if (unread) {
    count_pill(vc, r.right() - 8, mid, std::max(vc.text.line_height(11) + t.small_gap, 18.f), c.unread);
  }
}

void channel_row(ViewCtx& vc, const TreeFrame& f, const TreeRow& row) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  const Channel& c = *row.channel;
  Rect r = row_rect(f, row);
  const bool voice = c.kind == ChannelKind::Voice;
  // Voice channels are never shown as selected; only a text channel matching the current channel
  // is.
  const bool selected = !voice && c.id == st.view.current_channel;
  const bool rename_open = renaming(st, RenameKind::Channel, c.id);

  const ChannelDrag& drag = st.view.drag;
  // Only a rightward drag of this channel shifts it; a leftward drag clamps to 0 and draws nothing
  // extra.
  float shift = drag.active && drag.channel == c.id ? std::max(drag.current.x - drag.start.x, 0.f) : 0.f;
  // The red backdrop and trash mark stay fixed while the content slides right over them; the
  // rounded clip keeps the shifted content inside the row's shape.
  if (shift > 0) {
    vc.canvas.fill_rounded_rect(r, 8, t.alert.scale_alpha(0.9f));
    vc.canvas.text("🗑", {r.right() - 30, line_top(vc, r.center().y, 14)}, 14, Colors::white());
    vc.canvas.push_clip(r, 8);
    vc.canvas.push_transform(shift, 0);
  }
  channel_content(vc, c, r, selected, rename_open, f.list);
  // Popped in the reverse order of the pushes above.
  if (shift > 0) {
    vc.canvas.pop_transform();
    vc.canvas.pop_clip();
  }
  // While renaming, the row records no hit region, so clicks reach the rename field's FocusRename
  // region; the region uses the unshifted rect.
  if (!rename_open) {
    if (voice) hit_within(vc, r, f.list, control::VoiceChannel{c.id});
    else hit_within(vc, r, f.list, control::Channel{c.id});
  }
}

void participant_row(ViewCtx& vc, const TreeFrame& f, const TreeRow& row) {
  const auto& t = vc.theme;
  const CallParticipant& p = *row.participant;
  Rect r = row_rect(f, row);
  // The layout height includes a 2-pixel gap; removing it keeps mid centred on the drawn part.
  r.h -= 2;  // the row's share of the gap below it
  const float mid = r.center().y;
  // The speaking ring shows only for a participant who is talking and not muted.
  const bool live = p.talking && !p.muted;
  std::string name = display_name(vc.state, p.user);
  const Person* person = workspace_person(vc.state, p.user);
  std::string initials = person && !person->initials.empty() ? person->initials : initials_for(name);
  Point centre{r.x + 47, mid};
  if (live) vc.canvas.stroke_circle(centre, 11.5f, 2, t.accent);
  kivo_ui::Avatar::draw(vc.canvas, centre, 9, initials, color_for_index(t, person ? person->color_idx : 0));

  float right = r.right() - 10;
  // Muted wins over audio-only; the mark is right-aligned and the name's width shrinks by the mark
  // plus 6.
  const char* mark = p.muted ? "🔇" : p.audio_only ? "🎧" : nullptr;
  if (mark) {
    float w = vc.text.measure(mark, 12);
    vc.canvas.text(mark, {right - w, line_top(vc, mid, 12)}, 12, p.muted ? t.alert : t.muted_text);
    right -= w + 6;
  }
  // The name starts past the avatar's radius of 9 plus an 8 gap.
  float name_x = centre.x + 9 + 8;
  text_line(vc, name, {name_x, line_top(vc, mid, 12)}, 12, 1, live ? t.text : t.muted_text, right - name_x);
}

// The header: title, online pill, separator; answers the separator's y.
float workspace_header(ViewCtx& vc, Rect sb, const Workspace* ws) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  const float title_x = sb.x + t.inset, header_right = sb.right() - t.inset;
  const float title_h = vc.text.line_height(t.title_text_size, 2);
  float title_right = header_right;
  float separator_y = sb.y + 52;

  // The online pill appears only when the workspace lists someone other than the local identity.
  if (has_other_people(st.model.workspace_people, st.identity)) {
    std::string label = online_pill_text(st.model.workspace_people);
    const float pill_h = 18;
    // Left padding 8, dot 6 (centre at 11, radius 3), gap 5, label, right padding 9; the label
    // therefore starts at pill.x + 19.
    float pill_w = 8 + 6 + 5 + vc.text.measure(label, 10.5f) + 9;
    Rect pill;
    // If the pill fits beside the title it sits at the right on the title's line; otherwise it
    // goes below the title, capped to the header width, and pushes the separator down to 8 below
    // it.
    if (pill_beside_title(header_right - title_x, pill_w, 8)) {
      pill = {header_right - pill_w, sb.y + 26 - pill_h / 2, pill_w, pill_h};
      title_right = pill.x - 8;
    } else {
      pill = {title_x, sb.y + 26 + title_h / 2 + 4, std::min(pill_w, header_right - title_x), pill_h};
      separator_y = pill.bottom() + 8;
    }
    vc.canvas.fill_rounded_rect(pill, 9, t.lift(t.accent, 0.72f));
    vc.canvas.fill_circle({pill.x + 11, pill.center().y}, 3, t.accent);
    text_line(vc, label, {pill.x + 19, line_top(vc, pill.center().y, 10.5f)}, 10.5f, 1, t.muted_text,
              pill.right() - 8 - (pill.x + 19));
  }
  // With no workspace found the title reads " channels".
  std::string title = (ws ? ws->name : std::string()) + " channels";
  text_line(vc, title, {title_x, sb.y + 26 - title_h / 2}, t.title_text_size, 2, t.text, title_right - title_x);
  kivo_ui::surface::separator(vc.canvas, sb.x + 12, sb.right() - 12, separator_y);
  return separator_y;
}

void draw_workspace(ViewCtx& vc, Rect sb) {
  const auto& t = vc.theme;
  ChatState& st = vc.state;
  const Workspace* ws = st.workspace(st.view.shown_workspace);
  float separator_y = workspace_header(vc, sb, ws);

  // The add-category card.
  float card_h = std::max(vc.text.line_height(11) + 2 * t.small_gap + 4, 26.f);
  Rect card{sb.x + 12, separator_y + t.hairline + 6, sb.w - 24, card_h};
  kivo_ui::surface::card(vc.canvas, card, 7, t.lift(t.accent, 0.35f));
  vc.canvas.text_centered(vc.catalog.t("chat-sidebar-add-category"), card, 11, t.muted_text);
  vc.hit(card, control::AddCategory{st.view.shown_workspace});

  const bool footer = identity_footer_shown(st);
  const float footer_h = footer ? identity_footer_height(vc) : 0;
  // The tree's visible area runs from the card's bottom to the footer's top; rows are clipped and
  // their hit regions cut to it.
  TreeFrame frame{sb, Rect::from_edges(sb.x, card.bottom(), sb.right(), sb.bottom() - footer_h)};

  TreeMetrics m;
  m.category_header = std::max(vc.text.line_height(14) + 2 * t.small_gap, 24.f);
  m.channel_row = std::max(vc.text.line_height(14, 2) + 2 * t.small_gap, 32.f);
  // The extra 2 is the gap that participant_row later subtracts from each participant row.
  m.participant_row = std::max(vc.text.line_height(12) + 2 * t.small_gap, 24.f) + 2;
  TreeSource src{st.view.shown_workspace, st.model.channels, st.model.categories, st.model.voice_participants,
                 st.model.workspace_people};
  // Rows start 8 below the card; the list bottom only stops new category headers, so later channel
  // rows may lie beyond it.
  std::vector<TreeRow> rows = layout_channel_tree(src, m, card.bottom() + 8, frame.list.bottom());

  vc.canvas.push_clip(frame.list);
  for (const TreeRow& row : rows) {
    // Rows starting at or below the list's bottom are skipped; the clip handles rows cut partway.
    if (row.y >= frame.list.bottom()) continue;
    switch (row.kind) {
      case TreeRowKind::CategoryHeader: category_header(vc, frame, row); break;
      case TreeRowKind::Channel: channel_row(vc, frame, row); break;
      case TreeRowKind::Participant: participant_row(vc, frame, row); break;
    }
  }
  vc.canvas.pop_clip();

  // The footer is drawn after the clip is popped, below the list area.
  if (footer) draw_identity_footer(vc, Rect::from_edges(sb.x, sb.bottom() - footer_h, sb.right(), sb.bottom()));
}

}  // namespace

void draw_sidebar(ViewCtx& vc) {
  const Rect sb = vc.regions().sidebar;
  vc.canvas.fill_rect(sb, vc.theme.panel_bg);
  vc.canvas.push_clip(sb);
  if (vc.state.view.inbox) draw_inbox(vc, sb);
  else draw_workspace(vc, sb);
  vc.canvas.pop_clip();
  // The edge line is inset by one hairline so it lies inside the sidebar's own rect.
  kivo_ui::surface::vertical_separator(vc.canvas, sb.right() - vc.theme.hairline, sb.y, sb.bottom());
}

}  // namespace chat
