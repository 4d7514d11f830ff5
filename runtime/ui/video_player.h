// VideoPlayer: shows a stream of encoded H.264 video messages (e.g. the local camera preview).
// The UI thread feeds messages without ever waiting for the decoder; a worker thread decodes them
// from a bounded queue into paintable pictures and wakes the window when a new one is ready; a
// view paints the newest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "runtime/ui/canvas.h"
#include "runtime/ui/encoded_frame_queue.h"
#include "runtime/ui/image.h"
#include "runtime/ui/wake_handle.h"

namespace kivo_ui {

struct VideoPlayerConfig {
  std::size_t max_queued_frames = 8;  // undecoded messages kept (each at most 2 MiB)
};

// The newest decoded picture. Every decoded frame is a new image with a new id, so nothing that
// remembers images mistakes one frame for the one before.
struct VideoPicture {
  ImageRef image;                // never null in a returned picture
  std::uint64_t id = 0;          // unique in the process
  std::uint64_t generation = 0;  // of the player: 1 for the first decoded frame, +1 per frame after
};

struct VideoPlayerStats {
  std::size_t queued = 0;        // messages waiting for the decoder
  EncodedFrameQueueStats queue;  // delivered, dropped, rejected, most waiting at once
  std::uint64_t decoded = 0;     // frames the decoder produced
};

class VideoPlayer {
public:
  explicit VideoPlayer(WakeHandle wake = {}, VideoPlayerConfig config = {});
  ~VideoPlayer();  // stops the worker as stop() does
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  // Queues one encoded message for decoding (copied); never waits for the decoder.
  void feed_frame(std::span<const std::uint8_t> message);
  std::optional<VideoPicture> latest() const;  // the newest decoded picture, ready to paint
  std::uint64_t generation() const;            // of the newest decoded frame, 0 before any
  // Drops the picture and the waiting messages; the next picture comes from the next keyframe
  // (or from the next message when none was waiting). The generation keeps counting.
  void clear();

  // Drops the waiting messages and joins the worker once a decode in progress has finished; later
  // messages are ignored. Called by the destructor; call it from one thread only.
  void stop();

  bool is_idle() const;  // nothing waiting or being decoded
  // Waits until idle or the limit passes; answers whether the player is idle.
  bool block_until_idle(std::chrono::milliseconds limit);
  VideoPlayerStats stats() const;

private:
  void worker();

  WakeHandle m_wake;
  mutable std::mutex m_mutex;  // guards the fields below
  std::condition_variable m_work_cv, m_idle_cv;
  EncodedFrameQueue m_queue;
  std::optional<VideoPicture> m_picture;  // the newest, replaced by every decoded frame
  std::uint64_t m_generation = 0;
  std::uint64_t m_epoch = 0;  // bumped by clear(): a decode that started before is not shown
  std::uint64_t m_decoded = 0;
  bool m_decoding = false;
  bool m_stopping = false;
  std::thread m_thread;
};

enum class VideoFit { Cover, Contain };

// Paints the player's newest picture into rect with rounded corners, cropped to cover it or
// fitted inside it; answers false (painting nothing) while there is no picture.
bool paint_video(Canvas& canvas, const VideoPlayer& player, Rect rect, float radius, VideoFit fit = VideoFit::Cover);

}  // namespace kivo_ui
