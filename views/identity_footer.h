// The identity footer at the sidebar's bottom: the local person's avatar, name and availability,
// and, during a call, the mute and deafen buttons.
#pragma once

#include "views/view_context.h"

namespace chat {

bool identity_footer_shown(const ChatState& state);  // someone besides the local person, or a call
float identity_footer_height(ViewCtx& vc);           // max(13 px line + 11 px line + 2 hairlines, 56)
void draw_identity_footer(ViewCtx& vc, kivo_ui::Rect strip);

}  // namespace chat
