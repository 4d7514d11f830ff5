// Media packets carried in frames, as a receiving stream sees them.
#include <gtest/gtest.h>

#include "call/media_packet.h"
#include "runtime/frame/frame.h"

namespace chat {
namespace {

MediaPacket packet(size_t sender, size_t payload, uint64_t seq = 1) {
  return MediaPacket{MediaKind::ScreenShare, seq, std::chrono::milliseconds(42), std::string(sender, 's'),
                     std::vector<uint8_t>(payload, 7)};
}

// What a receiving handler keeps: every frame decoded, undecodable ones skipped.
std::vector<MediaPacket> receive(kivo_frame::FrameReader& reader) {
  std::vector<MediaPacket> out;
  while (auto body = reader.next())
    if (auto p = decode_packet(*body)) out.push_back(std::move(*p));
  return out;
}

TEST(MediaFrames, ExactLengthsThroughTheStream) {
  kivo_frame::Bytes stream;
  for (auto p : {packet(1, 0), packet(256, 3), packet(256, kMaxMediaPayload)}) {
    auto body = encode_packet(p);
    EXPECT_EQ(body.size(), kPacketFixedBytes + p.sender.size() + p.payload.size());
    ASSERT_FALSE(kivo_frame::append_frame(stream, body));
  }
  ASSERT_FALSE(kivo_frame::append_frame(stream, {}));  // a zero-length frame
  kivo_frame::FrameReader reader;
  reader.feed(stream);
  auto got = receive(reader);
  ASSERT_EQ(got.size(), 3u);  // the empty frame was read and skipped
  EXPECT_EQ(got[2].payload.size(), kMaxMediaPayload);
  EXPECT_EQ(got[1].sender.size(), 256u);
  EXPECT_FALSE(reader.finish());  // a clean end
}

TEST(MediaFrames, RefusedBodiesAndTruncatedStreams) {
  // A body one byte over the maximum (what a 2 MiB + 1 payload would need) is never written.
  kivo_frame::Bytes out;
  std::vector<uint8_t> over(kivo_frame::kDefaultMaxBody + 1);
  EXPECT_TRUE(kivo_frame::append_frame(out, over));
  EXPECT_TRUE(out.empty());
  // A packet with a 257-byte sender is invalid and its frame, though readable, decodes to nothing.
  auto body = encode_packet(packet(256, 2));
  body[17] = 1, body[18] = 1;
  body.insert(body.begin() + 19, 's');
  kivo_frame::Bytes stream;
  kivo_frame::append_frame(stream, body);
  auto good = encode_packet(packet(2, 2));
  kivo_frame::append_frame(stream, good);
  stream.resize(stream.size() - 1);  // the stream ends inside the last body
  kivo_frame::FrameReader reader;
  reader.feed(stream);
  EXPECT_TRUE(receive(reader).empty());
  auto error = reader.finish();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, kivo_frame::FrameError::Kind::TruncatedBody);

  kivo_frame::FrameReader prefix;
  prefix.feed(std::vector<uint8_t>{5, 0});
  ASSERT_TRUE(prefix.finish());
  EXPECT_EQ(prefix.finish()->kind, kivo_frame::FrameError::Kind::TruncatedPrefix);
}

}  // namespace
}  // namespace chat
