/*
 * Paints two fixed mock screenshots with cairo, a four-tile call grid and a shared-screen view of
 * a design tool, and encodes each one as PNG bytes. Small helpers build rounded paths, gradients,
 * text and glyphs on the cairo context passed in, and the two draw functions lay everything out
 * from the size constants and literal offsets. render_png owns the surface and context for one
 * image. The public accessors keep each result in a function-local static, so each picture is
 * rendered once, on first use, and the same bytes are returned afterwards.
 */
#include "actions/demo_pictures.h"

#include <cairo.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace chat {

namespace {

struct Rgb {
  double r, g, b;
};

// Unpacks 0xRRGGBB into three channels in the range 0 to 1; for example, hex(0x336699) gives 0.2,
// 0.4 and 0.6.
constexpr Rgb hex(uint32_t v) { return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0}; }

void set(cairo_t* cr, Rgb c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is clamped to half the shorter side so opposite arcs never overlap; w = 20, h = 12,
  // r = 10 becomes r = 6, which gives a pill.
  r = std::min({r, w / 2, h / 2});
  // A new sub-path keeps cairo from drawing a line from the current point to the first arc.
  cairo_new_sub_path(cr);
  // The corners go clockwise from the top right, with angles measured in cairo's y-down space.
  cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

void fill_rounded(cairo_t* cr, double x, double y, double w, double h, double r, Rgb c, double alpha = 1) {
  rounded(cr, x, y, w, h, r);
  set(cr, c, alpha);
  cairo_fill(cr);
}

void vertical_gradient(cairo_t* cr, double x, double y, double w, double h, double r, Rgb top, Rgb bottom) {
  // The gradient runs from the top left to a point 35% across the bottom edge, so it slants
  // slightly instead of running straight down.
  cairo_pattern_t* p = cairo_pattern_create_linear(x, y, x + w * 0.35, y + h);
  cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  rounded(cr, x, y, w, h, r);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  // The pattern can be destroyed after the fill because the context took its own reference when
  // the pattern became the source.
  cairo_pattern_destroy(p);
}

void text(cairo_t* cr, const std::string& s, double x, double baseline, double size, Rgb c, bool bold = false,
          double alpha = 1) {
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  set(cr, c, alpha);
  cairo_move_to(cr, x, baseline);
  cairo_show_text(cr, s.c_str());
}

double text_width(cairo_t* cr, const std::string& s, double size, bool bold = false) {
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // x_advance is where the next glyph would start; it is used to right-align the timer and to size
  // the name tag and the badge.
  return e.x_advance;
}

// A person on camera: head and shoulders, lit from the upper left, clipped to the tile.
void person(cairo_t* cr, double cx, double cy, double scale, Rgb skin, Rgb shirt, Rgb hair) {
  set(cr, shirt);
  // These are the shoulders: the upper half of a circle flattened to 62% height. The arc is added
  // under save/restore, so the scale shapes the path but not the fill that follows.
  cairo_save(cr);
  cairo_translate(cr, cx, cy + 62 * scale);
  cairo_scale(cr, 1, 0.62);
  cairo_arc(cr, 0, 0, 58 * scale, std::numbers::pi, 2 * std::numbers::pi);
  cairo_restore(cr);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The rectangle overlaps the half-ellipse by half a pixel so no seam shows, and it runs past the
  // tile's bottom, where the caller's clip cuts it off.
  cairo_rectangle(cr, cx - 58 * scale, cy + 62 * scale - 0.5, 116 * scale, 200 * scale);  // down past the frame
  cairo_fill(cr);
  // neck
  set(cr, skin);
  cairo_rectangle(cr, cx - 9 * scale, cy + 14 * scale, 18 * scale, 16 * scale);
  cairo_fill(cr);
  // hair behind the head, then the face
  set(cr, hair);
  // The hair is a full circle drawn before the face, so it shows only around the face's edge.
  cairo_arc(cr, cx, cy - 4 * scale, 27 * scale, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  set(cr, skin);
  cairo_save(cr);
  cairo_translate(cr, cx, cy + 2 * scale);
  // The face is narrowed to 86% width to make an oval.
  cairo_scale(cr, 0.86, 1);
  cairo_arc(cr, 0, 0, 25 * scale, 0, 2 * std::numbers::pi);
  cairo_restore(cr);
  cairo_fill(cr);
  // fringe
  set(cr, hair);
  cairo_save(cr);
  cairo_translate(cr, cx, cy - 14 * scale);
  cairo_scale(cr, 1, 0.5);
  // The fringe is the upper half of a flattened circle, laid over the top of the face.
  cairo_arc(cr, 0, 0, 24 * scale, std::numbers::pi, 2 * std::numbers::pi);
  cairo_restore(cr);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A microphone glyph; crossed out when muted.
void mic(cairo_t* cr, double cx, double cy, double s, Rgb c, bool muted) {
  set(cr, c);
  rounded(cr, cx - 2.5 * s, cy - 6 * s, 5 * s, 9 * s, 2.5 * s);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.4 * s);
  // With y pointing down, the arc from 0 to pi is the lower half, the cup under the capsule.
  cairo_arc(cr, cx, cy, 5 * s, 0, std::numbers::pi);
  cairo_stroke(cr);
  cairo_move_to(cr, cx, cy + 5 * s);
  cairo_line_to(cr, cx, cy + 7.5 * s);
  cairo_stroke(cr);
  // The slash is drawn last, over the rest of the glyph.
  if (muted) {
    set(cr, hex(0xf2545b));
    cairo_set_line_width(cr, 1.8 * s);
    cairo_move_to(cr, cx - 6 * s, cy - 7 * s);
    cairo_line_to(cr, cx + 6 * s, cy + 7 * s);
    cairo_stroke(cr);
  }
}

struct Tile {
  const char* name;
  Rgb top, bottom, skin, shirt, hair;
  bool speaking, muted;
};

void call_tile(cairo_t* cr, double x, double y, double w, double h, const Tile& t) {
  // The background comes first, then the clip, so the glow and the person stay inside the rounded
  // tile; restore drops the clip before the name tag.
  vertical_gradient(cr, x, y, w, h, 10, t.top, t.bottom);
  cairo_save(cr);
  rounded(cr, x, y, w, h, 10);
  cairo_clip(cr);
  // a soft window light behind the person
  cairo_pattern_t* glow = cairo_pattern_create_radial(x + w * 0.7, y + h * 0.2, 4, x + w * 0.7, y + h * 0.2, w * 0.6);
  cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 0.18);
  cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  // The scale is h / 150, so a 150-pixel tile draws the person at base size and taller tiles
  // enlarge it.
  person(cr, x + w / 2, y + h * 0.42, h / 150, t.skin, t.shirt, t.hair);
  cairo_restore(cr);
  // name tag
  double tag_w = text_width(cr, t.name, 11.5, true) + 34;
  fill_rounded(cr, x + 8, y + h - 30, tag_w, 22, 6, hex(0x0b0c10), 0.62);
  mic(cr, x + 20, y + h - 19, 0.9, hex(0xffffff), t.muted);
  text(cr, t.name, x + 30, y + h - 15, 11.5, hex(0xffffff), true);
  if (t.speaking) {
    // The ring is inset by 1.5 with radius 9, so a 3-wide stroke stays inside the tile's radius-10
    // edge.
    rounded(cr, x + 1.5, y + 1.5, w - 3, h - 3, 9);
    set(cr, hex(0x3ddc84));
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
}

void round_button(cairo_t* cr, double cx, double cy, double r, Rgb fill, const std::function<void()>& glyph) {
  set(cr, fill);
  cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  // The glyph runs after the fill so it paints on top; the caller's lambdas read cx at that
  // moment.
  glyph();
}

void draw_call_grid(cairo_t* cr) {
  const double W = kCallGridWidth, H = kCallGridHeight;
  set(cr, hex(0x121318));
  cairo_paint(cr);
  // top bar: call title and timer
  fill_rounded(cr, 12, 10, 8, 8, 4, hex(0xf2545b));
  text(cr, "design-crit huddle", 26, 18.5, 12, hex(0xe8e9ee), true);
  std::string timer = "12:47";
  text(cr, timer, W - 12 - text_width(cr, timer, 11.5), 18.5, 11.5, hex(0x9a9db0));

  const Tile tiles[4] = {
      {"Maya Chen", hex(0x3b4a6b), hex(0x1d2333), hex(0xe0b38f), hex(0x4f5bd5), hex(0x2b1d16), true, false},
      {"Jonas Weber", hex(0x5a4636), hex(0x261d18), hex(0xf1c7a5), hex(0x2e9d6b), hex(0xc49a5a), false, false},
      {"Priya Nair", hex(0x40365c), hex(0x1c1828), hex(0xb9825e), hex(0xd9822b), hex(0x151012), false, true},
      {"You", hex(0x2f4f4f), hex(0x162222), hex(0xd8a27c), hex(0x6b6f7b), hex(0x4a3020), false, false},
  };
  const double top = 28, bar = 50, gap = 8, margin = 12;
  // Two columns and two rows share the space between the title strip (28) and the control bar
  // (50); for a width of 640, tw = (640 - 24 - 8) / 2 = 304.
  const double tw = (W - 2 * margin - gap) / 2, th = (H - top - bar - gap - 6) / 2;
  // Tile i goes to column i % 2 and row i / 2.
  for (int i = 0; i < 4; ++i)
    call_tile(cr, margin + (i % 2) * (tw + gap), top + (i / 2) * (th + gap), tw, th, tiles[i]);

  // controls
  const double cy = H - bar / 2 + 1, r = 17;
  const Rgb button = hex(0x2a2c35), white = hex(0xffffff);
  // The buttons are 44 apart (2r + 10). Starting at W/2 - 66 puts them at -66, -22 and +22 from
  // the centre, and the end pill at +66, so the row is centred.
  double cx = W / 2 - 3 * (2 * r + 10) / 2;
  round_button(cr, cx, cy, r, button, [&] { mic(cr, cx, cy, 1.3, white, false); });
  cx += 2 * r + 10;
  round_button(cr, cx, cy, r, button, [&] {
    set(cr, white);
    rounded(cr, cx - 9, cy - 6, 13, 12, 3);
    cairo_fill(cr);
    cairo_move_to(cr, cx + 5, cy - 1);
    cairo_line_to(cr, cx + 10, cy - 5);
    cairo_line_to(cr, cx + 10, cy + 5);
    cairo_line_to(cr, cx + 5, cy + 1);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  cx += 2 * r + 10;
  round_button(cr, cx, cy, r, hex(0x4f5bd5), [&] {
    set(cr, white);
    cairo_set_line_width(cr, 1.8);
    rounded(cr, cx - 9, cy - 7, 18, 12, 2);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - 4, cy + 8);
    cairo_line_to(cr, cx + 4, cy + 8);
    cairo_stroke(cr);
  });
  cx += 2 * r + 10;
  set(cr, hex(0xe5484d));
  // The pill is 12 wider than a button and rounded by r, so both its ends are full half-circles.
  rounded(cr, cx - r - 6, cy - r, 2 * r + 12, 2 * r, r);
  cairo_fill(cr);
  set(cr, white);
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx - 9, cy + 2);
  cairo_curve_to(cr, cx - 4, cy - 5, cx + 4, cy - 5, cx + 9, cy + 2);
  cairo_stroke(cr);
  // The line cap is reset to its default so later strokes on this context are unaffected.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// A line of placeholder text in a mock interface.
void bar(cairo_t* cr, double x, double y, double w, double h, Rgb c, double alpha = 1) {
  // A radius of half the height makes both ends round.
  fill_rounded(cr, x, y, w, h, h / 2, c, alpha);
}

void draw_shared_shot(cairo_t* cr) {
  const double W = kSharedShotWidth, H = kSharedShotHeight;
  set(cr, hex(0x1b1c22));
  cairo_paint(cr);
  // the presented application window
  const double wx = 14, wy = 30, ww = W - 28, wh = H - 44;
  fill_rounded(cr, wx, wy, ww, wh, 10, hex(0xf7f7f9));
  cairo_save(cr);
  // The clip makes the title bar and side panels follow the window's rounded corners; it lasts
  // until the restore before the pointer.
  rounded(cr, wx, wy, ww, wh, 10);
  cairo_clip(cr);
  cairo_rectangle(cr, wx, wy, ww, 28);
  set(cr, hex(0xe6e7ec));
  cairo_fill(cr);
  const Rgb dots[3] = {hex(0xff5f57), hex(0xfebc2e), hex(0x28c840)};
  for (int i = 0; i < 3; ++i) {
    set(cr, dots[i]);
    cairo_arc(cr, wx + 16 + i * 16, wy + 14, 5, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
  text(cr, "Call overlay \xE2\x80\x94 v3 handoff", wx + ww / 2 - 70, wy + 18.5, 11.5, hex(0x3a3d48), true);

  // left navigation
  const double nx = wx, ny = wy + 28, nw = 128, nh = wh - 28;
  cairo_rectangle(cr, nx, ny, nw, nh);
  set(cr, hex(0xeceef3));
  cairo_fill(cr);
  text(cr, "Frames", nx + 14, ny + 22, 10.5, hex(0x6b6f7b), true);
  const char* frames[] = {"Call grid", "Speaker view", "Screen share", "Floating call", "Tokens"};
  for (int i = 0; i < 5; ++i) {
    double y = ny + 34 + i * 26;
    // Only the first entry gets the highlight, the accent square and bold text.
    if (i == 0) fill_rounded(cr, nx + 8, y, nw - 16, 22, 6, hex(0x4f5bd5), 0.16);
    fill_rounded(cr, nx + 16, y + 7, 8, 8, 2, i == 0 ? hex(0x4f5bd5) : hex(0x8a94b8));
    text(cr, frames[i], nx + 30, y + 15, 11, i == 0 ? hex(0x3a44b0) : hex(0x3a3d48), i == 0);
  }

  // the canvas with the frame under review
  const double cx = nx + nw + 18, cy = ny + 16, cw = wx + ww - cx - 150, ch = nh - 32;
  fill_rounded(cr, cx, cy, cw, ch, 8, hex(0xffffff));
  rounded(cr, cx, cy, cw, ch, 8);
  set(cr, hex(0xd9dce3));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  text(cr, "Call grid \xC2\xB7 1280 \xC3\x97 800", cx, cy - 4, 9.5, hex(0x6b6f7b));
  // mock frame: a dark call area with four tiles and a control row
  const double fx = cx + 14, fy = cy + 14, fw = cw - 28, fh = ch - 70;
  fill_rounded(cr, fx, fy, fw, fh, 8, hex(0x16181d));
  const Rgb tones[4] = {hex(0x3b4a6b), hex(0x5a4636), hex(0x40365c), hex(0x2f4f4f)};
  // 22 is taken off the tile height for the row of control dots at the bottom of the frame.
  const double tg = 6, tw = (fw - 3 * tg) / 2, th = (fh - 3 * tg - 22) / 2;
  for (int i = 0; i < 4; ++i) {
    double tx = fx + tg + (i % 2) * (tw + tg), ty = fy + tg + (i / 2) * (th + tg);
    fill_rounded(cr, tx, ty, tw, th, 6, tones[i]);
    set(cr, hex(0xffffff), 0.35);
    cairo_arc(cr, tx + tw / 2, ty + th * 0.45, th * 0.2, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    bar(cr, tx + 6, ty + th - 12, 34, 6, hex(0xffffff), 0.5);
  }
  for (int i = 0; i < 4; ++i) {
    set(cr, i == 3 ? hex(0xe5484d) : hex(0x2a2c35));
    // Four dots 18 apart, starting 27 left of centre, land at -27, -9, 9 and 27, so they are
    // centred; the last dot takes its own colour.
    cairo_arc(cr, fx + fw / 2 - 27 + i * 18, fy + fh - 12, 6, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
  // a review comment pinned on the frame
  const double px = fx + fw * 0.62, py = fy + th * 0.55;
  set(cr, hex(0xd9822b));
  cairo_arc(cr, px, py, 9, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  text(cr, "2", px - 3.5, py + 4, 11, hex(0xffffff), true);
  // palette swatches under the frame
  const Rgb swatches[5] = {hex(0x4f5bd5), hex(0x2e9d6b), hex(0xd9822b), hex(0xa24fc4), hex(0xe5484d)};
  for (int i = 0; i < 5; ++i) fill_rounded(cr, fx + i * 30, fy + fh + 14, 24, 24, 6, swatches[i]);
  text(cr, "Spacing 8 \xC2\xB7 Radius 10", fx + 160, fy + fh + 30, 10.5, hex(0x6b6f7b));

  // inspector
  const double ix = wx + ww - 136, iy = ny;
  cairo_rectangle(cr, ix, iy, 136, nh);
  set(cr, hex(0xffffff));
  cairo_fill(cr);
  // The half-pixel offset puts the 1-wide border on whole pixels so it stays sharp; the width is
  // still 1 from the canvas stroke.
  cairo_move_to(cr, ix + 0.5, iy);
  cairo_line_to(cr, ix + 0.5, iy + nh);
  set(cr, hex(0xd9dce3));
  cairo_stroke(cr);
  text(cr, "Inspect", ix + 12, iy + 22, 10.5, hex(0x6b6f7b), true);
  const char* labels[] = {"Tile radius", "Gap", "Name tag", "Speaking ring"};
  const char* values[] = {"10", "8", "62% black", "#3DDC84"};
  for (int i = 0; i < 4; ++i) {
    double y = iy + 40 + i * 44;
    text(cr, labels[i], ix + 12, y + 10, 10, hex(0x6b6f7b));
    fill_rounded(cr, ix + 12, y + 16, 112, 20, 5, hex(0xeef0f4));
    text(cr, values[i], ix + 20, y + 30, 10.5, hex(0x1d1d22));
  }
  bar(cr, ix + 12, iy + nh - 40, 112, 26, hex(0x4f5bd5));
  text(cr, "Export", ix + 50, iy + nh - 23, 11, hex(0xffffff), true);
  cairo_restore(cr);

  // presenter's pointer and the presenting badge above the window
  const double mx = cx + cw * 0.58, my = cy + ch * 0.42;
  cairo_move_to(cr, mx, my);
  cairo_line_to(cr, mx, my + 17);
  cairo_line_to(cr, mx + 4.5, my + 13);
  cairo_line_to(cr, mx + 8, my + 20);
  cairo_line_to(cr, mx + 11, my + 18.5);
  cairo_line_to(cr, mx + 7.5, my + 11.5);
  cairo_line_to(cr, mx + 13, my + 11.5);
  cairo_close_path(cr);
  set(cr, hex(0x1d1d22));
  // fill_preserve keeps the arrow path, so the same outline is then stroked over the fill.
  cairo_fill_preserve(cr);
  set(cr, hex(0xffffff));
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  std::string badge = "Maya is presenting";
  double bw = text_width(cr, badge, 11, true) + 30;
  // The width is the badge text plus 30, which covers the dot at x 25 and the text starting at 34;
  // the radius of 9.5 is half the height.
  fill_rounded(cr, 14, 6, bw, 19, 9.5, hex(0x2e9d6b));
  set(cr, hex(0xffffff));
  cairo_arc(cr, 25, 15.5, 3.5, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  text(cr, badge, 34, 19.5, 11, hex(0xffffff), true);
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  // closure is the vector that render_png passes; every chunk cairo emits is appended, and success
  // is always reported.
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

std::vector<uint8_t> render_png(int w, int h, void (*draw)(cairo_t*)) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  // The context is destroyed and the surface flushed before encoding, so all drawing has reached
  // the pixels.
  cairo_destroy(cr);
  std::vector<uint8_t> png;
  cairo_surface_flush(surface);
  // A failed encode yields an empty vector rather than partial bytes.
  if (cairo_surface_write_to_png_stream(surface, append, &png) != CAIRO_STATUS_SUCCESS) png.clear();
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace

const std::vector<uint8_t>& call_grid_png() {
  // A function-local static is initialised only once, even with concurrent first calls, so the
  // picture is rendered on the first call and the reference stays valid for the rest of the
  // program.
  static const std::vector<uint8_t> png = render_png(kCallGridWidth, kCallGridHeight, draw_call_grid);
  return png;
}

const std::vector<uint8_t>& shared_shot_png() {
  static const std::vector<uint8_t> png = render_png(kSharedShotWidth, kSharedShotHeight, draw_shared_shot);
  return png;
}

}  // namespace chat
