/*
 * Lays out and paints one attachment inside a message. The height and draw functions both take the
 * frame from frame_size and add a caption only under the same condition, so the space a layout
 * reserves matches what is drawn. Drawing dispatches on the attachment variant: images come from
 * the image store or show a placeholder with a state line, videos show a play disc, and files a
 * tile with name and type. Without the Files permission every kind draws a lock card and no
 * caption.
 */
#include "views/attachment_card.h"

#include <algorithm>

#include "runtime/blobs/blobstore.h"
#include "runtime/ui/surface.h"
#include "views/message_layout.h"
#include "views/sidebar_layout.h"

namespace chat {

namespace {

using kivo_ui::Point;
using kivo_ui::Rect;

constexpr float kTopGap = 4;       // above the card
constexpr float kBottomGap = 4;    // below the card or its caption
constexpr float kCaptionGap = 6;   // between a picture and its caption
constexpr float kRadius = 12;

// The Files permission gates both the content and the caption.
bool may_show(const ViewCtx& vc) { return vc.state.permissions.check(kivo_ui::permissions::PermissionKind::Files); }

// The card's frame (picture or tile) with its top-left corner at the origin.
kivo_ui::Size frame_size(const ViewCtx& vc, const Attachment& a, float wrap) {
  // Pictures and videos are sized by media_card_size from their pixel dimensions within the wrap
  // width. Anything else is a file tile at most 360 wide and 58 high per unit of scale.
  if (const auto* image = std::get_if<attachment::Image>(&a)) return media_card_size(image->w, image->h, wrap);
  if (const auto* video = std::get_if<attachment::Video>(&a)) return media_card_size(video->w, video->h, wrap);
  return {std::min(wrap, 360.f), 58 * vc.theme.scale};
}

// Files carry their name and details inside the tile, so only images and videos get a caption
// line, and none is shown without the permission.
bool has_caption(const ViewCtx& vc, const Attachment& a) {
  return may_show(vc) && !std::holds_alternative<attachment::File>(a);
}

// The width, a separator sign and the height, with no spaces between them.
std::string pixel_size(uint32_t w, uint32_t h) { return std::to_string(w) + "\xC3\x97" + std::to_string(h); }

// The part after the file name's last ".", upper-cased; empty when there is none.
std::string file_kind(std::string_view name) {
  size_t dot = name.rfind('.');
  // "report.pdf" gives "PDF" and "a.tar.gz" gives "GZ"; a name without a dot, or ending in one,
  // gives an empty string.
  if (dot == std::string_view::npos || dot + 1 >= name.size()) return {};
  return upper_case(name.substr(dot + 1));
}

// An icon over a state line, both centred in `box`.
void centred_pair(ViewCtx& vc, Rect box, std::string_view icon, float icon_size, std::string_view line,
                  float line_size) {
  const float icon_h = vc.text.line_height(icon_size), line_h = vc.text.line_height(line_size), gap = 4;
  // The icon, a 4-pixel gap and the line form one block whose middle is the box's middle.
  float y = box.center().y - (icon_h + gap + line_h) / 2;
  vc.canvas.text_centered(icon, {box.x, y, box.w, icon_h}, icon_size, vc.theme.text);
  // The state line keeps 8 pixels free on each side and never gets a negative width.
  std::string shown = vc.text.truncate(line, line_size, 1, std::max(box.w - 16, 0.f));
  vc.canvas.text_centered(shown, {box.x, y + icon_h + gap, box.w, line_h}, line_size, vc.theme.muted_text);
}

void caption(ViewCtx& vc, Point at, float width, std::string_view label, std::string_view details) {
  const auto& t = vc.theme;
  const float name_h = vc.text.line_height(12.5f, 2);
  float details_w = details.empty() ? 0 : vc.text.measure(details, 11.5f);
  // The label gets the width left after the details and one chip padding, but never less than 24.
  // For example, width 300 with details 60 wide and padding 8 leaves 232.
  float name_w = std::max(width - (details_w > 0 ? details_w + t.chip_padding : 0), 24.f);
  vc.text.draw_text_weighted(vc.canvas, label, at, 12.5f, 2, t.text, name_w);
  if (details.empty()) return;
  // The details start just after the label as measured, capped at the label's limit, so they sit
  // close to a short name.
  float x = at.x + std::min(vc.text.measure_weighted(label, 12.5f, 2), name_w) + t.chip_padding;
  // Centres the smaller details line on the label's line.
  float y = at.y + (name_h - vc.text.line_height(11.5f)) / 2;
  vc.text.draw_text_weighted(vc.canvas, details, {x, y}, 11.5f, 1, t.muted_text, std::max(at.x + width - x, 0.f));
}

void image_frame(ViewCtx& vc, const attachment::Image& image, Rect frame) {
  const auto& t = vc.theme;
  // Demo blobs never show the failure text; while their picture is missing they read as loading.
  const bool demo = image.blob.starts_with("kivo-demo://");
  std::string state_text;
  if (loadable_blob(image.blob)) {
    std::string key = image_key(image.blob);
    // Once the store holds the picture, it is painted to cover the frame and nothing else is
    // drawn.
    if (kivo_ui::ImageRef picture = vc.state.images.get(key)) {
      kivo_ui::image_store::paint_image_cover(vc.canvas, *picture, frame, kRadius);
      return;
    }
    if (!demo && vc.state.images.state(key) == kivo_ui::ImageState::Failed) state_text = "Shared image unavailable";
  }
  if (state_text.empty())
    state_text = demo ? "Loading image\xE2\x80\xA6" : kivo_blobs::blobstore::display_text(kivo_blobs::blobstore::state(image.blob));
  kivo_ui::surface::card(vc.canvas, frame, kRadius, t.lift(t.accent, 0.35f));
  centred_pair(vc, frame, "🖼", 18, state_text, 11);
}

void video_frame(ViewCtx& vc, Rect frame) {
  const auto& t = vc.theme;
  kivo_ui::surface::card(vc.canvas, frame, kRadius, t.lift(t.accent, 0.35f));
  Point c = frame.center();
  // The play disc has a fixed radius of 25 whatever the scale.
  vc.canvas.fill_circle(c, 25, t.lift(t.accent, 0.72f));
  vc.canvas.text_centered("▶", {c.x - 25, c.y - 25, 50, 50}, 20, t.text);
}

void file_tile(ViewCtx& vc, const attachment::File& file, Rect tile) {
  const auto& t = vc.theme;
  kivo_ui::surface::card(vc.canvas, tile, 10, t.lift(t.accent, 0.35f));
  const float mid = tile.center().y;
  vc.canvas.text_centered("📄", {tile.x + 8, tile.y, 32, tile.h}, 16, t.text);
  // Text starts 48 in, past the 32-wide icon slot placed 8 in, and keeps 12 free on the right.
  const float x = tile.x + 48, width = std::max(tile.right() - 12 - x, 0.f);
  const float name_h = vc.text.line_height(13.5f, 2), line_h = vc.text.line_height(11.5f);
  // The name, a 2-pixel gap and the details line are centred as one block on the tile's middle.
  float y = mid - (name_h + 2 + line_h) / 2;
  vc.text.draw_text_weighted(vc.canvas, file.name, {x, y}, 13.5f, 2, t.text, width);
  std::string kind = file_kind(file.name);
  std::string size = kivo_ui::format::bytes(file.size);
  // The kind is left out when the name has no extension, leaving only the byte size.
  std::string details = kind.empty() ? size : kind + " · " + size;
  vc.text.draw_text_weighted(vc.canvas, details, {x, y + name_h + 2}, 11.5f, 1, t.muted_text, width);
}

}  // namespace

float attachment_card_height(ViewCtx& vc, const Attachment& attachment, float wrap) {
  // Adds the same parts the drawing uses: the gaps above and below the frame, plus the caption gap
  // and one label line only when has_caption holds.
  float h = kTopGap + frame_size(vc, attachment, wrap).h + kBottomGap;
  if (has_caption(vc, attachment)) h += kCaptionGap + vc.text.line_height(12.5f, 2);
  return h;
}

void draw_attachment_card(ViewCtx& vc, const Attachment& attachment, Point at, float wrap) {
  const auto& t = vc.theme;
  kivo_ui::Size size = frame_size(vc, attachment, wrap);
  Rect frame{at.x, at.y + kTopGap, size.w, size.h};
  // The lock card uses the same frame size, so it fills the space the height reserved, with no
  // caption.
  if (!may_show(vc)) {
    kivo_ui::surface::card(vc.canvas, frame, kRadius, t.lift(t.accent, 0.35f));
    centred_pair(vc, frame, "🔒", 18, "Access not granted", 12);
    return;
  }
  Point caption_at{frame.x, frame.bottom() + kCaptionGap};
  // The caption may run wider than the frame, up to the wrap width.
  const float caption_w = std::max(wrap, frame.w);
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, attachment::Image>) {
          image_frame(vc, a, frame);
          // The pixel size is shown only when both dimensions are nonzero.
          caption(vc, caption_at, caption_w, "🖼  " + a.name, a.w && a.h ? pixel_size(a.w, a.h) : std::string());
        } else if constexpr (std::is_same_v<T, attachment::Video>) {
          video_frame(vc, frame);
          std::string size = kivo_ui::format::bytes(a.size);
          // A video without dimensions shows "video" in front of its byte size.
          caption(vc, caption_at, caption_w, "🎬  " + a.name,
                  a.w && a.h ? pixel_size(a.w, a.h) + " · " + size : "video · " + size);
        } else {
          // Files get no caption, matching has_caption.
          file_tile(vc, a, frame);
        }
      },
      attachment);
}

}  // namespace chat
