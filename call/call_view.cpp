/*
 * Draws the call view for a frame while the local person is in a call: either the expanded overlay
 * over the content column or the floating surface at its attached place, recording hit regions for
 * the controls. draw_call_view picks the mode and stores the rectangle it drew into
 * call_view.surface. Both modes build the people list with call_view_participants and lay out from
 * the bottom up: the controls first, then the summary and status, then the body in what is left.
 * The body holds the participant list and draw_media, which shows a stage over a filmstrip when
 * stage_show finds a shared screen and a tile grid otherwise. SurfaceCtx lets draw_call_surface
 * draw without recording hits.
 */
#include "call/call_view.h"

#include <algorithm>

#include "call/call_layout.h"
#include "runtime/ui/avatar.h"
#include "runtime/ui/color.h"
#include "runtime/ui/image_store.h"
#include "runtime/ui/surface.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

using kivo_ui::Color;
using kivo_ui::Point;
using kivo_ui::Rect;

// Also feeds call_chrome_rect's full and folded heights, so changing it resizes the attached
// surface.
constexpr float kHeaderHeight = 40;     // the floating surface's drag strip
// Shared by the surface fill, clip, shadow and outline so that their corners line up.
constexpr float kSurfaceRadius = 14;

// Draws while recording hits only where the surface is part of the window.
struct SurfaceCtx {
  ViewCtx& vc;
  bool record_hits;
  // Without record_hits the control is dropped, so nothing drawn through this context can be
  // clicked.
  void hit(Rect r, ChatControl c) {
    if (record_hits) vc.hit(r, std::move(c));
  }
};

// The rail colour mixed toward the accent, 16% in dark themes and 22% in light ones; used for
// tiles and for a stage that has no picture.
Color tile_fill(const kivo_ui::Theme& t) { return kivo_ui::Colors::mix(t.rail_bg, t.accent, t.is_dark() ? 0.16f : 0.22f); }

// The top of a line centred on `mid`: a line height of 16 at mid 100 starts at 92.
float text_top(ViewCtx& vc, float mid, float size, int weight = 1) { return mid - vc.text.line_height(size, weight) / 2; }

// The shared screen on show, if any: the local share, else a participant whose screen arrived,
// else one whose record says it shares (its picture is still on its way).
struct StageShow {
  std::string sharer;      // user id
  bool local = false;
  kivo_ui::ImageRef image;
};

// The local share wins even before its picture exists, with a null image. After it comes the first
// remote entry in screen_images whose image is set, in map order by user id, and then the first
// remote sharing record of the call channel.
std::optional<StageShow> stage_show(const ChatState& st, const CallViewState& view) {
  if (st.call.sharing) {
    auto it = view.screen_images.find(st.identity.local.user_id);
    return StageShow{st.identity.local.user_id, true, it == view.screen_images.end() ? nullptr : it->second};
  }
  for (const auto& [user, image] : view.screen_images)
    if (image && !st.identity.is_local(user)) return StageShow{user, false, image};
  if (auto it = st.model.voice_participants.find(st.call.channel); it != st.model.voice_participants.end())
    for (const auto& p : it->second)
      if (p.sharing && !st.identity.is_local(p.user)) return StageShow{p.user, false, nullptr};
  return std::nullopt;
}

// Initials come from the workspace person when it has them, else from the display name. The local
// identity's initials replace them only when no workspace person exists. Without a person the
// colour index is 0.
void avatar_for(ViewCtx& vc, const std::string& user, Point centre, float radius) {
  std::string name = display_name(vc.state, user);
  const Person* person = workspace_person(vc.state, user);
  std::string initials = person && !person->initials.empty() ? person->initials : initials_for(name);
  if (vc.state.identity.is_local(user) && !vc.state.identity.local.initials.empty() && !person)
    initials = vc.state.identity.local.initials;
  kivo_ui::Avatar::draw(vc.canvas, centre, radius, initials, color_for_index(vc.theme, person ? person->color_idx : 0));
}

// Bottom-left pill, text width plus 16, capped at the tile width less both paddings; skipped when
// that leaves 16 or less or the tile is shorter than the pill plus both paddings.
void name_badge_pill(ViewCtx& vc, Rect tile, const std::string& text) {
  const auto& t = vc.theme;
  float h = vc.text.line_height(12) + 6;
  float w = std::min(vc.text.measure(text, 12) + 16, tile.w - 2 * t.chip_padding);
  if (w <= 16 || tile.h < h + 2 * t.chip_padding) return;
  Rect pill{tile.x + t.chip_padding, tile.bottom() - t.chip_padding - h, w, h};
  vc.canvas.fill_rounded_rect(pill, h / 2, Color{0, 0, 0, 0.5f});
  vc.text.draw_text_weighted(vc.canvas, text, {pill.x + 8, pill.y + 3}, 12, 1, kivo_ui::Colors::white(), pill.w - 16);
}

// The local tile shows the local preview and others their latest camera picture. With a picture
// the local name becomes "You (host)"; without one a placeholder avatar and label are drawn.
void draw_tile(ViewCtx& vc, Rect r, const CallParticipant& p) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  const CallViewState& view = st.call_view;
  bool local = st.identity.is_local(p.user);
  float radius = std::min(12.f, r.h / 4);
  vc.canvas.fill_rounded_rect(r, radius, tile_fill(t));

  kivo_ui::ImageRef image;
  if (local) image = view.local_preview;
  else if (auto it = view.camera_images.find(p.user); it != view.camera_images.end()) image = it->second;
  std::string name = display_name(st, p.user);
  if (image) {
    kivo_ui::image_store::paint_image_cover(vc.canvas, *image, r, radius);
    if (local) name = "You (host)";
  } else {
    // Avatar and label centred in what the name badge leaves free.
    float a = placeholder_avatar_radius(r.h, t.scale);
    float label_h = vc.text.line_height(11.5f);
    // Leaves out the badge's height: a 12-point line plus 6, as in name_badge_pill, and one
    // padding.
    Rect free{r.x, r.y, r.w, r.h - (vc.text.line_height(12) + 6 + t.chip_padding)};
    // The label shows only when the free height holds the avatar, the label and 10 more.
    bool label = free.h >= 2 * a + label_h + 10;
    float block = 2 * a + (label ? 6 + label_h : 0);
    // The avatar and label block is centred vertically. For a free centre at y 100, a = 30 and a
    // label height of 14, the block is 80, the avatar centre sits at 90 and the label at 126.
    Point centre{free.center().x, free.center().y - block / 2 + a};
    // The avatar is skipped when the free height is no more than its diameter plus 2.
    if (free.h > 2 * a + 2) avatar_for(vc, p.user, centre, a);
    if (label) {
      const char* text = p.audio_only ? "Camera off" : "No video";
      float w = vc.text.measure(text, 11.5f);
      vc.canvas.text(text, {centre.x - w / 2, centre.y + a + 6}, 11.5f, t.muted_text);
    }
  }
  // A talking outline only for an unmuted participant.
  if (p.talking && !p.muted) vc.canvas.stroke_rounded_rect(r, radius, 2, t.primary);
  name_badge_pill(vc, r, name_badge(name, p.muted));
}

// With a picture: the painted screen, a primary outline and a pill with an alert-coloured dot and
// the sharer's label. Without one: a tile-coloured placeholder with a title and a hint, one set
// for a local share and one for a remote share.
void draw_stage(ViewCtx& vc, Rect stage, const StageShow& show) {
  const auto& t = vc.theme;
  std::string sharer = display_name(vc.state, show.sharer);
  if (show.image) {
    kivo_ui::image_store::paint_image_cover(vc.canvas, *show.image, stage, 16);
    vc.canvas.stroke_rounded_rect(stage, 16, 2, t.primary);
    std::string label = stage_label(sharer, show.local);
    Rect pill{stage.x + 12, stage.y + 12, vc.text.measure(label, 11.5f) + 34, 24};
    vc.canvas.fill_rounded_rect(pill, 12, Color{0, 0, 0, 0.55f});
    vc.canvas.fill_circle({pill.x + 14, pill.center().y}, 4, t.alert);
    vc.canvas.text(label, {pill.x + 24, text_top(vc, pill.center().y, 11.5f)}, 11.5f, kivo_ui::Colors::white());
    return;
  }
  vc.canvas.fill_rounded_rect(stage, 16, tile_fill(t));
  std::string title = show.local ? "You're sharing your screen" : sharer + " is sharing a screen";
  const char* hint = show.local ? "Everyone in the call sees your screen" : "Connecting to the shared screen\xE2\x80\xA6";
  float title_y = stage.center().y - 10;
  // A screen outline above the texts, as far as the stage has room for it.
  if (stage.h > 150) {
    Rect screen{stage.center().x - 34, title_y - 70, 68, 44};
    vc.canvas.stroke_rounded_rect(screen, 6, 2, t.muted_text);
    vc.canvas.line({screen.center().x, screen.bottom()}, {screen.center().x, screen.bottom() + 8}, 2, t.muted_text);
    vc.canvas.line({screen.center().x - 14, screen.bottom() + 9}, {screen.center().x + 14, screen.bottom() + 9}, 2,
                   t.muted_text);
  }
  vc.canvas.text_centered(title, {stage.x, title_y, stage.w, vc.text.line_height(15)}, 15, t.text);
  vc.canvas.text_centered(hint, {stage.x, title_y + 22, stage.w, vc.text.line_height(12)}, 12, t.muted_text);
}

// Tiles, or the stage above its filmstrip, in `area`.
void draw_media(ViewCtx& vc, Rect area, const std::vector<CallParticipant>& people) {
  // A degenerate area draws nothing, neither stage nor tiles.
  if (area.w <= 1 || area.h <= 1) return;
  auto show = stage_show(vc.state, vc.state.call_view);
  std::vector<Rect> tiles;
  if (show) {
    // stage_layout answers the stage rectangle and the filmstrip's tiles for this many people.
    StageLayout s = stage_layout(area, people.size());
    draw_stage(vc, s.stage, *show);
    tiles = s.tiles;
  } else {
    tiles = grid_layout(area, people.size());
  }
  // Tiles and people pair by index; when the layout answers fewer tiles than people, the rest are
  // not drawn.
  for (size_t i = 0; i < tiles.size() && i < people.size(); ++i) draw_tile(vc, tiles[i], people[i]);
}

// Rows of 30 start 6 below the top, shifted up by list_scroll, and stop once a row starts below
// the area. The clip cuts rows that are only partly visible.
void draw_participant_list(SurfaceCtx& sc, Rect area, const std::vector<CallParticipant>& people) {
  ViewCtx& vc = sc.vc;
  const auto& t = vc.theme;
  vc.canvas.fill_rounded_rect(area, 10, t.is_dark() ? t.field_bg : t.window_bg);
  vc.canvas.push_clip(area, 10);
  const float row = 30;
  float y = area.y + 6 - vc.state.call_view.list_scroll;
  for (const auto& p : people) {
    if (y > area.bottom()) break;
    float mid = y + row / 2;
    avatar_for(vc, p.user, {area.x + 20, mid}, 10);
    float right = area.right() - 10;
    // A muted mark takes precedence over "Camera off"; either one narrows the name's width by its
    // own width plus 8.
    const char* mark = p.muted ? "🔇" : p.audio_only ? "Camera off" : nullptr;
    if (mark) {
      float w = vc.text.measure(mark, 11.5f);
      vc.canvas.text(mark, {right - w, text_top(vc, mid, 11.5f)}, 11.5f, p.muted ? t.alert : t.muted_text);
      right -= w + 8;
    }
    bool live = p.talking && !p.muted;
    // The name is drawn at weight 2 while the participant talks unmuted, otherwise at weight 1.
    vc.text.draw_text_weighted(vc.canvas, display_name(vc.state, p.user), {area.x + 38, text_top(vc, mid, 12.5f)}, 12.5f,
                               live ? 2 : 1, t.text, std::max(right - area.x - 38, 0.f));
    y += row;
  }
  vc.canvas.pop_clip();
}

// The status line and the participant summary above `bottom`; answers the top of what it drew.
float summary_and_status(SurfaceCtx& sc, Rect r, float bottom, size_t count) {
  ViewCtx& vc = sc.vc;
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  float lh = vc.text.line_height(12);
  float y = bottom - lh;
  std::string summary = participant_summary(count, st.call.participants_open);
  float w = std::min(vc.text.measure(summary, 12), r.w);
  vc.text.draw_text_weighted(vc.canvas, summary, {r.x, y}, 12, 1, t.muted_text, r.w);
  sc.hit({r.x - 4, y - 3, w + 8, lh + 6}, control::CallParticipantsToggle{});
  if (st.call.call_status) {
    float sh = vc.text.line_height(11.5f);
    y -= sh + 4;
    vc.text.draw_text_weighted(vc.canvas, *st.call.call_status, {r.x, y}, 11.5f, 1, t.alert, r.w);
  }
  return y;
}

// The return after the switch covers a value outside the four listed buttons.
ChatControl bar_control(CallBarButton b) {
  switch (b) {
    case CallBarButton::Microphone: return control::CallMute{};
    case CallBarButton::Audio: return control::CallDeafen{};
    case CallBarButton::Size: return control::CallExpand{};
    case CallBarButton::Leave: return control::CallLeave{};
  }
  return control::CallLeave{};
}

// One call button: icon and label, in the active, danger or plain style, lit under the pointer.
void call_button(SurfaceCtx& sc, Rect r, const std::string& icon, const std::string& label, bool active, bool danger,
                 ChatControl control, float size) {
  ViewCtx& vc = sc.vc;
  const auto& t = vc.theme;
  bool hovered = vc.state.view.hovered_call_control == control.index();
  Color fill = danger ? t.alert : active ? t.lift(t.alert, 0.55f) : t.lift(t.accent, 0.72f);
  if (hovered) fill = danger ? t.lift(t.alert, 0.15f) : kivo_ui::Colors::mix(fill, t.primary, 0.25f);
  // Ink is white on danger, alert when active (the theme text in dark themes) and the theme text
  // otherwise.
  Color ink = danger ? kivo_ui::Colors::white() : active ? t.alert : t.text;
  if (active && t.is_dark()) ink = t.text;
  vc.canvas.fill_rounded_rect(r, std::min(10.f, r.h / 2), fill);
  std::string text = icon + " " + label;
  if (vc.text.measure(text, size) > r.w - 8) text = icon;  // too narrow for the label
  float w = vc.text.measure(text, size);
  vc.text.draw_text_weighted(vc.canvas, text, {r.center().x - w / 2, text_top(vc, r.center().y, size, 2)}, size, 2, ink,
                             r.w - 4);
  sc.hit(r, std::move(control));
}

// Slots come from call_bar_layout, and their looks from the mute and deafen flags, at size 12.
void control_bar(SurfaceCtx& sc, Rect surface) {
  const CallSession& call = sc.vc.state.call;
  for (const CallBarSlot& slot : call_bar_layout(surface, sc.vc.theme.chip_padding)) {
    CallBarLook look = call_bar_look(slot.button, call.muted, call.deafened);
    call_button(sc, slot.rect, look.icon, look.label, look.active, look.danger, bar_control(slot.button), 12);
  }
}

// "Call" when the session's channel is not found.
std::string call_title(const ChatState& st) {
  const Channel* c = st.channel(st.call.channel);
  return c ? c->name : "Call";
}

// Always records hits, since the overlay is drawn only in the window.
void draw_expanded(ViewCtx& vc, Rect o) {
  const auto& t = vc.theme;
  ChatState& st = vc.state;
  SurfaceCtx sc{vc, true};
  auto people = call_view_participants(st);
  vc.canvas.fill_rect(o, t.window_bg);
  // What the overlay covers cannot be clicked through it.
  std::erase_if(st.hits.regions, [&](const HitRegion& h) { return o.intersect(h.rect) == h.rect; });

  // Header: the channel's name and who is here.
  float x = o.x + 24, y = o.y + 20;
  vc.text.draw_text_weighted(vc.canvas, call_title(st), {x, y}, 20, 3, t.text, o.w - 48);
  auto show = stage_show(st, st.call_view);
  std::optional<std::string> sharer;
  // Only a remote sharer is named; a local share is passed as the flag instead.
  if (show && !show->local) sharer = display_name(st, show->sharer);
  y += vc.text.line_height(20, 3) + 2;
  vc.text.draw_text_weighted(vc.canvas, call_subtitle(people.size(), sharer, show && show->local), {x, y}, 12, 1,
                             t.muted_text, o.w - 48);
  float body_top = y + vc.text.line_height(12) + 16;

  // Controls along the bottom, labelled from the catalog.
  const CallSession& call = st.call;
  struct Item {
    const char* icon;
    const char* key;
    bool active, danger;
    ChatControl control;
  };
  std::vector<Item> items = {
      {call.muted ? "🔇" : "🎤", call.muted ? "chat-call-unmute" : "chat-call-mute", call.muted, false, control::CallMute{}},
      {call.deafened ? "🔕" : "🎧", call.deafened ? "chat-call-undeafen" : "chat-call-deafen", call.deafened, false,
       control::CallDeafen{}},
      {"📷", "chat-call-audio-only", call.audio_only, false, control::CallAudioOnly{}},
      {"⤡", "chat-call-collapse", false, false, control::CallExpand{}},
      {"✕", "chat-call-leave", false, true, control::CallLeave{}},
  };
  const float bh = 40, gap = 10;
  std::vector<float> widths;
  // Starting at -gap makes n buttons count n-1 gaps.
  float total = -gap;
  for (const auto& it : items) {
    widths.push_back(vc.text.measure(std::string(it.icon) + " " + vc.catalog.t(it.key), 13) + 32);
    total += widths.back() + gap;
  }
  // When the buttons exceed the width less the two 24 margins, widths and gaps all scale by one
  // factor: a total of 600 in 548 becomes 500, a factor of about 0.83.
  float squeeze = total > o.w - 48 ? (o.w - 48) / total : 1.f;
  // Centred, but never closer than 24 to the left edge.
  float bx = o.x + std::max((o.w - total * squeeze) / 2, 24.f), by = o.bottom() - 24 - bh;
  for (size_t i = 0; i < items.size(); ++i) {
    Rect r{bx, by, widths[i] * squeeze, bh};
    call_button(sc, r, items[i].icon, vc.catalog.t(items[i].key), items[i].active, items[i].danger, items[i].control, 13);
    bx += r.w + gap * squeeze;
  }

  // The summary (and status) above the controls, the participant list at the right when open.
  Rect text_area{o.x + 24, 0, o.w - 48, 0};
  // The summary sits 14 above the buttons and the body ends 12 above the summary or status.
  float body_bottom = summary_and_status(sc, text_area, by - 14, people.size()) - 12;
  Rect body = Rect::from_edges(o.x + 24, body_top, o.right() - 24, body_bottom);
  // The list opens only on a body wider than 480; it takes 240, and the body gives up 256 to leave
  // a 16 gap.
  if (st.call.participants_open && body.w > 480) {
    Rect list = Rect::from_edges(body.right() - 240, body.y, body.right(), body.bottom());
    draw_participant_list(sc, list, people);
    body.w -= 256;
  }
  draw_media(vc, body, people);
}

}  // namespace

// The width is 46% of the content, clamped to 320–460, then at most the content less 32 but not
// under 200. The full height is the header plus half the width plus 76, the folded height is the
// header plus 66, and collapse, clamped to 0..1, blends between them. For content 1000 wide: w
// 460, full 346, folded 106, and collapse 0.5 gives 226. It sits 16 in from the content's right
// and 16 below the top of the list, or of the content when the list is empty.
Rect call_chrome_rect(const WindowRegions& r, float collapse) {
  const Rect& area = r.list.empty() ? r.content : r.list;
  float w = std::clamp(r.content.w * 0.46f, 320.f, 460.f);
  w = std::min(w, std::max(r.content.w - 32, 200.f));
  float full = kHeaderHeight + w * 0.5f + 76, folded = kHeaderHeight + 66;
  float h = folded + (full - folded) * (1 - std::clamp(collapse, 0.f, 1.f));
  return {r.content.right() - w - 16, area.y + 16, w, h};
}

// Starts from a copy of the channel's records. The local person is inserted first only while in a
// call and not listed, and their talking is taken as !muted.
std::vector<CallParticipant> call_view_participants(const ChatState& st) {
  std::vector<CallParticipant> out;
  auto it = st.model.voice_participants.find(st.call.channel);
  if (it != st.model.voice_participants.end()) out = it->second;
  bool listed = std::any_of(out.begin(), out.end(), [&](const auto& p) { return st.identity.is_local(p.user); });
  if (!listed && st.call.in_call) {
    CallParticipant me;
    me.user = st.identity.local.user_id;
    me.talking = !st.call.muted;
    me.muted = st.call.muted;
    me.deafened = st.call.deafened;
    me.audio_only = st.call.audio_only;
    me.sharing = st.call.sharing;
    out.insert(out.begin(), me);
  }
  return out;
}

void draw_call_surface(ViewCtx& vc, Rect r, bool record_hits) {
  const auto& t = vc.theme;
  ChatState& st = vc.state;
  SurfaceCtx sc{vc, record_hits};
  auto people = call_view_participants(st);
  vc.canvas.fill_rounded_rect(r, kSurfaceRadius, t.panel_bg);
  vc.canvas.push_clip(r, kSurfaceRadius);

  // The drag strip: grip, channel and the live dot.
  Rect header{r.x, r.y, r.w, kHeaderHeight};
  // Hover lights the drag strip and shows the hint only when the hint fits within half the surface
  // width.
  bool hovered = st.call_view.hovered;
  if (hovered) vc.canvas.fill_rect(header, t.lift(t.accent, 0.8f));
  float mid = header.center().y;
  vc.canvas.text("⠿", {r.x + 12, text_top(vc, mid, 14)}, 14, hovered ? t.text : t.muted_text);
  vc.canvas.fill_circle({r.x + 36, mid}, 4, t.palette[0]);
  std::string title = "🔊 " + call_title(st);
  float right = r.right() - 12;
  if (hovered) {
    const char* hint = "Drag to move · double-click to pop out";
    float hw = vc.text.measure(hint, 11);
    if (hw < r.w * 0.5f) {
      vc.canvas.text(hint, {right - hw, text_top(vc, mid, 11)}, 11, t.muted_text);
      right -= hw + 10;
    }
  }
  vc.text.draw_text_weighted(vc.canvas, title, {r.x + 48, text_top(vc, mid, 13, 2)}, 13, 2, t.text,
                             std::max(right - r.x - 48, 0.f));
  vc.canvas.line({r.x, header.bottom()}, {r.right(), header.bottom()}, t.hairline, t.border);
  sc.hit(r, control::CallDragHandle{});  // the whole surface moves it; the controls lie on top

  // Bottom up: the bar, the summary and status, then the body in what is left.
  control_bar(sc, r);
  Rect text_area{r.x + 14, 0, r.w - 28, 0};
  // The summary sits 8 above the bar's reserved bottom; the body then fills from 10 under the
  // header to 8 above the summary.
  float text_top_y = summary_and_status(sc, text_area, r.bottom() - kCallBarBottom - 8, people.size());
  Rect body = Rect::from_edges(r.x + 12, header.bottom() + 10, r.right() - 12, text_top_y - 8);
  // A body of 8 or less is not drawn at all.
  if (body.h > 8) {
    // The participant list takes a column of a wide surface, the whole body of a small one.
    if (st.call.participants_open && body.w >= 560) {
      draw_participant_list(sc, Rect::from_edges(body.right() - 220, body.y, body.right(), body.bottom()), people);
      // The media area stops 232 from the right: the list's 220 column plus a 12 gap.
      draw_media(vc, Rect::from_edges(body.x, body.y, body.right() - 232, body.bottom()), people);
    } else if (st.call.participants_open) {
      draw_participant_list(sc, body, people);
    } else {
      draw_media(vc, body, people);
    }
  }
  vc.canvas.pop_clip();
  vc.canvas.stroke_rounded_rect(r, kSurfaceRadius, t.hairline, t.border);
}

// Outside a call nothing is drawn and call_view.surface is left as it was.
void draw_call_view(ViewCtx& vc) {
  ChatState& st = vc.state;
  if (!st.call.in_call) return;
  const WindowRegions& r = vc.regions();
  if (st.call.expanded) {
    draw_expanded(vc, r.content);
    st.call_view.surface = r.content;
    return;
  }
  kivo_ui::FloatingPlacement& placement = st.call_view.placement;
  // Fed every frame so the placement follows window resizes and collapse changes.
  placement.set_window_bounds(r.bounds);
  placement.set_attached_chrome(call_chrome_rect(r, st.call_view.collapse));
  if (!placement.is_attached()) return;  // the toolkit draws it on the desktop or handing back
  Rect at = placement.attached_rect();
  st.call_view.surface = at;
  // The shadow is drawn before the surface so the surface covers its inner part.
  kivo_ui::surface::shadow(vc.canvas, at, kSurfaceRadius, vc.theme.shadow, 22, 8);
  draw_call_surface(vc, at, true);
}

}  // namespace chat
