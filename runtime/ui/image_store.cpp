/*
 * Loads images by string key on a pool of worker threads and keeps the decoded results in a cache
 * bounded by bytes, evicting the least recently used. get is the only way to start a load: it
 * answers from the cache or queues the key, while workers run the loader outside the lock, decode,
 * and publish the result. One mutex guards the entry map, the LRU list, the queue and the running
 * count, and two condition variables signal new work and idleness. A listener set with
 * set_on_loaded hears of every finished load. The paint helpers scale a decoded image to cover or
 * fit a rounded rectangle.
 */
#include "runtime/ui/image_store.h"

#include <cairo.h>

#include <algorithm>
#include <fstream>

namespace kivo_ui {

kivo::Result<std::vector<uint8_t>> read_file_bytes(const std::string& key, size_t max_bytes) {
  std::string path = key.rfind("file://", 0) == 0 ? key.substr(7) : key;
  if (path.empty() || path[0] != '/') return kivo::make_error("no loader for \"" + key + "\"");
  // Opening at the end lets tellg give the file size before any bytes are read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return kivo::make_error("cannot open " + path);
  auto size = static_cast<std::streamoff>(in.tellg());
  if (size < 0) return kivo::make_error("cannot read " + path);
  // The size check happens before allocating, so an oversized file is never read into memory.
  if (uint64_t(size) > max_bytes) return kivo::make_error(path + " is too large to load as an image");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return kivo::make_error("cannot read " + path);
  return bytes;
}

ImageStore::ImageStore(ImageStoreConfig config) : m_config(std::move(config)) {
  if (!m_config.loader) {
    size_t limit = m_config.max_encoded_bytes;
    // Without a custom loader, file reads are capped at the encoded-byte limit from the config.
    m_config.loader = [limit](const std::string& key) { return read_file_bytes(key, limit); };
  }
  // The worker count is clamped to 1..8: a request of 0 starts 1 thread, a request of 12 starts 8.
  int n = std::clamp(m_config.workers, 1, 8);
  for (int i = 0; i < n; ++i) m_threads.emplace_back([this] { worker(); });
}

ImageStore::~ImageStore() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    // Queued keys are dropped under the lock so that the workers stop after their current load,
    // and the join waits for that load to finish.
    m_queue.clear();
  }
  m_work_cv.notify_all();
  for (auto& t : m_threads) t.join();
}

ImageRef ImageStore::get(const std::string& key) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(key);
  if (it != m_entries.end()) {
    Entry& e = it->second;
    if (e.state == ImageState::Ready) {
      // A hit moves the key to the front of the LRU list, which protects it from trim_locked.
      m_lru.splice(m_lru.begin(), m_lru, e.lru);
      return e.image;
    }
    // Loading and Failed entries return null without queueing again; a failed key stays failed
    // until forget removes it.
    if (e.state != ImageState::Unknown) return nullptr;
  }
  // When the queue is full or the store is stopping, no entry is created, so the same key is tried
  // again on the next call.
  if (m_queue.size() >= m_config.max_queued || m_stopping) return nullptr;  // asked again next frame
  m_entries[key].state = ImageState::Loading;
  m_queue.push_back(key);
  m_work_cv.notify_one();
  return nullptr;
}

ImageState ImageStore::state(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(key);
  return it == m_entries.end() ? ImageState::Unknown : it->second.state;
}

std::optional<std::string> ImageStore::error(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(key);
  if (it == m_entries.end() || it->second.state != ImageState::Failed) return std::nullopt;
  return it->second.error;
}

bool ImageStore::is_idle() const {
  std::lock_guard lock(m_mutex);
  return m_queue.empty() && m_running == 0;
}

// Returns false when the limit passes first.
bool ImageStore::block_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  return m_idle_cv.wait_for(lock, limit, [this] { return m_queue.empty() && m_running == 0; });
}

void ImageStore::set_on_loaded(std::function<void()> callback) {
  std::lock_guard lock(m_mutex);
  m_on_loaded = std::move(callback);
}

void ImageStore::forget(const std::string& key) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(key);
  // Entries that are still loading are left alone, so a worker always finds its entry when it
  // publishes.
  if (it == m_entries.end() || it->second.state == ImageState::Loading) return;
  if (it->second.state == ImageState::Ready) {
    m_bytes -= it->second.image->byte_size();
    m_lru.erase(it->second.lru);
  }
  m_entries.erase(it);
}

size_t ImageStore::decoded_bytes() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

void ImageStore::trim_locked(const std::string& keep) {
  // Evicts from the least recently used end until the store is within budget. It stops at keep, so
  // the image just inserted survives even if the total stays above the limit. With a budget of
  // 100, an old 60-byte image and a new 50-byte one, the old image goes and 50 remain.
  while (m_bytes > m_config.max_decoded_bytes && !m_lru.empty()) {
    const std::string victim = m_lru.back();
    if (victim == keep) break;
    auto it = m_entries.find(victim);
    m_lru.pop_back();
    if (it == m_entries.end()) continue;
    m_bytes -= it->second.image->byte_size();
    m_entries.erase(it);
  }
}

void ImageStore::set_loader(std::function<kivo::Result<std::vector<uint8_t>>(const std::string& key)> loader) {
  std::lock_guard lock(m_mutex);
  if (loader) m_config.loader = std::move(loader);
}

void ImageStore::worker() {
  for (;;) {
    std::string key;
    std::function<kivo::Result<std::vector<uint8_t>>(const std::string&)> loader;
    {
      std::unique_lock lock(m_mutex);
      m_work_cv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_stopping) return;
      key = std::move(m_queue.front());
      m_queue.pop_front();
      ++m_running;
      // The loader is copied under the lock, so set_loader during a load does not affect the load
      // already running.
      loader = m_config.loader;
    }
    kivo::Result<ImageRef> result = kivo::make_error("");
    auto bytes = loader(key);
    if (!bytes.ok())
      result = bytes.take_error();
    else if (bytes->size() > m_config.max_encoded_bytes)
      result = kivo::make_error("image source is too large");
    else
      result = image_codec::decode(bytes.value());

    std::function<void()> notify;
    {
      std::lock_guard lock(m_mutex);
      auto it = m_entries.find(key);
      if (it != m_entries.end()) {
        Entry& e = it->second;
        // A single image bigger than the whole budget fails instead of evicting every other image.
        if (result.ok() && result.value()->byte_size() > m_config.max_decoded_bytes) {
          e.state = ImageState::Failed;
          e.error = "image is larger than the image cache";
        } else if (result.ok()) {
          e.state = ImageState::Ready;
          e.image = result.value();
          m_lru.push_front(key);
          e.lru = m_lru.begin();
          m_bytes += e.image->byte_size();
          trim_locked(key);
        } else {
          e.state = ImageState::Failed;
          e.error = result.error().message;
        }
      }
      // The listener is copied under the lock and called after releasing it, so it may call back
      // into the store without deadlocking on the non-recursive mutex.
      notify = m_on_loaded;
    }
    // The load counts as running until its listener has heard of it, so that a caller who waited
    // for idleness never sees a loaded image whose notification is still to come.
    if (notify) notify();
    {
      std::lock_guard lock(m_mutex);
      --m_running;
      if (m_queue.empty() && m_running == 0) m_idle_cv.notify_all();
    }
  }
}

namespace image_store {

static void paint_scaled(Canvas& canvas, const Image& image, Rect rect, float radius, bool cover) {
  if (!image.surface || image.width <= 0 || image.height <= 0 || rect.empty()) return;
  cairo_t* cr = canvas.cairo();
  // Cover uses the larger scale and contain the smaller. For 640×400 in a 160×120 rectangle, sx =
  // 0.25 and sy = 0.3: cover gives 192×120 offset 16 px left, contain gives 160×100 offset 10 px
  // down.
  double sx = rect.w / image.width, sy = rect.h / image.height;
  double scale = cover ? std::max(sx, sy) : std::min(sx, sy);
  double w = image.width * scale, h = image.height * scale;
  double x = rect.x + (rect.w - w) / 2, y = rect.y + (rect.h - h) / 2;
  canvas.push_clip(rect, radius);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, image.surface, 0, 0);
  // Downscaling uses the better filter, and PAD repeats the edge pixels so the borders do not fade
  // into transparency.
  cairo_pattern_set_filter(cairo_get_source(cr), scale < 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, image.width, image.height);
  cairo_fill(cr);
  canvas.pop_clip();
}

void paint_image_cover(Canvas& canvas, const Image& image, Rect rect, float radius) {
  paint_scaled(canvas, image, rect, radius, true);
}

void paint_image_contain(Canvas& canvas, const Image& image, Rect rect, float radius) {
  paint_scaled(canvas, image, rect, radius, false);
}

}  // namespace image_store
}  // namespace kivo_ui
