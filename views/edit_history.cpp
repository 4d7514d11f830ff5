#include "views/edit_history.h"

#include <algorithm>

#include "runtime/ui/surface.h"
#include "views/message_style.h"

namespace chat {

namespace {

constexpr float kEntriesTop = 38;
constexpr float kTextOffset = 18;  // from an entry's label to its text
constexpr float kEntryGap = 6;
constexpr float kBottomPadding = 12;
constexpr float kMinHeight = 44;

const Message* find_message(const ChatState& st, std::string_view id) {
  if (const Message* m = st.message(id)) return m;
  return find_by_id(st.model.all_messages, id);
}

float entry_text_height(ViewCtx& vc, const HistoryEntry& e) {
  return vc.text.measure_wrapped(e.text, 13, kHistoryWrap).height;
}

}  // namespace

std::vector<HistoryEntry> edit_history_entries(const Message& message) {
  std::vector<HistoryEntry> entries{{"Now · " + clock_time(message.ts), message.text}};
  for (auto it = message.history.rbegin(); it != message.history.rend(); ++it)
    entries.push_back({"Edited · " + clock_time(it->ts), it->text});
  return entries;
}

kivo_ui::Rect edit_history_rect(kivo_ui::Point anchor, kivo_ui::Rect window, float height) {
  // max after min rather than std::clamp: in a window narrower or lower than the panel the bounds
  // cross, and the panel then starts 8 pixels inside the window's left or top edge.
  float x = std::max(std::min(anchor.x, window.right() - kHistoryWidth - 8), window.x + 8);
  float y = std::max(std::min(anchor.y, window.bottom() - height - 8), window.y + 8);
  return {x, y, kHistoryWidth, height};
}

void draw_edit_history(ViewCtx& vc) {
  const ChatState& st = vc.state;
  if (!st.view.history) return;
  const Message* message = find_message(st, st.view.history->msg);
  if (!message) return;
  const auto& t = vc.theme;

  std::vector<HistoryEntry> entries = edit_history_entries(*message);
  std::vector<float> text_heights;
  float height = kEntriesTop;
  for (size_t i = 0; i < entries.size(); ++i) {
    text_heights.push_back(entry_text_height(vc, entries[i]));
    if (i > 0) height += kEntryGap;
    height += kTextOffset + text_heights.back();
  }
  height = std::max(height + kBottomPadding, kMinHeight);

  const kivo_ui::Rect r = edit_history_rect(st.view.history->anchor, vc.regions().bounds, height);
  kivo_ui::surface::popover(vc.canvas, r, 14);
  const float x = r.x + 14;
  vc.canvas.text("Edit history", {x, r.y + 12}, 13, t.text, 2);
  float y = r.y + kEntriesTop;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      // The separator sits in the middle of the gap between two entries.
      kivo_ui::surface::separator(vc.canvas, x, r.right() - 14, y + kEntryGap / 2 - t.hairline / 2);
      y += kEntryGap;
    }
    const bool current = i == 0;
    vc.canvas.text(entries[i].label, {x, y}, 11, current ? t.link_text : t.muted_text);
    vc.text.draw_wrapped(vc.canvas, entries[i].text, {x, y + kTextOffset}, 13, kHistoryWrap, 1,
                         current ? t.text : t.muted_text);
    y += kTextOffset + text_heights[i];
  }
}

}  // namespace chat
