// The bounded queue in front of a video decoder.
//
// The decoder itself notices a missing stream position and waits for the next keyframe; the queue
// only spares it the work of delta frames that cannot decode after a drop, and spares memory.
#include "runtime/ui/encoded_frame_queue.h"

#include <algorithm>

#include "runtime/callstream/video_message.h"

namespace kivo_ui {

EncodedFrameQueue::EncodedFrameQueue(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

void EncodedFrameQueue::drop_front() {
  m_entries.pop_front();
  ++m_stats.dropped;
}

bool EncodedFrameQueue::push(std::span<const std::uint8_t> message) {
  auto parsed = kivo::callstream::parse_message(message);
  if (!parsed) {
    // Not part of any stream: the stream around it may well go on decoding.
    ++m_stats.rejected;
    return false;
  }
  const bool keyframe = parsed.value().header.keyframe;
  if (m_wait_for_keyframe && !keyframe) {
    ++m_stats.dropped;
    return false;
  }
  m_wait_for_keyframe = false;
  if (m_entries.size() >= m_capacity) {
    drop_front();
    while (!m_entries.empty() && !m_entries.front().keyframe) drop_front();
    if (m_entries.empty() && !keyframe) {
      m_wait_for_keyframe = true;
      ++m_stats.dropped;
      return false;
    }
  }
  m_entries.push_back({std::vector<std::uint8_t>(message.begin(), message.end()), keyframe});
  m_stats.high_water = std::max(m_stats.high_water, m_entries.size());
  return true;
}

std::optional<std::vector<std::uint8_t>> EncodedFrameQueue::pop() {
  if (m_entries.empty()) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(m_entries.front().bytes);
  m_entries.pop_front();
  ++m_stats.delivered;
  return bytes;
}

void EncodedFrameQueue::clear() {
  if (m_entries.empty()) return;
  m_stats.dropped += m_entries.size();
  m_entries.clear();
  m_wait_for_keyframe = true;
}

}  // namespace kivo_ui
