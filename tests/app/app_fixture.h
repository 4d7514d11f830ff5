// A chat application object driven frame by frame off screen, as the window loop drives it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/chat_app.h"
#include "runtime/ui/shot_frame.h"

namespace chat::testing {

struct AppFixture {
  ChatApp app;
  kivo_ui::launch::shot_frame::ShotFrame frame;

  explicit AppFixture(kivo_ui::Size size = {1280, 800}) : frame(int(size.w), int(size.h), kivo_ui::Theme::light()) {
    run_frame();
  }

  // One frame: sync, layout, draw (which records the hit regions).
  void run_frame() {
    frame.sync(app);
    ASSERT_TRUE(frame.layout(app).ok());
    frame.draw(app);
  }

  bool send(const kivo_ui::Event& event) {
    bool consumed = app.handle_event(frame.context(), event);
    run_frame();
    return consumed;
  }

  bool key(kivo_ui::Key k, kivo_ui::Modifiers mods = {}) { return send(kivo_ui::KeyEvent{k, 0, mods}); }
  bool type(std::string text) { return send(kivo_ui::TextInputEvent{std::move(text)}); }
  void press(kivo_ui::Point p, kivo_ui::PointerButton button = kivo_ui::PointerButton::Primary) {
    send(kivo_ui::PointerMoveEvent{p, {}});
    send(kivo_ui::PointerButtonEvent{p, button, true, 1, {}});
  }
  void release(kivo_ui::Point p) { send(kivo_ui::PointerButtonEvent{p, kivo_ui::PointerButton::Primary, false, 1, {}}); }
  void click(kivo_ui::Point p) {
    press(p);
    release(p);
  }

  // The centre of the last drawn region of this control.
  std::optional<kivo_ui::Point> centre_of(const ChatControl& control) const {
    const auto& regions = app.state().hits.regions;
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
      if (it->control == control) return kivo_ui::Point{it->rect.x + it->rect.w / 2, it->rect.y + it->rect.h / 2};
    return std::nullopt;
  }

  ChatState& st() { return app.state(); }
  const Channel* channel(const std::string& id) { return st().channel(id); }
  const Message* message(const std::string& id) {
    for (const auto& m : st().model.all_messages)
      if (m.id == id) return &m;
    return nullptr;
  }
};

}  // namespace chat::testing
