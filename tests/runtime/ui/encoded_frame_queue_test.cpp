// The bounded queue in front of the video decoder: what it keeps, what it drops when full, and
// that after a drop it never hands the decoder a delta frame whose predecessor is gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/callstream/video_message.h"
#include "runtime/ui/encoded_frame_queue.h"

using namespace kivo_ui;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Message `sequence` of one stream; the access unit is a stand-in (the queue never decodes it).
Bytes message(std::uint32_t sequence, bool keyframe) {
  kivo::callstream::MessageHeader header{keyframe, 16, 16, 0x5eed, sequence};
  const Bytes access_unit{0, 0, 1, std::uint8_t(keyframe ? 0x65 : 0x41), std::uint8_t(sequence)};
  return kivo::callstream::build_message(header, access_unit);
}

std::uint32_t sequence_of(const Bytes& bytes) {
  auto parsed = kivo::callstream::parse_message(bytes);
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? parsed->header.sequence : ~0u;
}

struct QueueCase {
  const char* name;
  std::size_t capacity;
  // One step per letter, each message taking the next stream position: K keyframe, D delta,
  // T a delta cut short, G bytes that are no message at all; "." pops one message, "c" clears.
  const char* steps;
  std::vector<std::uint32_t> decoded;  // sequences popped by "." and by the final drain, in order
  std::uint64_t dropped;
  std::uint64_t rejected;
  bool waiting_at_end;  // delta frames are refused until a keyframe
};

class EncodedFrameQueueTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(EncodedFrameQueueTest, KeepsTheStreamDecodable) {
  const QueueCase& c = GetParam();
  EncodedFrameQueue queue(c.capacity);
  std::vector<std::uint32_t> popped;
  std::uint32_t sequence = 0;
  for (const char* s = c.steps; *s; ++s) {
    switch (*s) {
      case 'K': queue.push(message(sequence++, true)); break;
      case 'D': queue.push(message(sequence++, false)); break;
      case 'T': {
        Bytes cut = message(sequence++, false);
        cut.resize(cut.size() - 2);
        queue.push(cut);
        break;
      }
      case 'G': queue.push(Bytes(64, 0xab)); break;
      case '.':
        if (auto m = queue.pop()) popped.push_back(sequence_of(*m));
        break;
      case 'c': queue.clear(); break;
    }
    EXPECT_LE(queue.size(), std::max<std::size_t>(c.capacity, 1)) << "after step " << (s - c.steps);
  }
  const bool waiting = queue.waiting_for_keyframe();
  while (auto m = queue.pop()) popped.push_back(sequence_of(*m));
  EXPECT_EQ(popped, c.decoded);
  EXPECT_EQ(queue.stats().dropped, c.dropped);
  EXPECT_EQ(queue.stats().rejected, c.rejected);
  EXPECT_LE(queue.stats().high_water, std::max<std::size_t>(c.capacity, 1));
  EXPECT_EQ(waiting, c.waiting_at_end);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EncodedFrameQueueTest,
    ::testing::Values(
        QueueCase{"WithinTheBoundNothingIsDropped", 4, "KDDD", {0, 1, 2, 3}, 0, 0, false},
        QueueCase{"PoppingMakesRoomForMore", 2, "KD.D.D.D", {0, 1, 2, 3, 4}, 0, 0, false},
        QueueCase{"OverflowSkipsToTheNextWaitingKeyframe", 4, "KDDKD", {3, 4}, 3, 0, false},
        QueueCase{"OverflowWithoutAWaitingKeyframeRefusesDeltasUntilOne", 3, "KDDDDKD", {5, 6}, 5, 0, false},
        QueueCase{"StillWaitingWhenNoKeyframeCame", 2, "KDDD", {}, 4, 0, true},
        QueueCase{"AKeyframeArrivingAtAFullQueueIsKept", 2, "KDK", {2}, 2, 0, false},
        QueueCase{"CapacityZeroActsAsOne", 0, "KDK", {2}, 2, 0, false},
        QueueCase{"DecodedPrefixSurvivesALaterOverflow", 2, "KD..DDDK", {0, 1, 5}, 3, 0, false},
        QueueCase{"BrokenInputIsRefusedAndTheRestQueued", 4, "KGTD", {0, 2}, 0, 2, false},
        QueueCase{"ClearingWaitingFramesWaitsForAKeyframe", 4, "KDcDDKD", {4, 5}, 4, 0, false},
        QueueCase{"ClearingAnEmptyQueueLetsTheStreamGoOn", 4, "KD..cD", {0, 1, 2}, 0, 0, false}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

}  // namespace
