/*
 * Computes the call view's rectangles and builds its button looks and text labels. None of these
 * functions keeps state, and each result depends only on its arguments.
 */
#include "call/call_layout.h"

#include <algorithm>
#include <cmath>

namespace chat {

using kivo_ui::Rect;

// Tries every column count from 1 to n and keeps the best score. For 800×600 and n=3 the gap is
// 16: one column scores about 172, three columns about 128, and two columns score 392 and win.
// That gives two rows of 392×292 tiles, with the single last tile starting at x=204.
std::vector<Rect> grid_layout(Rect area, size_t n) {
  n = std::max<size_t>(n, 1);
  float W = area.w, H = area.h;
  if (W <= 1 || H <= 1) return {};
  // The gap is 5% of the shorter side, kept within 6..16.
  float gap = std::clamp(std::min(W, H) * 0.05f, 6.f, 16.f);
  size_t best_c = 0;
  float best_score = -1, best_w = 0, best_h = 0;
  for (size_t c = 1; c <= n; ++c) {
    size_t r = (n + c - 1) / c;
    float w = (W - gap * float(c - 1)) / float(c);
    float h = (H - gap * float(r - 1)) / float(r);
    if (w <= 0 || h <= 0) continue;
    float a = w / h;
    // Aspect ratios between 0.85 and 2.4 are not penalised; outside that range the score is scaled
    // down in proportion to how far the ratio strays.
    float p = a > 2.4f ? 2.4f / a : a < 0.85f ? a / 0.85f : 1.f;
    float score = p * std::min(w, 1.6f * h);
    // The comparison is strict, so on a tie the smaller column count is kept.
    if (score > best_score) {
      best_score = score;
      best_c = c;
      best_w = w;
      best_h = h;
    }
  }
  if (best_c == 0) return {};
  size_t c = best_c, r = (n + c - 1) / c;
  std::vector<Rect> tiles;
  tiles.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    size_t row = i / c, col = i % c;
    // Only the last row may be short; it holds n − c·(r − 1) tiles and is centred by its own
    // width.
    size_t in_row = row == r - 1 ? n - c * (r - 1) : c;
    float start = area.x + (W - (float(in_row) * best_w + gap * float(in_row - 1))) / 2;
    tiles.push_back({start + (best_w + gap) * float(col), area.y + (best_h + gap) * float(row), best_w, best_h});
  }
  return tiles;
}

StageLayout stage_layout(Rect area, size_t n) {
  n = std::max<size_t>(n, 1);
  float y0 = area.y, y1 = area.bottom(), W = area.w;
  // The strip height is 24% of the area height within 88..190, but never over 40%; for a height of
  // 500 that is 120.
  float s = std::min(std::clamp((y1 - y0) * 0.24f, 88.f, 190.f), (y1 - y0) * 0.4f);
  // The stage stops 14 above the strip and is at least 1 tall.
  float b = std::max(y1 - s - 14, y0 + 1);
  StageLayout out;
  out.stage = Rect::from_edges(area.x, y0, area.right(), b);
  out.strip_top = b + 14;
  float t = y1 - out.strip_top;
  if (W <= 1 || t <= 1) return out;
  // Tiles share the width with 12 between them and are at most 1.5× the strip height wide. For
  // W=1000, n=4 and a strip of 120, tiles are 180 wide and the row starts 122 in from the left
  // edge.
  float width = std::max(1.f, std::clamp((W - 12 * float(n - 1)) / float(n), 1.f, 1.5f * t));
  float x = area.x + (W - (12 * float(n - 1) + float(n) * width)) / 2;
  for (size_t i = 0; i < n; ++i) out.tiles.push_back({x + (width + 12) * float(i), out.strip_top, width, t});
  return out;
}

std::vector<CallBarSlot> call_bar_layout(Rect surface, float spacing) {
  std::vector<CallBarButton> buttons = {CallBarButton::Microphone, CallBarButton::Audio, CallBarButton::Size,
                                        CallBarButton::Leave};
  if (surface.w < kCallBarNarrow) std::erase(buttons, CallBarButton::Size);
  float k = float(buttons.size());
  // The bar keeps 12 of margin on each side, and buttons never shrink below 24. For a width of 400
  // and spacing 8, four buttons are each 88 wide.
  float width = std::max(24.f, (surface.w - 24 - spacing * (k - 1)) / k);
  float y = surface.bottom() - kCallBarBottom;
  std::vector<CallBarSlot> out;
  float x = surface.x + 12;
  for (CallBarButton b : buttons) {
    out.push_back({b, {x, y, width, kCallBarButtonHeight}});
    x += width + spacing;
  }
  return out;
}

CallBarLook call_bar_look(CallBarButton button, bool muted, bool deafened) {
  switch (button) {
    case CallBarButton::Microphone: return {muted ? "Unmute" : "Mute", muted ? "🔇" : "🎤", muted, false};
    case CallBarButton::Audio: return {deafened ? "Undeafen" : "Deafen", deafened ? "🔕" : "🎧", deafened, false};
    case CallBarButton::Size: return {"Expand", "⤢", false, false};
    case CallBarButton::Leave: return {"Leave", "✕", false, true};
  }
  // Reached only for a value outside the four named buttons.
  return {"", "", false, false};
}

std::string participant_summary(size_t count, bool open) {
  std::string arrow = open && count < 13 ? "▾" : "▸";
  return arrow + " " + std::to_string(count) + " in call · " + (count < 4 ? "peer-to-peer" : "host relay");
}

std::string call_subtitle(size_t count, const std::optional<std::string>& sharer_name, bool local_sharer) {
  std::string s = std::to_string(count) + " in the call";
  if (local_sharer) return s + " · You are sharing a screen";
  if (sharer_name) return s + " · " + *sharer_name + " is sharing a screen";
  return s;
}

std::string stage_label(const std::string& sharer_name, bool local_sharer) {
  return "Live · " + (local_sharer ? std::string("Your screen") : sharer_name + "'s screen");
}

// Two spaces separate the icon from the name.
std::string name_badge(const std::string& name, bool muted) { return std::string(muted ? "🔇" : "🎤") + "  " + name; }

float placeholder_avatar_radius(float tile_height, float scale) {
  return std::clamp(0.22f * tile_height, 16 * scale, 46 * scale);
}

}  // namespace chat
