// The message list's rules that need no canvas: author groups, row heights, the day label, the
// bottom-anchored scroll model, the size of image and video cards, and the text-height cache that
// lets a long channel be laid out every frame without shaping its texts again.
#pragma once

#include <cstdint>
#include <optional>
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
};

// Group flags of the top-level messages of `messages`, in order (replies are left out).
void top_level_rows(const std::vector<Message>& messages, std::vector<ListRow>& out);

// One frame of the scroll model for a list area from `top` to `bottom` and content of
// `content_height` (day band included). `target_mid` is the middle of the pending jump's row
// measured from the content's top, when the row is in the list. Updates the offset, the at-bottom
// flag, the remembered content height and the pending flag; answers the content's start y.
float scroll_frame(ScrollState& scroll, bool& reveal_pending, float top, float bottom, float content_height,
                   std::optional<float> target_mid);

// The picture of an image or video card: min(wrap, 380) wide, keeping the pixel size's aspect
// with the height capped at 210 (16:9 without a known size).
kivo_ui::Size media_card_size(uint32_t pixel_w, uint32_t pixel_h, float wrap);

// The image cache key of an attachment's blob field: demonstration addresses as they are,
// blob ids behind "kivo-blob://".
std::string image_key(std::string_view blob);
// Whether a blob field names something that may be loaded: a demonstration address or a blob id.
bool loadable_blob(std::string_view blob);

// Heights of message texts remembered between frames, keyed by message id and checked against a
// fingerprint of everything the height depends on (text, mentions, size, width, fonts).
class TextHeightCache {
public:
  template <typename Measure>
  float get(const std::string& id, uint64_t fingerprint, Measure&& measure) {
    auto it = m_entries.find(id);
    if (it != m_entries.end() && it->second.fingerprint == fingerprint) return it->second.height;
    if (m_entries.size() >= kMaxEntries) m_entries.clear();
    float h = measure();
    m_entries[id] = {fingerprint, h};
    return h;
  }
  size_t size() const { return m_entries.size(); }

private:
  static constexpr size_t kMaxEntries = 65536;
  struct Entry {
    uint64_t fingerprint = 0;
    float height = 0;
  };
  std::unordered_map<std::string, Entry> m_entries;
};

// The fingerprint of a message text's height at `size` in `width` with the renderer's `fonts`.
uint64_t text_fingerprint(const Message& message, float size, float width, std::string_view fonts);

}  // namespace chat
