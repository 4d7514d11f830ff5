/*
 * Places and draws the popover above the main composer that lists attachment candidates.
 * attachment_panel_rect derives the box from the window, the composer, the scale and the candidate
 * count. draw_attachment_panel uses the same visible_rows limit and the same row heights, so its
 * header, rows and overflow line fill that box. Each visible row registers an AttachPick hit
 * unless an import is running.
 */
#include "views/attachment_panel.h"

#include <algorithm>

#include "actions/attachment_files.h"
#include "runtime/ui/surface.h"

namespace chat {

namespace {

using kivo_ui::Rect;

constexpr float kEdge = 12;  // kept free between the panel and the window's edges

// Rows shown at once for a display scale.
size_t visible_rows(float s) { return s <= 1.15f ? 6 : s <= 1.5f ? 4 : 2; }

// Videos get a film icon. Names with an image extension get the thumbnail the image store holds
// under the file's path, or a placeholder. Other files get a bare page icon. Every tile gets an
// outline.
void candidate_tile(ViewCtx& vc, const AttachmentCandidate& c, Rect tile) {
  const auto& t = vc.theme;
  if (c.video) {
    kivo_ui::surface::card(vc.canvas, tile, 8, t.field_bg);
    vc.canvas.text_centered("🎬", tile, 16, t.text);
  } else if (matches_extension(c.name, kImageExtensions)) {
    if (kivo_ui::ImageRef thumb = vc.state.images.get(c.path)) {
      kivo_ui::image_store::paint_image_cover(vc.canvas, *thumb, tile, 8);
    } else {
      kivo_ui::surface::card(vc.canvas, tile, 8, t.panel_bg);
      vc.canvas.text_centered("🖼", tile, 16, t.text);
    }
  } else {
    vc.canvas.text_centered("📄", tile, 16, t.text);
  }
  kivo_ui::surface::outline(vc.canvas, tile, 8);
}

}  // namespace

Rect attachment_panel_rect(Rect window, Rect composer, float s, size_t candidates) {
  // The width grows with scale up to 1.25 and is cut to the window less both edges, but it is
  // never under 220. Scale 1 gives 360, scale 2 gives 450.
  const float width = std::max(std::min(std::min(s, 1.25f) * 360, window.w - 2 * kEdge), 220.f);
  // Starts at the composer's left edge, is pulled left if its right edge would come closer than 12
  // to the window's, but never lies closer than 12 to the window's left edge.
  const float x = std::max(std::min(composer.x, window.right() - width - kEdge), window.x + kEdge);
  const size_t rows = std::min(candidates, visible_rows(s));
  // A header of 56 per scale unit, then either a 46-unit empty line or the rows plus 8, then 8
  // more. At scale 1, three candidates give 56 + 156 + 8 + 8 = 228.
  float height = s * 56 + (candidates == 0 ? s * 46 : float(rows) * s * 52 + 8) + 8;
  // Ten candidates at scale 1 show 6 rows and add 20 for the overflow line, 404 in all.
  if (candidates > rows) height += s * 20;
  const float bottom = composer.y - 10;
  // The bottom stays 10 above the composer; only the top is clamped to 12 below the window's top,
  // and the height is kept.
  const float top = std::max(bottom - height, window.y + kEdge);
  return {x, top, width, height};
}

void draw_attachment_panel(ViewCtx& vc) {
  const auto& t = vc.theme;
  // The padding stops growing past scale 1.2.
  const float s = t.scale, pad = 14 * std::min(s, 1.2f);
  const AttachmentPanel& panel = vc.state.view.attach;
  const auto& candidates = panel.candidates;
  Rect box = attachment_panel_rect(vc.regions().bounds, vc.regions().composer, s, candidates.size());
  kivo_ui::surface::popover(vc.canvas, box, 14);
  // Keeps row highlights and text inside the rounded box; both return paths pop this clip.
  vc.canvas.push_clip(box, 14);

  // Header: title, count, status, separator.
  const float header_x = box.x + pad, inner_w = box.w - 2 * pad;
  std::string count = std::to_string(candidates.size());
  const float count_w = vc.text.measure(count, 11.5f);
  // The title leaves room for the count and an 8-pixel gap.
  vc.canvas.text_truncated("Share a file", {header_x, box.y + 12 * s}, 13.5f, t.text, inner_w - count_w - 8);
  const float title_mid = box.y + 12 * s + vc.text.line_height(13.5f) / 2;
  vc.canvas.text(count, {box.right() - pad - count_w, title_mid - vc.text.line_height(11.5f) / 2}, 11.5f,
                 t.muted_text);
  if (panel.status)
    vc.canvas.text_truncated(*panel.status, {header_x, box.y + 30 * s}, 10.5f,
                             is_error_status(*panel.status) ? t.alert : t.muted_text, inner_w);
  // The separator lies 4 above the body, which starts at 56 per scale unit.
  kivo_ui::surface::separator(vc.canvas, box.x + 8, box.right() - 8, box.y + 56 * s - 4);

  float y = box.y + 56 * s;
  if (candidates.empty()) {
    // A pending listing request shows the loading line; otherwise the line names the directory
    // that was listed.
    std::string line = panel.listing_request ? std::string("Loading attachments\xE2\x80\xA6")
                                             : "No attachments in " + listing_dir(vc.state.attach_jobs).string();
    const float h = vc.text.line_height(12.5f);
    vc.canvas.text_truncated(line, {header_x, y + (s * 46 - h) / 2}, 12.5f, t.muted_text, inner_w);
    vc.canvas.pop_clip();
    return;
  }

  const size_t rows = std::min(candidates.size(), visible_rows(s));
  const float row_h = 52 * s, tile_side = 38 * s;
  const kivo_ui::Point pointer = vc.state.view.pointer;
  // Part of the 8 that attachment_panel_rect adds to the rows' height.
  y += 4;
  for (size_t i = 0; i < rows; ++i) {
    const AttachmentCandidate& c = candidates[i];
    Rect row{box.x + 6, y, box.w - 12, row_h};
    // The hover highlight follows the pointer position stored in the view state.
    if (row.contains(pointer)) kivo_ui::surface::card(vc.canvas, row, 10, t.lift(t.accent, 0.35f));
    Rect tile{row.x + pad - 6, row.y + (row_h - tile_side) / 2, tile_side, tile_side};
    candidate_tile(vc, c, tile);
    const float text_x = tile.right() + 12, text_w = std::max(row.right() - 10 - text_x, 0.f);
    const float name_h = vc.text.line_height(13.5f), size_h = vc.text.line_height(11.f);
    const float text_y = row.y + (row_h - name_h - 2 - size_h) / 2;
    vc.canvas.text_truncated(c.name, {text_x, text_y}, 13.5f, t.text, text_w);
    // The size line appears only when the candidate's size is known.
    if (c.size)
      vc.canvas.text_truncated(kivo_ui::format::bytes(*c.size), {text_x, text_y + name_h + 2}, 11.f, t.muted_text,
                               text_w);
    // While an import is running, the rows are drawn but get no hit regions, so none can be
    // picked.
    if (!panel.import_request) vc.hit(row, control::AttachPick{c});
    y += row_h;
  }
  if (candidates.size() > rows) {
    // For example, ten candidates with 6 rows shown give "+4 more in the workspace".
    std::string more = "+" + std::to_string(candidates.size() - rows) + " more in the workspace";
    // Centred in the 20-unit strip that starts 4 below the last row.
    vc.canvas.text_truncated(more, {header_x, y + 4 + (s * 20 - vc.text.line_height(11.f)) / 2}, 11.f,
                             t.muted_text, inner_w);
  }
  vc.canvas.pop_clip();
}

}  // namespace chat
