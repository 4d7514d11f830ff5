/*
 * Drives the message list of the app fixture through its hit regions: scrolling up with the wheel,
 * the jump-to-latest button, and a pending reveal of a chosen message. Each test starts in the
 * fixture's "c_crit" channel, scrolled to the bottom. The tests find controls by their on-screen
 * centres, so a moved or hidden control shows up as a changed or missing centre. State changes
 * such as `reveal_requested` are made directly on `st()` and take effect on the next `run_frame`.
 */
#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"

namespace chat {
namespace {

using testing::AppFixture;

// Counts how many hit regions of the last frame hold a control of type `T`; 0 means the control
// was not drawn at all.
template <typename T>
size_t count_hits(const ChatState& st) {
  size_t n = 0;
  for (const auto& h : st.hits.regions) n += std::holds_alternative<T>(h.control);
  return n;
}

TEST(MessageListApp, WheelUpShowsTheJumpButtonWhichReturnsToTheLatest) {
  AppFixture f;
  ASSERT_EQ(f.st().view.current_channel, "c_crit");
  EXPECT_TRUE(f.st().view.scroll.at_bottom);
  EXPECT_EQ(count_hits<control::JumpToLatest>(f.st()), 0u);
  const auto newest = f.centre_of(control::MessageMenu{"m_me2"});
  const auto older = f.centre_of(control::Reaction{"m_clip", "🔥"});
  ASSERT_TRUE(newest && older);

  kivo_ui::Point in_list = f.st().view.regions.list.center();
  // A wheel event of 3 steps upward inside the list. The expectations below show each step moves
  // the content 44 pixels, so the offset becomes 132.
  f.send(kivo_ui::WheelEvent{in_list, 0, 3, false});
  EXPECT_FALSE(f.st().view.scroll.at_bottom);
  EXPECT_FLOAT_EQ(f.st().view.scroll.offset, 3 * 44);
  auto jump = f.centre_of(control::JumpToLatest{});
  ASSERT_TRUE(jump);
  // The newest message's menu region is gone because it has scrolled below the visible list area.
  EXPECT_FALSE(f.centre_of(control::MessageMenu{"m_me2"})) << "moved below the list area";
  auto moved = f.centre_of(control::Reaction{"m_clip", "🔥"});
  ASSERT_TRUE(moved);
  // An older message that is still visible moves down by the same 132 pixels that the offset grew.
  EXPECT_FLOAT_EQ(moved->y, older->y + 3 * 44);

  f.click(*jump);
  EXPECT_TRUE(f.st().view.scroll.at_bottom);
  EXPECT_EQ(count_hits<control::JumpToLatest>(f.st()), 0u);
  // After the jump, the newest message is back at its original y, so the scroll returned exactly
  // to the bottom.
  EXPECT_FLOAT_EQ(f.centre_of(control::MessageMenu{"m_me2"})->y, newest->y);
}

TEST(MessageListApp, PendingJumpBringsTheFirstMessageIntoViewOnce) {
  AppFixture f;
  f.st().view.open_thread.reset();
  f.run_frame();
  ASSERT_FALSE(f.centre_of(control::Reaction{"m_open", "🎉"})) << "the first message starts out of view";
  // Selecting a message and raising `reveal_requested` together ask the next frame to scroll that
  // message into view.
  f.st().view.selected_message = "m_open";
  f.st().view.reveal_requested = true;
  // Clearing `at_bottom` keeps the list from pinning itself to the latest message during the
  // reveal.
  f.st().view.scroll.at_bottom = false;
  f.run_frame();
  // The request is consumed by that single frame, so later frames do not keep pulling the list
  // back to it.
  EXPECT_FALSE(f.st().view.reveal_requested);
  auto reaction = f.centre_of(control::Reaction{"m_open", "🎉"});
  ASSERT_TRUE(reaction);
  EXPECT_TRUE(f.st().view.regions.list.contains(*reaction));
  // The list now shows the first message rather than the latest, so exactly one jump button is
  // offered.
  EXPECT_EQ(count_hits<control::JumpToLatest>(f.st()), 1u);

  // The thread card of the next message opens its thread.
  auto thread = f.centre_of(control::OpenThread{"m_concept"});
  ASSERT_TRUE(thread);
  f.click(*thread);
  EXPECT_EQ(f.st().view.open_thread, "m_concept");
}

}  // namespace
}  // namespace chat
