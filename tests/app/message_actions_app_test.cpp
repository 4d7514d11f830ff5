// The actions that float over the message under the pointer: the first reaction and the first reply
// of a message are reachable by pointer, not only on messages that already have some.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/app/app_fixture.h"

namespace chat {
namespace {

using testing::AppFixture;

// The centre of the add-reaction button of `msg` (its anchor is not known in advance).
std::optional<kivo_ui::Point> add_reaction_of(AppFixture& f, const std::string& msg) {
  const auto& regions = f.st().hits.regions;
  for (auto it = regions.rbegin(); it != regions.rend(); ++it)
    if (const auto* a = std::get_if<control::AddReaction>(&it->control); a && a->msg == msg) return it->rect.center();
  return std::nullopt;
}

size_t replies_to(AppFixture& f, const std::string& parent) {
  size_t n = 0;
  for (const auto& m : f.st().model.messages) n += m.parent && *m.parent == parent;
  return n;
}

TEST(MessageHoverActions, ReplyAndReactToAMessageThatHasNeither) {
  AppFixture f;
  f.st().view.open_thread.reset();
  f.run_frame();
  const Message* mine = f.message("m_me2");
  ASSERT_TRUE(mine);
  ASSERT_TRUE(mine->reactions.empty());
  ASSERT_EQ(replies_to(f, "m_me2"), 0u);
  EXPECT_FALSE(f.centre_of(control::OpenThread{"m_me2"})) << "no actions before the pointer comes";

  auto text = f.centre_of(control::MessageMenu{"m_me2"});
  ASSERT_TRUE(text);
  f.send(kivo_ui::PointerMoveEvent{*text, {}});
  auto reply = f.centre_of(control::OpenThread{"m_me2"});
  auto react = add_reaction_of(f, "m_me2");
  ASSERT_TRUE(reply && react);
  if (const char* out = std::getenv("KIVO_TEST_SHOT")) (void)f.frame.write_png(out);

  // The first reaction, through the picker.
  f.click(*react);
  ASSERT_TRUE(f.st().view.emoji.open);
  EXPECT_EQ(f.st().view.emoji.reaction_target, "m_me2");
  auto thumbs = f.centre_of(control::EmojiChoice{"👍"});
  ASSERT_TRUE(thumbs);
  f.click(*thumbs);
  ASSERT_EQ(f.message("m_me2")->reactions.size(), 1u);
  EXPECT_EQ(f.message("m_me2")->reactions[0].emoji, "👍");

  // The first reply, through the thread panel's composer.
  f.send(kivo_ui::PointerMoveEvent{*text, {}});
  reply = f.centre_of(control::OpenThread{"m_me2"});
  ASSERT_TRUE(reply);
  f.click(*reply);
  ASSERT_EQ(f.st().view.open_thread, "m_me2");
  EXPECT_EQ(f.st().view.focus, FocusTarget::Thread);
  f.type("first reply");
  f.key(kivo_ui::Key::Enter);
  EXPECT_EQ(replies_to(f, "m_me2"), 1u);
}

TEST(MessageHoverActions, ReadOnlyWindowOffersTheThreadButNoReaction) {
  AppFixture f;
  f.st().permissions = kivo_ui::permissions::PermissionContext::restrictive();
  f.st().view.open_thread.reset();
  f.run_frame();
  auto count = [&](const std::string& id) {
    std::pair<size_t, size_t> n{0, 0};  // reaction buttons, thread buttons
    for (const auto& h : f.st().hits.regions) {
      if (const auto* a = std::get_if<control::AddReaction>(&h.control)) n.first += a->msg == id;
      if (const auto* t = std::get_if<control::OpenThread>(&h.control)) n.second += t->id == id;
    }
    return n;
  };
  auto text = f.centre_of(control::MessageMenu{"m_me2"});
  ASSERT_TRUE(text);
  auto before = count("m_me2");
  f.send(kivo_ui::PointerMoveEvent{*text, {}});
  auto after = count("m_me2");
  EXPECT_EQ(after.second, before.second + 1) << "the floating reply button";
  EXPECT_EQ(after.first, before.first) << "no floating reaction button without write access";
}

TEST(MessageHoverActions, PressingAControlHidesItsTooltip) {
  AppFixture f;
  auto text = f.centre_of(control::MessageMenu{"m_me2"});
  ASSERT_TRUE(text);
  f.send(kivo_ui::PointerMoveEvent{*text, {}});
  auto react = add_reaction_of(f, "m_me2");
  ASSERT_TRUE(react);
  f.send(kivo_ui::PointerMoveEvent{*react, {}});
  f.st().tooltips.tick(1e9);  // long after the delay
  ASSERT_TRUE(f.st().tooltips.visible());
  f.click(*react);
  EXPECT_TRUE(f.st().view.emoji.open);
  EXPECT_FALSE(f.st().tooltips.visible()) << "the tooltip would cover the picker";
}

}  // namespace
}  // namespace chat
