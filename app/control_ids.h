// The stable textual identifier of every control, and the description assistive technology sees
// of each registered region (label, role, state).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/chat_state.h"
#include "runtime/ui/access_node.h"

namespace chat {

std::string control_id(const ChatControl& control);

struct ControlDescription {
  std::string id;
  std::string label;
  kivo_ui::a11y::Role role = kivo_ui::a11y::Role::Button;
  bool on = false;
  kivo_ui::Rect rect;
  ChatControl control;
};

// None for the regions that are not exposed (MessageMenu, CallDragHandle, Dismiss).
std::optional<ControlDescription> describe_control(const ChatState& state, const HitRegion& region);
// The described regions of the last frame; of several with one identifier only the first remains.
std::vector<ControlDescription> exposed_controls(const ChatState& state);

}  // namespace chat
