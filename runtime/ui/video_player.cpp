// The video player: a bounded queue of encoded messages, one decoding thread, the newest frame.
//
// The decoder belongs to the worker thread alone. The worker also turns each decoded RGBA frame
// into a Cairo image, which costs about as much as decoding it (0.7 ms at 640 x 480), so that the
// UI thread only ever copies a pointer.
#include "runtime/ui/video_player.h"

#include <atomic>
#include <utility>

#include "runtime/callstream/h264_decoder.h"
#include "runtime/ui/image_store.h"

namespace kivo_ui {

namespace {

std::uint64_t next_picture_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// A new image of the frame with a new id; none when the frame is malformed or memory runs out.
std::optional<VideoPicture> to_picture(const kivo::callstream::VideoFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.rgba.size() < kivo::callstream::rgba_byte_count(frame.width, frame.height))
    return std::nullopt;
  auto image = image_codec::from_rgba(frame.rgba.data(), frame.width, frame.height, std::size_t(frame.width) * 4);
  if (!image) return std::nullopt;
  return VideoPicture{std::move(image.value()), next_picture_id(), 0};
}

}  // namespace

VideoPlayer::VideoPlayer(WakeHandle wake, VideoPlayerConfig config)
    : m_wake(std::move(wake)), m_queue(config.max_queued_frames), m_thread([this] { worker(); }) {}

VideoPlayer::~VideoPlayer() { stop(); }

void VideoPlayer::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_queue.clear();
    if (!m_decoding) m_idle_cv.notify_all();
  }
  m_work_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void VideoPlayer::feed_frame(std::span<const std::uint8_t> message) {
  bool queued;
  {
    std::lock_guard lock(m_mutex);
    queued = !m_stopping && m_queue.push(message);
  }
  if (queued) m_work_cv.notify_one();
}

void VideoPlayer::worker() {
  kivo::callstream::H264Decoder decoder;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_work_cv.wait(lock, [&] { return m_stopping || m_queue.size() > 0; });
    if (m_stopping) return;
    std::optional<std::vector<std::uint8_t>> message = m_queue.pop();
    const std::uint64_t epoch = m_epoch;
    m_decoding = true;
    lock.unlock();

    std::optional<kivo::callstream::VideoFrame> frame = decoder.decode(*message);
    message.reset();
    const bool decoded = frame.has_value();
    std::optional<VideoPicture> picture;
    if (frame) picture = to_picture(*frame);
    frame.reset();

    lock.lock();
    if (decoded) ++m_decoded;
    const bool shown = picture && epoch == m_epoch && !m_stopping;
    if (shown) {
      picture->generation = ++m_generation;
      std::swap(m_picture, picture);  // the old one is released below, outside the lock
    }
    lock.unlock();
    picture.reset();
    // The decode counts as running until the window has been woken, so that whoever waited for
    // idleness never sees a picture whose wake-up is still to come.
    if (shown) m_wake.wake();
    lock.lock();
    m_decoding = false;
    if (m_queue.size() == 0) m_idle_cv.notify_all();
  }
}

std::optional<VideoPicture> VideoPlayer::latest() const {
  std::lock_guard lock(m_mutex);
  return m_picture;
}

std::uint64_t VideoPlayer::generation() const {
  std::lock_guard lock(m_mutex);
  return m_generation;
}

void VideoPlayer::clear() {
  std::optional<VideoPicture> old;  // released outside the lock
  std::lock_guard lock(m_mutex);
  m_queue.clear();
  ++m_epoch;
  old = std::exchange(m_picture, std::nullopt);
  if (!m_decoding) m_idle_cv.notify_all();
}

bool VideoPlayer::is_idle() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size() == 0 && !m_decoding;
}

bool VideoPlayer::block_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  return m_idle_cv.wait_for(lock, limit, [&] { return m_queue.size() == 0 && !m_decoding; });
}

VideoPlayerStats VideoPlayer::stats() const {
  std::lock_guard lock(m_mutex);
  return {m_queue.size(), m_queue.stats(), m_decoded};
}

bool paint_video(Canvas& canvas, const VideoPlayer& player, Rect rect, float radius, VideoFit fit) {
  std::optional<VideoPicture> picture = player.latest();
  if (!picture) return false;
  if (fit == VideoFit::Cover) image_store::paint_image_cover(canvas, *picture->image, rect, radius);
  else image_store::paint_image_contain(canvas, *picture->image, rect, radius);
  return true;
}

}  // namespace kivo_ui
