// The emoji picker, anchored where it was opened: the frequent reactions and four groups of emoji.
// Choosing one inserts it into the focused text field or toggles it as a reaction on the target.
#pragma once

#include "views/view_context.h"

namespace chat {

// The picker's panel for an anchor point inside `window`: 320 wide, kept 8 pixels inside the
// window's left, right and top edges (the left edge wins in a window too narrow for both).
kivo_ui::Rect emoji_picker_rect(kivo_ui::Rect window, kivo_ui::Point anchor);

// "Add reaction" when the picker serves a message, "Emoji" when it serves the focused text field.
const char* emoji_picker_title(const EmojiPicker& picker);

void draw_emoji_picker(ViewCtx& vc);

}  // namespace chat
