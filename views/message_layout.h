// The message list's rules that need no canvas: author groups, row heights, the day label, the
// bottom-anchored scroll model, the size of image and video cards, and the text-height cache that
// lets a long channel be laid out every frame without shaping its texts again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/chat_state.h"
#include "model/chat_records.h"
#include "runtime/ui/geometry.h"

namespace chat {

inline constexpr int64_t kGroupGapSeconds = 300;       // longest pause between two messages of a group
inline constexpr int64_t kDayReference = 1782477600;   // 2026-06-26 12:40:00 UTC, "today" of the day label
inline constexpr float kDayBand = 36;                  // the day label's band above the first row
inline constexpr float kTextColumn = 70;               // text x from the content's left edge
inline constexpr float kRowGap = 4;                    // after every row

// Whether `message` continues the group whose last message so far is `group_last`: the same
// author and at most 300 seconds between the two.
bool joins_group(const Message& group_last, const Message& message);

// "Today", "Yesterday" or "{} days ago" for the day (UTC) of the conversation's first message,
// counted back from the reference day; "Today" for an empty conversation or a later day.
std::string day_label(std::optional<int64_t> first_ts);

// The wrap width of message text in a content column `content_width` wide: at least 80.
float message_wrap_width(float content_width);

// The bands of one row, top to bottom.
struct RowHeights {
  bool first_in_group = false;
  bool editing = false;
  float header = 0;       // name and time; first of a group only
  float text = 0;         // the message text, or the edit field's text while editing
  float edited = 0;       // "(edited) · view history"
  float attachment = 0;
  float reactions = 0;
  float thread = 0;       // the thread card
  float editor = 0;       // hint and buttons under the edit field
};
float row_height(const RowHeights& h);
float text_top(const RowHeights& h);  // the text band's offset from the row's top

// One top-level message of the list with its place; `top` counts from the end of the day band.
struct ListRow {
  const Message* message = nullptr;
  RowHeights h;
  float top = 0;
  float height = 0;
  bool exact = true;  // false: the text height is an estimate until the text is measured
};

// The tops of `rows` one after another; answers the content height (day band included).
float stack_rows(std::vector<ListRow>& rows);

// Group flags of the top-level messages of `messages`, in order (replies are left out).
void top_level_rows(std::span<const Message> messages, std::vector<ListRow>& out);

// One frame of the scroll model for a list area from `top` to `bottom` and content of
// `content_height` (day band included). `target_mid` is the middle of the pending jump's row
// measured from the content's top, when the row is in the list. Updates the offset, the at-bottom
// flag, the remembered content height and the pending flag; answers the content's start y.
float scroll_frame(ScrollState& scroll, bool& reveal_pending, float top, float bottom, float content_height,
                   std::optional<float> target_mid);

// Step 4 of the scroll model alone: places the content's start as near `wanted_start` as the
// limits allow and updates the offset, the at-bottom flag and the remembered content height;
// nothing wanted means at the bottom. Answers the start y.
float settle_scroll(ScrollState& scroll, float top, float bottom, float content_height,
                    std::optional<float> wanted_start);

// The picture of an image or video card: min(wrap, 380) wide, keeping the pixel size's aspect
// with the height capped at 210 (16:9 without a known size).
kivo_ui::Size media_card_size(uint32_t pixel_w, uint32_t pixel_h, float wrap);

// The image cache key of an attachment's blob field: demonstration addresses as they are,
// blob ids behind "kivo-blob://".
std::string image_key(std::string_view blob);
// Whether a blob field names something that may be loaded: a demonstration address or a blob id.
bool loadable_blob(std::string_view blob);

// Heights of message texts remembered between frames, keyed by message id and checked against a
// fingerprint of everything but the width that the height depends on (text, mentions, size,
// fonts). A text found to fit on one line keeps that line's size, so a new width measures again
// only the texts that did not fit: a text that fits is laid out at any wider width exactly alike.
class TextHeightCache {
public:
  struct Measured {
    float width = 0, height = 0;
    int lines = 0;
  };
  struct Known {
    float height = 0;
    bool exact = false;  // false: measured at another width
  };
  // The height at `width` when known; else the last one measured at another width; else none.
  std::optional<Known> find(const std::string& id, uint64_t fingerprint, float width) const {
    auto it = m_entries.find(id);
    if (it == m_entries.end() || it->second.fingerprint != fingerprint) return std::nullopt;
    const Entry& e = it->second;
    if (e.line_width >= 0 && e.line_width <= width) return Known{e.line_height, true};
    if (e.wrap_width < 0) return std::nullopt;
    return Known{e.wrapped_height, e.wrap_width == width};
  }
  // The height at `width`: remembered, or `measure(width)` (the text laid out wrapped to width).
  template <typename Measure>
  float get(const std::string& id, uint64_t fingerprint, float width, Measure&& measure) {
    if (auto known = find(id, fingerprint, width); known && known->exact) return known->height;
    auto it = m_entries.find(id);
    if (it == m_entries.end() || it->second.fingerprint != fingerprint) {
      if (m_entries.size() >= kMaxEntries) m_entries.clear();
      it = m_entries.insert_or_assign(id, Entry{fingerprint}).first;
    }
    Entry& e = it->second;
    Measured m = measure(width);
    e.wrap_width = width;
    e.wrapped_height = m.height;
    if (m.lines <= 1) {
      e.line_width = m.width;
      e.line_height = m.height;
    }
    return m.height;
  }
  size_t size() const { return m_entries.size(); }

private:
  static constexpr size_t kMaxEntries = 65536;
  struct Entry {
    uint64_t fingerprint = 0;
    float line_width = -1, line_height = 0;  // of the text on one line, once seen to fit
    float wrap_width = -1, wrapped_height = 0;
  };
  std::unordered_map<std::string, Entry> m_entries;
};

// The fingerprint of a message text's layout at `size` with the renderer's `fonts`.
uint64_t text_fingerprint(const Message& message, float size, std::string_view fonts);

}  // namespace chat
