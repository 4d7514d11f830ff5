/*
 * Builds a demonstration window that puts the toolkit's widgets on one canvas: two text fields,
 * buttons, avatars, rich text, a picture, a video tile, a sliding panel, a context menu and a
 * floating card. The constructor generates its media up front: a PNG drawn with Cairo and served
 * through the ImageStore loader, and a clip of H.264 messages encoded from Cairo-drawn frames.
 * Each frame, sync feeds the clip one message at a time and installs wake callbacks once the
 * context can wake the loop. apply_layout computes every rectangle, and draw and handle_event both
 * rely on those rectangles. prepare_showcase loads everything synchronously and asks for the menu
 * to open at the next layout, so a screenshot shows a settled state.
 */
#include "runtime/ui/demo/demo_widget.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/callstream/h264_encoder.h"
#include "runtime/ui/avatar.h"
#include "runtime/ui/surface.h"
#include "runtime/ui/text_renderer.h"

namespace kivo_ui::demo {

namespace {

constexpr const char* kPicture = "demo://picture";
// With kClipFrameSeconds at 1/24 s, the 36 frames play for 1.5 s when syncs come often enough.
constexpr int kClipFrames = 36;
constexpr double kClipFrameSeconds = 1.0 / 24;

// Cairo's PNG stream callback: appends each chunk to the std::vector passed as the closure and
// always reports success, so the PNG ends up whole in memory.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// One frame of the demonstration clip at `phase` (0 to 1): a ball bouncing over soft bars, at the
// top of its third bounce when the clip ends.
void draw_clip_frame(cairo_t* cr, int w, int h, double phase) {
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgb(bg, 0, 0.12, 0.52, 0.58);
  cairo_pattern_add_color_stop_rgb(bg, 1, 0.30, 0.25, 0.66);
  cairo_set_source(cr, bg);
  cairo_paint(cr);
  cairo_pattern_destroy(bg);
  for (int i = 0; i < 8; i += 2) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
    cairo_rectangle(cr, i * w / 8.0, 0, w / 8.0, h);
    cairo_fill(cr);
  }
  // The floor sits at 82% of the height and the ball radius is 11% of it; for h = 240 that gives a
  // floor of 196.8 and r = 26.4.
  const double floor = h * 0.82, r = h * 0.11;
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_rectangle(cr, 0, floor, w, h - floor);
  cairo_fill(cr);
  // x moves linearly from 12% to 72% of the width. |sin(2.5πΦ)| is 0 at phase 0, 0.4 and 0.8 (ball
  // on the floor) and 1 at phase 1, which ends on the third peak; for h = 240 the peak y is 196.8
  // − 26.4 − 120 = 50.4.
  const double x = w * (0.12 + 0.6 * phase), y = floor - r - h * 0.5 * std::abs(std::sin(phase * 2.5 * M_PI));
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  // The shadow is a circle squashed to a quarter height; the path is built under the scale and
  // filled after the restore, so the stroke settings stay unscaled.
  cairo_save(cr);
  cairo_translate(cr, x, floor + 4);
  cairo_scale(cr, 1, 0.25);
  cairo_arc(cr, 0, 0, r, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 0.84, 0.36);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
}

// Mention candidates take their colours from the given theme's palette slots; the constructor
// passes Theme::light() whatever theme is drawn later.
std::vector<MentionCandidate> demo_people(const Theme& t) {
  return {{"u_ana", "Ana Lima", t.palette_color(0), false, ""},
          {"u_ben", "Ben Okafor", t.palette_color(3), false, ""},
          {"u_chloe", "Chloé Martin", t.palette_color(4), false, ""},
          {"u_dev", "Devi Rao", t.palette_color(5), false, ""},
          {"u_scribe", "Scribe", t.palette_color(2), true, ""},
          {"u_anders", "Anders Berg", t.palette_color(7), false, ""}};
}

}  // namespace

std::vector<uint8_t> demo_picture_png(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  // A vertical sky gradient is followed by a sun disc and a closed polygon for hills. The hills
  // run from the bottom-left corner to the bottom-right corner, so the lower edge is fully
  // covered.
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.29, 0.42, 0.86);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.95, 0.62, 0.45);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  cairo_set_source_rgb(cr, 1, 0.93, 0.6);
  cairo_arc(cr, w * 0.72, h * 0.36, h * 0.14, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.16, 0.24, 0.3);
  cairo_move_to(cr, 0, h);
  cairo_line_to(cr, w * 0.28, h * 0.5);
  cairo_line_to(cr, w * 0.5, h * 0.78);
  cairo_line_to(cr, w * 0.7, h * 0.58);
  cairo_line_to(cr, w, h * 0.9);
  cairo_line_to(cr, w, h);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::vector<uint8_t> out;
  // The surface is encoded only after cairo_destroy, so the PNG reflects every drawing operation.
  cairo_surface_write_to_png_stream(s, append_bytes, &out);
  cairo_surface_destroy(s);
  return out;
}

std::vector<std::vector<uint8_t>> demo_clip_messages(int w, int h, int frames) {
  std::vector<std::vector<uint8_t>> out;
  // If the encoder cannot be created, the result is empty; the caller then sees a clip of zero
  // messages, and playback never starts.
  auto encoder = kivo::callstream::H264Encoder::create(w, h, 24);
  if (!encoder) return out;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // One RGBA buffer, w·h·4 bytes, is reused for every frame and overwritten in full each time.
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  for (int t = 0; t < frames; ++t) {
    cairo_t* cr = cairo_create(s);
    // The phase is t/(frames−1), so the last frame lands exactly on 1 (frame 35 of 36). A
    // single-frame clip uses phase 0 to avoid dividing by zero.
    draw_clip_frame(cr, w, h, frames > 1 ? double(t) / (frames - 1) : 0);
    cairo_destroy(cr);
    // The flush is needed before reading the pixel data directly after Cairo has drawn.
    cairo_surface_flush(s);
    // Cairo keeps opaque pixels as 0xAARRGGBB words; the encoder takes R, G, B, A bytes.
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
      // Rows are addressed through the stride, which may be larger than w·4 because Cairo pads
      // rows.
      const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
      for (int x = 0; x < w; ++x) {
        uint8_t* px = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        // Alpha is written as 255 because the gradient paint in draw_clip_frame covers every pixel
        // opaquely.
        px[0] = uint8_t(row[x] >> 16), px[1] = uint8_t(row[x] >> 8), px[2] = uint8_t(row[x]), px[3] = 255;
      }
    }
    auto message = encoder->encode(rgba);
    // Only successful, non-empty encoder outputs are kept, so the clip can hold fewer messages
    // than frames.
    if (message.ok() && !message->empty()) out.push_back(std::move(*message));
  }
  cairo_surface_destroy(s);
  return out;
}

DemoWidget::DemoWidget() {
  ImageStoreConfig config;
  // The loader runs on ImageStore worker threads. The demo key is rendered in memory, and any
  // other key is read from disk with a 64 MiB (64 << 20 bytes) cap.
  config.loader = [](const std::string& key) -> kivo::Result<std::vector<uint8_t>> {
    if (key == kPicture) return demo_picture_png(640, 400);
    return read_file_bytes(key, 64u << 20);
  };
  m_images = std::make_unique<ImageStore>(std::move(config));
  m_video = std::make_unique<VideoPlayer>();
  m_clip = demo_clip_messages(320, 240, kClipFrames);
  // Setting the cursor to the clip size marks the clip as ended, so sync feeds nothing until
  // play_clip resets it.
  m_clip_next = m_clip.size();
  m_input.set_placeholder("Message #design");
  m_input.set_local_author("u_me");
  m_input.set_focused(true);
  m_input.set_mention_candidates(demo_people(Theme::light()));
  m_input.set_agent_marker("agent");
  m_second.set_placeholder("Rename channel…");
  m_disabled.disabled = true;
  // Each item carries a code; handle_event maps the chosen code back to the item's label for the
  // status line.
  m_menu.push(0, "Rename");
  m_menu.push(2, "Move up");
  m_menu.push(3, "Move down");
  m_menu.push(8, "Archive / unarchive");
  m_menu.push(1, "Delete", true);
}

void DemoWidget::prepare_showcase() {
  m_input.set_text("Shipping the composer on the shared TextInput — real caret, selection, and Ctrl+C/V 🎉\n"
                   "Enter sends, Shift+Enter for a new line.");
  const std::string& t = m_input.text();
  // The text set just above contains "selection", so find cannot return npos here; the selection
  // spans its bytes.
  size_t start = t.find("selection");
  m_input.set_selection(start, start + std::string("selection").size());
  m_sent = {"Morning! The new grid is in 🚀", "Looks great 👍🏽 — shipping today?"};
  // get only queues the load, and block_until_idle then waits up to 3 s. Because the store counts
  // a load as running until its notification has run, the picture is Ready afterwards unless the
  // wait timed out.
  m_images->get(kPicture);
  m_images->block_until_idle(std::chrono::seconds(3));
  // The whole clip, a frame at a time so that none is dropped: the tile shows its last frame.
  for (const auto& message : m_clip) {
    m_video->feed_frame(message);
    m_video->block_until_idle(std::chrono::seconds(1));
  }
  // The menu's anchor depends on m_image_rect, which exists only after layout, so the opening is
  // deferred to apply_layout.
  m_menu_pending = true;
}

void DemoWidget::play_clip(double now) {
  // Restarting sets the cursor to the first message and makes it due immediately; sync then feeds
  // one message per call.
  m_clip_next = 0;
  m_clip_due = now;
}

void DemoWidget::sync(WidgetContext& ctx) {
  // This runs once, when the context first offers a connected wake. Image loads then wake the
  // loop, and the player built in the constructor is replaced by one that can wake it.
  if (!m_wake_installed && ctx.wake.connected()) {
    m_images->set_on_loaded([wake = ctx.wake] { wake.wake(); });
    m_video = std::make_unique<VideoPlayer>(ctx.wake);
    m_wake_installed = true;
  }
  if (m_first_sync) {
    m_first_sync = false;
    m_images->get(kPicture);
    // Autoplay happens only in interactive runs; otherwise the clip waits for play_clip from a
    // click or from prepare_showcase.
    if (ctx.interactive) play_clip(ctx.now);
  }
  // At most one message is fed per sync, and never before its due time. The next due time counts
  // from this sync's clock, so slow syncs stretch the clip instead of bursting frames.
  if (m_clip_next < m_clip.size() && ctx.now >= m_clip_due) {
    m_video->feed_frame(m_clip[m_clip_next++]);
    m_clip_due = ctx.now + kClipFrameSeconds;
  }
  m_tooltip.tick(ctx.now);
}

void DemoWidget::apply_layout(WidgetContext& ctx, Rect bounds) {
  Widget::apply_layout(ctx, bounds);
  // The column width is half the window, capped at 560: a 1400-wide window gives 560, an 800-wide
  // one gives 400.
  float left = bounds.x + 32, width = std::min(560.f, bounds.w * 0.5f);
  m_input_frame = {left, bounds.y + 150, width, 120};
  m_input.apply_layout_external(m_input_frame.inset(4));
  m_second_frame = {left, m_input_frame.bottom() + 16, width, 40};
  m_second.apply_layout_external(m_second_frame.inset(2));
  float by = m_second_frame.bottom() + 24, bx = left;
  // Each button is as wide as its measured label plus 36 px of padding, with 12 px gaps, laid left
  // to right on one row.
  for (Button* b : {&m_primary, &m_secondary, &m_danger, &m_disabled}) {
    float w = TextRenderer::shared().measure_weighted(b->label, b->text_size, b->weight) + 36;
    b->rect = {bx, by, w, 36};
    bx += w + 12;
  }
  float right = left + width + 40;
  // The picture fills from the right column to 32 px before the window edge, but is never narrower
  // than 120 px.
  m_image_rect = {right, bounds.y + 150, std::max(120.f, bounds.right() - right - 32), 240};
  m_toggle_rect = {right, m_image_rect.bottom() + 70, 160, 34};
  m_detach.rect = {m_toggle_rect.right() + 12, m_toggle_rect.y, 110, 34};
  m_video_rect = {right, m_toggle_rect.bottom() + 24, 160, 120};
  m_floating.set_window_bounds(bounds);
  m_floating.set_attached_chrome({bounds.right() - 300, bounds.bottom() - 200, 270, 170});
  // A menu requested by prepare_showcase opens here, once the picture rectangle is known, clamped
  // to stay inside the window.
  if (m_menu_pending) {
    m_menu.open_at_clamped({m_image_rect.x + 40, m_image_rect.y + 30}, bounds);
    m_menu_pending = false;
  }
}

void DemoWidget::open_menu(Point at) { m_menu.open_at_clamped(at, m_bounds); }

void DemoWidget::draw(WidgetContext& ctx, Canvas& canvas) {
  const Theme& t = canvas.theme();
  auto& tr = TextRenderer::shared();
  canvas.clear(t.window_bg);
  Rect b = m_bounds;

  canvas.text("Kivo UI toolkit", {b.x + 32, b.y + 28}, 26, t.text, 3);
  canvas.text("Inter for the interface, Noto Color Emoji for 😀 🎉 🚀 ❤️ 👍🏽 👩‍💻 🇫🇮", {b.x + 32, b.y + 68}, 16,
              t.muted_text);
  surface::separator(canvas, b.x + 32, b.right() - 32, b.y + 104);

  // Sent messages with avatars, a rich text line with a highlighted mention.
  float y = b.y + 118;
  std::vector<TextRun> runs = {{"Rich text: ", t.text},
                               {"@Ana Lima", Colors::with_contrast(t.palette_color(0), t.window_bg, 4.5f),
                                t.palette_color(0).with_alpha(0.16f), 2},
                               {" can review the ", t.text},
                               {"weighted", t.link_text, std::nullopt, 3},
                               {" runs ✨", t.text}};
  // The rich text is shaped every frame at size 14 and wrapped at 560 px.
  RichTextLayout rich = RichTextLayout::shape(runs, 14, 560);
  draw_rich(canvas, rich, {b.x + 32, y});

  // The composer frame and the focused text field.
  surface::card_outlined(canvas, m_input_frame, 12, t.field_bg, m_input.focused() ? t.primary : t.border,
                         m_input.focused() ? 1.6f : 1.f);
  m_input.draw(canvas);
  surface::card_outlined(canvas, m_second_frame, 8, t.field_bg, m_second.focused() ? t.primary : t.border, 1.f);
  m_second.draw(canvas);
  for (const Button* btn : {&m_primary, &m_secondary, &m_danger, &m_disabled}) btn->draw(canvas);

  // Avatars with presence.
  float ay = m_primary.rect.bottom() + 46;
  const char* names[] = {"Ana Lima", "Ben Okafor", "Chloé Martin", "Devi Rao", "Scribe"};
  Color presence[] = {Color::rgb(0x2fb36b), Color::rgb(0xe3a33b), Color::rgb(0xd4393b), Color::rgb(0x9aa0ab),
                      Color::rgb(0x2fb36b)};
  for (int i = 0; i < 5; ++i) {
    Point c{b.x + 52 + i * 56.f, ay};
    Avatar::draw(canvas, c, 20, Avatar::initials_for_name(names[i]), t.palette_color(i == 4 ? 2 : i * 2 + 1 == 1 ? 0 : i + 2),
                 presence[i]);
  }
  canvas.text("Sent:", {b.x + 32, ay + 40}, 12.5f, t.muted_text, 2);
  float sy = ay + 60;
  for (const auto& line : m_sent) {
    // Sent lines stop being drawn once they would pass 24 px above the bottom edge; later lines
    // are simply not drawn.
    if (sy > b.bottom() - 24) break;
    canvas.text_truncated(line, {b.x + 32, sy}, 14, t.text, m_input_frame.w);
    sy += tr.line_height(14) + 4;
  }

  // The picture, painted to cover a rounded frame, with its caption.
  ImageRef picture = m_images->get(kPicture);
  if (picture) {
    surface::shadow(canvas, m_image_rect, 14, t.shadow.scale_alpha(0.6f), 12, 4);
    image_store::paint_image_cover(canvas, *picture, m_image_rect, 14);
  } else {
    surface::card(canvas, m_image_rect, 14, t.lift(t.accent, 0.35f));
    canvas.text_centered("🖼  Loading image…", m_image_rect, 14, t.muted_text);
  }
  char caption[96];
  // snprintf truncates to the 96-byte buffer. Before the picture is loaded, the caption reads 0×0
  // with a size of zero bytes.
  std::snprintf(caption, sizeof caption, "🖼  picture.png  %d×%d · %s", picture ? picture->width : 0,
                picture ? picture->height : 0, format::bytes(picture ? picture->byte_size() : 0).c_str());
  canvas.text(caption, {m_image_rect.x, m_image_rect.bottom() + 10}, 12, t.muted_text);

  // A sliding panel driven by a Transition.
  Button toggle{m_panel.is_open() ? "Hide panel" : "Show panel", ButtonStyle::Secondary, m_toggle_rect};
  toggle.draw(canvas);
  m_detach.label = m_floating.is_detached() ? "Attach" : "Detach";
  m_detach.draw(canvas);

  // The video tile: the newest frame the player decoded, or a placeholder before the first.
  surface::shadow(canvas, m_video_rect, 12, t.shadow.scale_alpha(0.6f), 12, 4);
  // paint_video reports false until the player has a picture, and the placeholder card is drawn in
  // that case.
  if (!paint_video(canvas, *m_video, m_video_rect, 12)) {
    surface::card(canvas, m_video_rect, 12, t.lift(t.accent, 0.35f));
    canvas.text_centered("🎥  Waiting for video…", m_video_rect, 12, t.muted_text);
  }
  std::optional<VideoPicture> shown = m_video->latest();
  std::snprintf(caption, sizeof caption, "🎥  clip.h264 · picture %llu",
                static_cast<unsigned long long>(shown ? shown->generation : 0));
  canvas.text_truncated(caption, {m_video_rect.x, m_video_rect.bottom() + 10}, 12, t.muted_text, m_video_rect.w);
  float v = m_panel.value();
  if (v > 0.001f) {
    // The panel is 300 px wide and slides in from the right by 300·v: at v = 0.5 its left edge is
    // 150 px inside the window. The scrim darkens in step with it.
    Rect panel{b.right() - 300 * v, b.y, 300, b.h};
    canvas.fill_rect(b, t.scrim.scale_alpha(0.35f * v));
    canvas.fill_rect(panel, t.panel_bg);
    surface::vertical_separator(canvas, panel.x, panel.y, panel.bottom());
    canvas.text("Panel", {panel.x + 16, panel.y + 16}, 15, t.text, 2);
    canvas.text_wrapped("Opened with Transition::set_open; the value eases from 0 to 1.", {panel.x + 16, panel.y + 44},
                        13, t.muted_text, 268);
  }

  // The floating card, attached inside the window unless detached.
  if (m_floating.is_attached()) {
    Rect r = m_floating.attached_rect();
    surface::shadow(canvas, r, 14, t.shadow, 18, 6);
    canvas.push_clip(r, 14);
    canvas.push_transform(r.x, r.y);
    // With the clip and translation in place, a sub-canvas of the card's size lets
    // draw_floating_surface draw from (0, 0), exactly as it does for a detached desktop window.
    Canvas sub(canvas.cairo(), {r.w, r.h}, t);
    draw_floating_surface("demo-float", sub);
    canvas.pop_transform();
    canvas.pop_clip();
  }

  canvas.text_truncated(m_status, {b.x + 32, b.bottom() - 28}, 12, t.muted_text, b.w - 64);
  // The menu, the composer's popups and the tooltip are drawn last so they sit above everything
  // else.
  m_menu.draw(canvas);
  m_input.draw_popups(canvas);
  m_tooltip.draw(canvas);
  (void)ctx;
}

std::vector<FloatingSurfaceDescriptor> DemoWidget::floating_surfaces() {
  // A single surface is offered. Its id "demo-float" must match the checks in floating_placement
  // and the id passed to draw_floating_surface.
  return {{"demo-float", "Floating card", "kivo.ui.demo", "demo-float", m_floating.attached_rect()}};
}

FloatingPlacement* DemoWidget::floating_placement(const std::string& id) {
  return id == "demo-float" ? &m_floating : nullptr;
}

void DemoWidget::draw_floating_surface(const std::string&, Canvas& canvas) {
  const Theme& t = canvas.theme();
  Size s = canvas.size();
  // On light themes a fixed dark fill is used so that the white text stays readable.
  canvas.fill_rounded_rect({0, 0, s.w, s.h}, 14, t.is_dark() ? t.popover_bg : Color::rgb(0x23252c));
  canvas.text("Floating surface", {14, 12}, 13.5f, Colors::white(), 2);
  canvas.text("Drag the title · Detach opens a desktop window", {14, 34}, 11.5f, Colors::white().with_alpha(0.7f));
  Avatar::draw(canvas, {s.w / 2, s.h / 2 + 16}, 30, "AL", t.palette_color(0), Color::rgb(0x2fb36b), nullptr,
               Color::rgb(0x23252c));
}

// Frames keep coming while the panel or the hand-off animates, a tooltip waits, an image load is
// pending, or clip messages remain to be fed.
bool DemoWidget::needs_animation_frame() const {
  return m_panel.is_animating() || m_floating.is_handoff_animating() || m_tooltip.waiting() || !m_images->is_idle() ||
         m_clip_next < m_clip.size();
}

void DemoWidget::write_text_probe() {
  // Test hook: KIVO_UI_DEMO_TEXT_FILE receives the composer's text after every change.
  const char* path = std::getenv("KIVO_UI_DEMO_TEXT_FILE");
  if (!path) return;
  // The text is written to a sibling temporary file and then renamed over the target, so a reader
  // never sees a half-written file. If opening fails, nothing happens.
  std::string tmp = std::string(path) + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fwrite(m_input.text().data(), 1, m_input.text().size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path);
  }
}

bool DemoWidget::handle_event(WidgetContext& ctx, const Event& event) {
  // An open menu sees each event first and can swallow it; choosing an item reports the item's
  // label in the status line.
  if (m_menu.is_open()) {
    MenuResponse r = m_menu.handle_event(event);
    if (r.chosen) {
      for (const auto& item : m_menu.items())
        if (item.code == *r.chosen) m_status = "Chose \"" + item.label + "\"";
    }
    if (r.consumed) return true;
  }
  if (auto* m = std::get_if<PointerMoveEvent>(&event)) {
    m_pointer = m->pos;
    std::optional<std::string> tip;
    // Where hover rectangles overlap, the later check wins, so the video tile's tip beats the
    // picture's tip.
    if (m_primary.rect.contains(m->pos)) tip = "Send the message (Enter)";
    if (m_image_rect.contains(m->pos)) tip = "A picture decoded on a worker thread";
    if (m_video_rect.contains(m->pos)) tip = "H.264 decoded on a worker thread · click to play again";
    m_tooltip.on_pointer(m->pos, tip, ctx.now);
    m_floating.update_drag(m->pos);
  }
  if (auto* b = std::get_if<PointerButtonEvent>(&event)) {
    // A right-click anywhere opens the context menu at the pointer, clamped to the widget bounds.
    if (b->pressed && b->button == PointerButton::Secondary) {
      open_menu(b->pos);
      return true;
    }
    if (b->pressed && b->button == PointerButton::Primary) {
      Rect fr = m_floating.attached_rect();
      // Only the top 30 px strip of the attached card starts a drag. Its check comes before the
      // toggle and the other targets, so it wins where they overlap.
      if (m_floating.is_attached() && Rect{fr.x, fr.y, fr.w, 30}.contains(b->pos)) {
        m_floating.begin_drag(b->pos);
        return true;
      }
      if (m_toggle_rect.contains(b->pos)) {
        m_panel.set_open(!m_panel.is_open());
        return true;
      }
      if (m_video_rect.contains(b->pos)) {
        play_clip(ctx.now);
        return true;
      }
      if (m_detach.rect.contains(b->pos)) {
        // Reattaching is confirmed at once, so the hand-off animation stops immediately and the
        // card returns to its chrome.
        if (m_floating.is_detached()) {
          m_floating.reattach_to_app();
          m_floating.confirm_app_adoption();
        } else {
          m_floating.detach_to_desktop({360, 240});
        }
        return true;
      }
      // Focus moves only when the click lands in one of the two frames; clicks elsewhere leave
      // focus as it was.
      bool in_first = m_input_frame.contains(b->pos), in_second = m_second_frame.contains(b->pos);
      if (in_first || in_second) {
        m_input.set_focused(in_first);
        m_second.set_focused(in_second);
      }
    }
    // Any button release ends a drag, including a release of the secondary button.
    if (!b->pressed) m_floating.end_drag();
  }
  bool clicked_send = m_primary.handle_event(event);
  m_secondary.handle_event(event);
  if (m_danger.handle_event(event)) m_status = "Delete pressed";
  if (m_secondary.handle_event(event)) m_input.set_text("");

  TextInputResponse r1 = m_input.handle_event(event);
  TextInputResponse r2 = m_second.handle_event(event);
  if (r1.submitted || clicked_send) {
    // An empty composer adds nothing to the sent list, but the text is still cleared, the status
    // still reads "Sent" and the probe is still written.
    if (!m_input.text().empty()) m_sent.push_back(m_input.text());
    m_input.set_text("");
    m_status = "Sent";
    write_text_probe();
  }
  if (m_input.take_dirty()) write_text_probe();
  // Escape closes the panel only when the composer did not consume the key itself.
  if (auto* k = std::get_if<KeyEvent>(&event); k && k->pressed && k->key == Key::Escape && !r1.consumed) {
    m_panel.set_open(false);
  }
  return r1.consumed || r2.consumed || clicked_send;
}

}  // namespace kivo_ui::demo
