// The video player end to end: H.264 messages from the call video encoder in, pictures out,
// with broken input, flooding, clearing and destruction while the worker is busy.
#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/callstream/h264_encoder.h"
#include "runtime/callstream/video_message.h"
#include "runtime/ui/video_player.h"

using namespace kivo_ui;
using kivo::callstream::H264Encoder;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Far longer than any decode here takes; only a hung player runs into it.
constexpr std::chrono::seconds kPatience{60};

// Channels are plain ints so close_to can subtract them and get negative differences without
// unsigned wrap-around.
struct Rgb {
  int r, g, b;
};

// Fills a width*height RGBA buffer, four bytes per pixel with alpha 255; for 160x120 that is 76800
// bytes. The size is computed in std::size_t so the product cannot overflow int.
Bytes solid(int width, int height, Rgb c) {
  Bytes rgba(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = std::uint8_t(c.r);
    rgba[i + 1] = std::uint8_t(c.g);
    rgba[i + 2] = std::uint8_t(c.b);
    rgba[i + 3] = 255;
  }
  return rgba;
}

// A colour per frame index, far enough apart that frames cannot be told for each other.
Rgb colour_of(int t) { return {40 + (t * 53) % 180, 200 - (t * 37) % 160, 60 + (t * 71) % 170}; }

// `count` messages of one stream, frame t a solid colour_of(t); the last one optionally a keyframe.
std::vector<Bytes> encode_stream(int width, int height, int count, bool last_is_keyframe = false) {
  // All frames of one call come from a single encoder, so later frames can be deltas that depend
  // on earlier ones.
  auto encoder = H264Encoder::create(width, height, 30);
  EXPECT_TRUE(encoder.ok()) << encoder.error().message;
  std::vector<Bytes> out;
  // Stops at once if the encoder could not be created, so callers get a short or empty vector and
  // their size ASSERTs catch it.
  for (int t = 0; t < count && encoder.ok(); ++t) {
    // Asking just before the last encode makes that frame a keyframe; the broken-input suite
    // checks this with is_keyframe.
    if (last_is_keyframe && t == count - 1) encoder->request_keyframe();
    auto message = encoder->encode(solid(width, height, colour_of(t)));
    EXPECT_TRUE(message.ok() && !message->empty());
    // Failed or empty encodes are left out, which again only shortens the vector.
    if (message.ok()) out.push_back(std::move(*message));
  }
  return out;
}

// Expects bytes that parse as a message; only messages made by encode_stream are passed in.
bool is_keyframe(const Bytes& message) { return kivo::callstream::parse_message(message)->header.keyframe; }

// The colour at (x, y) of an opaque ARGB32 surface.
Rgb pixel(cairo_surface_t* surface, int x, int y) {
  // Flushing first makes any pending cairo drawing land in memory before the raw bytes are read.
  cairo_surface_flush(surface);
  // Rows start a stride apart, and the stride may be wider than width*4, so the row is found
  // through the stride.
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  // An ARGB32 pixel is one native-endian 32-bit word with red in bits 16-23, green in 8-15 and
  // blue in 0-7. Alpha is ignored because the surfaces read here are opaque.
  std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
  return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
}

::testing::AssertionResult close_to(Rgb got, Rgb want) {
  // The limit applies to each channel separately, and all three must be within it.
  constexpr int kTolerance = 10;  // YUV 4:2:0 round trip of a flat colour
  if (std::abs(got.r - want.r) <= kTolerance && std::abs(got.g - want.g) <= kTolerance &&
      std::abs(got.b - want.b) <= kTolerance)
    return ::testing::AssertionSuccess();
  // The failure text prints both colours, so a mismatch can be told apart from a frame mix-up.
  return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << "), want (" << want.r
                                       << "," << want.g << "," << want.b << ")";
}

// Counts wake-ups; while `hold` is set the first one waits until release() (the worker stays busy).
struct WakeProbe {
  // Atomic because the handle bumps it on the player's side while the test thread reads it.
  std::atomic<int> wakes{0};
  std::mutex mutex;
  std::condition_variable cv;
  // hold is set by the test before the player starts; held means one wake-up is now parked;
  // released lets that one go. All three are guarded by mutex.
  bool hold = false, held = false, released = false;

  WakeHandle handle() {
    // The lambda captures this, so the probe must outlive the player; each test declares the probe
    // first so it is destroyed last.
    return WakeHandle([this] {
      ++wakes;
      std::unique_lock lock(mutex);
      // Every call is counted first. Only the first call made while hold is set parks; later calls
      // see held and return at once.
      if (!hold || held) return;
      held = true;
      cv.notify_all();
      // cv.wait drops the mutex while it sleeps, so release() can take the lock and set released.
      cv.wait(lock, [&] { return released; });
    });
  }
  // Returns false if no wake-up parked within kPatience, so the test fails instead of hanging.
  bool wait_until_held() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kPatience, [&] { return held; });
  }
  // released is set under the lock, so the parked waiter's predicate check cannot miss the change.
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    cv.notify_all();
  }
};

// Five frames give generation 5 and five wake-ups. The picture shows colour_of(4), because frame
// indices start at 0 while the generation count starts at 1.
TEST(VideoPlayerTest, EndsOnTheLastPictureWithANewImagePerFrame) {
  constexpr int kW = 160, kH = 120;
  const std::vector<Bytes> stream = encode_stream(kW, kH, 6);
  ASSERT_EQ(stream.size(), 6u);
  WakeProbe probe;
  VideoPlayer player(probe.handle());
  EXPECT_FALSE(player.latest());

  for (int t = 0; t < 5; ++t) player.feed_frame(stream[t]);
  ASSERT_TRUE(player.block_until_idle(kPatience));
  EXPECT_EQ(player.generation(), 5u);
  EXPECT_EQ(probe.wakes.load(), 5);  // one wake-up per picture
  std::optional<VideoPicture> fifth = player.latest();
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->generation, 5u);
  EXPECT_EQ(fifth->image->width, kW);
  EXPECT_EQ(fifth->image->height, kH);
  EXPECT_TRUE(close_to(pixel(fifth->image->surface, kW / 2, kH / 2), colour_of(4)));
  // Calling latest() again without a new frame must return the picture with the same id.
  EXPECT_EQ(player.latest()->id, fifth->id) << "asking again without a new frame gives the same picture";

  player.feed_frame(stream[5]);
  ASSERT_TRUE(player.block_until_idle(kPatience));
  std::optional<VideoPicture> next = player.latest();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->generation, 6u);
  EXPECT_NE(next->id, fifth->id);
  EXPECT_NE(next->image, fifth->image);
  EXPECT_TRUE(close_to(pixel(next->image->surface, 3, 3), colour_of(5)));
  EXPECT_TRUE(close_to(pixel(fifth->image->surface, 3, 3), colour_of(4))) << "a picture handed out never changes";
  EXPECT_EQ(player.stats().decoded, 6u);
}

// The black background makes any pixel outside the painted area read as (0,0,0).
TEST(VideoPlayerTest, PaintsTheNewestPictureIntoARoundedRect) {
  const std::vector<Bytes> stream = encode_stream(64, 48, 1);
  VideoPlayer player;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr, {100, 100}, Theme::light());
  canvas.clear(Color::rgb(0x000000));
  // The tile starts at (10,20) and is 80 wide and 40 high, so it covers x 10..90 and y 20..60.
  const Rect tile{10, 20, 80, 40};

  EXPECT_FALSE(paint_video(canvas, player, tile, 8)) << "nothing to paint before the first picture";
  EXPECT_TRUE(close_to(pixel(surface, 50, 40), {0, 0, 0}));

  player.feed_frame(stream[0]);
  ASSERT_TRUE(player.block_until_idle(kPatience));
  EXPECT_TRUE(paint_video(canvas, player, tile, 8));
  // (50,40) lies well inside the tile. (11,21) is one pixel in from the top-left corner, which the
  // radius of 8 cuts away. y = 65 is past the bottom edge at 60.
  EXPECT_TRUE(close_to(pixel(surface, 50, 40), colour_of(0)));  // inside
  EXPECT_TRUE(close_to(pixel(surface, 11, 21), {0, 0, 0}));     // cut off by the rounded corner
  EXPECT_TRUE(close_to(pixel(surface, 50, 65), {0, 0, 0}));     // below the tile
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// make builds the bad bytes from the shared stream, so cases can cut or alter real messages.
struct BrokenInput {
  const char* name;
  Bytes (*make)(const std::vector<Bytes>& stream);  // what is fed in place of the stream's start
};

class VideoPlayerBrokenInputTest : public ::testing::TestWithParam<BrokenInput> {
protected:
  // Encoded once per suite: three 96x64 frames. The first is a keyframe because it opens the
  // stream, and the last is forced to be one.
  static void SetUpTestSuite() { s_stream = encode_stream(96, 64, 3, true); }
  static inline std::vector<Bytes> s_stream;
};

TEST_P(VideoPlayerBrokenInputTest, GivesNoPictureAndTheNextKeyframeShows) {
  ASSERT_EQ(s_stream.size(), 3u);
  // Every case relies on this layout: [0] is a keyframe, [1] is a delta that needs it, and [2] is
  // a keyframe that stands alone.
  ASSERT_TRUE(is_keyframe(s_stream[0]) && !is_keyframe(s_stream[1]) && is_keyframe(s_stream[2]));
  VideoPlayer player;
  player.feed_frame(GetParam().make(s_stream));
  ASSERT_TRUE(player.block_until_idle(kPatience));
  EXPECT_FALSE(player.latest());
  // No picture was produced, so the generation stays at 0.
  EXPECT_EQ(player.generation(), 0u);

  // The next good keyframe must still show, which proves the bad input left the player usable.
  player.feed_frame(s_stream[2]);
  ASSERT_TRUE(player.block_until_idle(kPatience));
  std::optional<VideoPicture> picture = player.latest();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(close_to(pixel(picture->image->surface, 10, 10), colour_of(2)));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, VideoPlayerBrokenInputTest,
    ::testing::Values(
        BrokenInput{"Empty", [](const std::vector<Bytes>&) { return Bytes{}; }},
        BrokenInput{"Garbage", [](const std::vector<Bytes>&) { return Bytes(4096, 0x5a); }},
        BrokenInput{"HeaderOnly",
                    [](const std::vector<Bytes>& s) {
                      // Only the header is kept; no access unit follows it.
                      return Bytes(s[0].begin(), s[0].begin() + kivo::callstream::kMessageHeaderBytes);
                    }},
        BrokenInput{"TruncatedKeyframe",
                    [](const std::vector<Bytes>& s) { return Bytes(s[0].begin(), s[0].begin() + s[0].size() / 2); }},
        BrokenInput{"FlippedByteInKeyframe",
                    [](const std::vector<Bytes>& s) {
                      Bytes b = s[0];
                      // XOR with 0x10 flips one bit of the byte at the middle of the keyframe
                      // message.
                      b[b.size() / 2] ^= 0x10;
                      return b;
                    }},
        BrokenInput{"LargerThanAnyMessage",
                    [](const std::vector<Bytes>& s) {
                      Bytes b = s[0];
                      // resize pads with zero bytes up to one byte past the largest allowed
                      // message.
                      b.resize(kivo::callstream::kMaxMessageBytes + 1);
                      return b;
                    }},
        BrokenInput{"DeltaWithoutItsKeyframe", [](const std::vector<Bytes>& s) { return s[1]; }}),
    [](const ::testing::TestParamInfo<BrokenInput>& info) { return std::string(info.param.name); });

TEST(VideoPlayerTest, FeedingFasterThanDecodingStaysWithinTheQueueAndEndsOnAPicture) {
  constexpr int kFrames = 120;
  constexpr std::size_t kQueue = 4;
  const std::vector<Bytes> stream = encode_stream(320, 240, kFrames, true);
  ASSERT_EQ(stream.size(), std::size_t(kFrames));
  // The empty braces give a default WakeHandle; the queue holds 4.
  VideoPlayer player({}, VideoPlayerConfig{kQueue});
  // All 120 frames of 320x240 arrive back to back, so the queue overflows and must drop frames.
  for (const Bytes& message : stream) player.feed_frame(message);  // no pause: far faster than decoding
  ASSERT_TRUE(player.block_until_idle(kPatience));

  VideoPlayerStats stats = player.stats();
  EXPECT_LE(stats.queue.high_water, kQueue);
  EXPECT_EQ(stats.queued, 0u);
  // Every frame fed is counted exactly once, either as delivered or as dropped.
  EXPECT_EQ(stats.queue.delivered + stats.queue.dropped, std::uint64_t(kFrames)) << "every frame decoded or dropped";
  EXPECT_EQ(stats.queue.rejected, 0u);
  EXPECT_EQ(stats.decoded, stats.queue.delivered) << "a drop never leaves the decoder a frame it cannot decode";
  std::optional<VideoPicture> picture = player.latest();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image->width, 320);
  // The last frame is a keyframe, so it survives the drops and ends as the picture with
  // colour_of(119).
  EXPECT_TRUE(close_to(pixel(picture->image->surface, 160, 120), colour_of(kFrames - 1)));
}

TEST(VideoPlayerTest, ClearDropsThePictureAndWhatWaits) {
  const std::vector<Bytes> stream = encode_stream(96, 64, 8, true);
  WakeProbe probe;
  probe.hold = true;
  VideoPlayer player(probe.handle());

  // The first picture holds the worker in its wake-up while more frames wait behind it.
  player.feed_frame(stream[0]);
  // The worker is now parked inside the wake-up for stream[0]'s picture and cannot take more
  // frames.
  ASSERT_TRUE(probe.wait_until_held());
  for (int t = 1; t < 4; ++t) player.feed_frame(stream[t]);
  // Frames 1-3 wait in the queue because the worker is blocked.
  EXPECT_EQ(player.stats().queued, 3u);
  player.clear();
  EXPECT_FALSE(player.latest());
  EXPECT_EQ(player.stats().queued, 0u);
  probe.release();
  ASSERT_TRUE(player.block_until_idle(kPatience));
  EXPECT_FALSE(player.latest()) << "nothing queued before clear() shows after it";
  // The generation stays at 1 from the picture made before clear().
  EXPECT_EQ(player.generation(), 1u) << "the generation keeps counting across clear()";

  // The dropped frames broke the stream: deltas give nothing until the keyframe at its end.
  for (int t = 4; t < 7; ++t) player.feed_frame(stream[t]);
  ASSERT_TRUE(player.block_until_idle(kPatience));
  EXPECT_FALSE(player.latest());
  player.feed_frame(stream[7]);
  ASSERT_TRUE(player.block_until_idle(kPatience));
  std::optional<VideoPicture> picture = player.latest();
  ASSERT_TRUE(picture);
  // Generation 2 means exactly one more picture appeared since the first.
  EXPECT_EQ(picture->generation, 2u);
  EXPECT_TRUE(close_to(pixel(picture->image->surface, 5, 5), colour_of(7)));
}

TEST(VideoPlayerTest, StoppingDropsTheWaitingFramesInsteadOfDecodingThem) {
  constexpr int kFrames = 40;
  const std::vector<Bytes> stream = encode_stream(160, 120, kFrames);
  ASSERT_EQ(stream.size(), std::size_t(kFrames));
  WakeProbe probe;
  probe.hold = true;
  // A queue of kFrames holds all 39 waiting frames, so nothing is dropped on push and the drop
  // seen later must come from stop().
  VideoPlayer player(probe.handle(), VideoPlayerConfig{kFrames});
  player.feed_frame(stream[0]);
  ASSERT_TRUE(probe.wait_until_held());  // the worker is inside its first decode cycle
  for (int t = 1; t < kFrames; ++t) player.feed_frame(stream[t]);
  ASSERT_EQ(player.stats().queued, std::size_t(kFrames - 1));

  // stop() waits for the busy worker; the waiting frames must be gone before that.
  std::thread stopper([&] { player.stop(); });
  bool dropped = false;
  // Polls every millisecond, for up to 10 seconds, for the queue to empty while stop() is still
  // waiting.
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !dropped && std::chrono::steady_clock::now() < give_up;
       std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    dropped = player.stats().queued == 0;
  // The release happens whether or not polling succeeded, so the stopper thread can always finish
  // and be joined.
  probe.release();
  stopper.join();
  EXPECT_TRUE(dropped);
  // Only the frame already in progress was decoded; the 39 waiting frames were dropped.
  EXPECT_EQ(player.stats().decoded, 1u);
  EXPECT_EQ(player.generation(), 1u);

  // After stop() a fed frame is neither queued nor decoded.
  player.feed_frame(stream[0]);
  EXPECT_EQ(player.stats().queued, 0u) << "a stopped player takes nothing more";
  EXPECT_TRUE(player.is_idle());
}

}  // namespace
