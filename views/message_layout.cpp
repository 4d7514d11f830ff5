/*
 * Layout rules for the message list that run without a canvas. top_level_rows flags which
 * top-level messages start an author group, row_height turns a row's bands into its height, and
 * stack_rows accumulates row tops into a content height that includes the day band. scroll_frame
 * takes that height, shifts the offset so the visible content stays put, and hands the result to
 * settle_scroll for clamping. The offset counts from a base that is the bottom-anchored start when
 * the content overflows the area, and the area's top otherwise. text_fingerprint supplies the key
 * check used by TextHeightCache.
 */
#include "views/message_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime/blobs/blob_store.h"
#include "runtime/ui/fnv.h"

namespace chat {

namespace {

int64_t day_number(int64_t ts) {
  // Rounded down, so that times before 1970 fall on the right day too.
  return ts >= 0 ? ts / 86400 : -((-ts + 86399) / 86400);
}

uint64_t mix_u64(uint64_t value, uint64_t hash) {
  // Feeds the value's eight bytes into FNV-1a, lowest byte first.
  for (int i = 0; i < 8; ++i) hash = kivo_ui::fnv1a64_byte(uint8_t(value >> (8 * i)), hash);
  return hash;
}

constexpr std::string_view kDemoScheme = "kivo-demo://";

}  // namespace

bool joins_group(const Message& group_last, const Message& message) {
  if (group_last.author != message.author) return false;
  int64_t a = group_last.ts, b = message.ts;
  // Example: with a = INT64_MAX and b = INT64_MIN, a signed subtraction would overflow, but the
  // unsigned difference holds the true gap.
  uint64_t gap = a > b ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a);  // no overflow at the extremes
  // A gap of exactly 300 seconds still joins the group.
  return gap <= uint64_t(kGroupGapSeconds);
}

std::string day_label(std::optional<int64_t> first_ts) {
  if (!first_ts) return "Today";
  // A non-positive count covers messages dated after the reference day too.
  int64_t days = day_number(kDayReference) - day_number(*first_ts);
  if (days <= 0) return "Today";
  if (days == 1) return "Yesterday";
  return std::to_string(days) + " days ago";
}

float message_wrap_width(float content_width) { return std::max(content_width - kTextColumn - 18, 80.f); }

// The first row of a group puts its text 14 below the header; a continuation row starts its text 3
// from the row's top.
float text_top(const RowHeights& h) { return h.first_in_group ? h.header + 14 : 3; }

float row_height(const RowHeights& h) {
  float body = 0;
  // While editing, the edit card's 16 pixels of padding and the editor band follow the text;
  // otherwise an empty text takes no band.
  if (h.editing) body = h.text + 16 + h.editor;
  else if (h.text > 0) body = h.text + 2;
  return text_top(h) + body + h.edited + h.attachment + h.reactions + h.thread + kRowGap;
}

void top_level_rows(std::span<const Message> messages, std::vector<ListRow>& out) {
  out.clear();
  const Message* group_last = nullptr;
  for (const Message& m : messages) {
    if (!m.is_top_level()) continue;
    ListRow row;
    row.message = &m;
    // Replies are skipped before group_last is updated, so a reply between two messages never
    // splits their group.
    row.h.first_in_group = !group_last || !joins_group(*group_last, m);
    group_last = &m;
    out.push_back(row);
  }
}

float scroll_frame(ScrollState& s, bool& reveal_pending, float top, float bottom, float content_height,
                   std::optional<float> target_mid) {
  // Keep what the reader sees in place while content grows above the bottom. A remembered height
  // of 0 means no earlier frame measured this conversation, so there is nothing to hold in place.
  if (!s.at_bottom && !reveal_pending && s.content_height > 0) s.offset += content_height - s.content_height;
  // With the area 0..500 and content 800 high, base = -300, which puts the content's bottom on the
  // area's bottom at offset 0.
  const float base = content_height > bottom - top ? bottom - content_height : top;
  if (reveal_pending) {
    // A target that is not in the list can never be brought into view: the request ends here.
    if (target_mid) s.offset = (top + bottom) / 2 - *target_mid - base;
    reveal_pending = false;
  }
  return settle_scroll(s, top, bottom, content_height, base + s.offset);
}

float settle_scroll(ScrollState& s, float top, float bottom, float content_height, std::optional<float> wanted_start) {
  const float base = content_height > bottom - top ? bottom - content_height : top;
  // For content 800 in 0..500 the start stays within [-300, 0], and content that fits is pinned to
  // the top; the flag is set when the offset comes within 0.5 of the bottom.
  const float start = std::clamp(wanted_start.value_or(base), std::min(bottom - content_height, top), top);
  s.offset = start - base;
  s.at_bottom = s.offset <= 0.5f;
  s.content_height = content_height;
  return start;
}

float stack_rows(std::vector<ListRow>& rows) {
  float y = 0;
  for (ListRow& row : rows) {
    row.top = y;
    row.height = row_height(row.h);
    y += row.height;
  }
  // Row tops count from the end of the day band, so the band's height is added once at the end.
  return kDayBand + y;
}

kivo_ui::Size media_card_size(uint32_t pixel_w, uint32_t pixel_h, float wrap) {
  float w = std::min(wrap, 380.f);
  // Without a known pixel size the card is 16:9, capped at 210 high.
  if (pixel_w == 0 || pixel_h == 0) return {w, std::min(w * 9 / 16, 210.f)};
  float h = w * float(pixel_h) / float(pixel_w);
  // Example: 1000×2000 pixels at wrap 400 gives w = 380 and h = 760, so the height is capped at
  // 210 and w becomes 105.
  if (h > 210) {
    h = 210;
    w = float(pixel_w) * 210 / float(pixel_h);
  }
  return {w, h};
}

std::string image_key(std::string_view blob) {
  // Anything not starting with the demonstration scheme is taken as a blob id and prefixed.
  if (blob.starts_with(kDemoScheme)) return std::string(blob);
  return "kivo-blob://" + std::string(blob);
}

bool loadable_blob(std::string_view blob) {
  return blob == "kivo-demo://call-grid" || blob == "kivo-demo://shared-shot" || kivo_blobs::is_blob_id(blob);
}

uint64_t text_fingerprint(const Message& m, float size, std::string_view fonts) {
  uint64_t h = kivo_ui::fnv1a64(m.text);
  h = kivo_ui::fnv1a64(fonts, h);
  // The size's bit pattern is mixed in, so any change of size changes the fingerprint.
  h = mix_u64(std::bit_cast<uint32_t>(size), h);
  for (const Mention& mention : m.mentions) h = mix_u64(mention.start, mix_u64(mention.len, h));
  // Each mention's length and start are mixed in, and the mention count is mixed last.
  return mix_u64(m.mentions.size(), h);
}

}  // namespace chat
