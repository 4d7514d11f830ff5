/*
 * Tests MediaLink, which starts on a loop-back transport and can swap in a network transport that
 * a starter function builds elsewhere and hands back through a MediaStartSlot. While the network
 * start is pending, current() returns a pending transport that records publications and peers
 * without sending anything, and poll() installs the delivered transport and replays that record
 * onto it. Each start carries a generation number, and the slot refuses a delivery for another
 * generation or one that arrives after the link is gone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "call/media_link.h"

namespace chat {
namespace {

// A stand-in for the network transport: records what it was told.
struct RecordingTransport : MediaTransport {
  // book records publish, unpublish and note_peer calls so the test can see exactly what was
  // replayed onto this transport.
  MediaBookkeeping book;
  // Returning true lets the test tell the installed transport from the loop-back one.
  bool is_network() const override { return true; }
  std::optional<std::string> local_ticket() const override { return "net-ticket"; }
  bool connect(const std::string&) override { return true; }
  void publish(MediaKind kind) override { book.publish(kind); }
  void unpublish(MediaKind kind) override { book.unpublish(kind); }
  void note_peer(const std::string& user, uint64_t counter) override { book.note_peer(user, counter); }
  bool send(MediaPacket) override { return true; }
  std::vector<MediaPacket> drain() override { return {}; }
};

// A link built without an argument reports can_start false, so start leaves it Ready and the
// starter, which fails the test if called, is never run.
TEST(MediaLink, StartsOnTheLoopBackAndStaysThereWithoutADesktopSession) {
  MediaLink link;
  EXPECT_EQ(link.state(), MediaLinkState::Ready);
  EXPECT_FALSE(link.current().is_network());
  link.set_network_starter([](auto, uint64_t) { FAIL() << "no network without a desktop session"; });
  EXPECT_FALSE(link.can_start());
  link.start();
  EXPECT_EQ(link.state(), MediaLinkState::Ready);
}

TEST(MediaLink, RemembersPublicationsWhileStartingAndReplaysThem) {
  MediaLink link(true);
  std::shared_ptr<MediaStartSlot> slot;
  uint64_t generation = 0;
  // The starter only keeps the slot and generation, so the test decides when, and from which
  // thread, the result arrives.
  link.set_network_starter([&](std::shared_ptr<MediaStartSlot> s, uint64_t g) {
    slot = std::move(s);
    generation = g;
  });
  int wakes = 0;
  link.start(kivo_ui::WakeHandle([&] { ++wakes; }));
  EXPECT_EQ(link.state(), MediaLinkState::Starting);
  EXPECT_FALSE(link.desktop_session());

  MediaTransport& pending = link.current();
  EXPECT_TRUE(pending.is_network());
  EXPECT_FALSE(pending.local_ticket());
  // The pending transport has no ticket and refuses connect and send; it only records publications
  // and peers.
  EXPECT_FALSE(pending.connect("t"));
  pending.publish(MediaKind::Microphone);
  pending.publish(MediaKind::Camera);
  // Camera is published and then withdrawn, so only the microphone should be replayed.
  pending.unpublish(MediaKind::Camera);
  pending.note_peer("u_a", 1);
  EXPECT_FALSE(pending.send(MediaPacket{MediaKind::Microphone, 0, {}, "u_me", {1}}));
  EXPECT_FALSE(link.take_became_ready());

  // A result of another generation is dropped; the current one is installed on the next poll.
  EXPECT_FALSE(slot->deliver(generation + 1, std::make_unique<RecordingTransport>()));
  // Delivery from another thread wakes the handle once but installs nothing until poll runs here.
  std::thread([&] { EXPECT_TRUE(slot->deliver(generation, std::make_unique<RecordingTransport>())); }).join();
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(link.poll());
  EXPECT_EQ(link.state(), MediaLinkState::Ready);
  auto& installed = dynamic_cast<RecordingTransport&>(link.current());
  EXPECT_EQ(installed.book.kinds, std::vector<MediaKind>{MediaKind::Microphone});
  EXPECT_EQ(installed.book.peers.size(), 1u);
  EXPECT_TRUE(link.pending().kinds.empty());
  // take_became_ready reports the change once and then resets.
  EXPECT_TRUE(link.take_became_ready());
  EXPECT_FALSE(link.take_became_ready());
  EXPECT_FALSE(link.can_start());  // there is no way back
}

// The slot outlives the link it came from, so a delivery after the link is destroyed must be
// refused.
TEST(MediaLink, AResultAfterTheLinkIsGoneIsDiscarded) {
  std::shared_ptr<MediaStartSlot> slot;
  {
    MediaLink link(true);
    link.set_network_starter([&](std::shared_ptr<MediaStartSlot> s, uint64_t) { slot = std::move(s); });
    link.start();
  }
  EXPECT_FALSE(slot->deliver(1, std::make_unique<RecordingTransport>()));
}

}  // namespace
}  // namespace chat
