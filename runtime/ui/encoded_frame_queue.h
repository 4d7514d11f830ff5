// EncodedFrameQueue: encoded video messages waiting for a decoder, bounded in count. When it is
// full the oldest message goes, and with it every delta frame that needed it: the queue skips to
// its next keyframe and, if it holds none, refuses delta frames until a keyframe arrives.
// Not thread-safe; the owner locks around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace kivo_ui {

struct EncodedFrameQueueStats {
  std::uint64_t delivered = 0;  // messages handed on by pop()
  std::uint64_t dropped = 0;    // intact messages given up to stay within the bound or to resync
  std::uint64_t rejected = 0;   // inputs that are not intact video messages (never queued)
  std::size_t high_water = 0;   // most messages waiting at once
};

class EncodedFrameQueue {
public:
  explicit EncodedFrameQueue(std::size_t capacity);  // at least one message

  // Checks and copies one message; answers whether it was queued.
  bool push(std::span<const std::uint8_t> message);
  std::optional<std::vector<std::uint8_t>> pop();  // the oldest waiting message
  // Drops every waiting message; if any were waiting, delta frames wait for the next keyframe.
  void clear();

  std::size_t size() const { return m_entries.size(); }
  std::size_t capacity() const { return m_capacity; }
  bool waiting_for_keyframe() const { return m_wait_for_keyframe; }
  const EncodedFrameQueueStats& stats() const { return m_stats; }

private:
  struct Entry {
    std::vector<std::uint8_t> bytes;
    bool keyframe = false;
  };
  void drop_front();

  std::size_t m_capacity;
  std::deque<Entry> m_entries;
  bool m_wait_for_keyframe = false;
  EncodedFrameQueueStats m_stats;
};

}  // namespace kivo_ui
