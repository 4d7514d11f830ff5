// The call view: the floating call surface (attached in the window or drawn into a detached
// window of its own) and the expanded overlay over the content column.
#pragma once

#include <vector>

#include "views/view_context.h"

namespace chat {

// Where the floating call surface sits in the window when attached: the top right of the
// message list, folded by the collapse progress.
kivo_ui::Rect call_chrome_rect(const WindowRegions& regions, float collapse);

// The participants the call view shows: the call channel's records, with the local person
// added first from the session when the document does not list them yet.
std::vector<CallParticipant> call_view_participants(const ChatState& state);

// Draw-order item 10: the expanded overlay, or the attached floating surface, while in a call.
void draw_call_view(ViewCtx& vc);

// The floating surface's content at `rect`; hit regions are recorded only when `record_hits`
// (a detached window draws it on a canvas of its own).
void draw_call_surface(ViewCtx& vc, kivo_ui::Rect rect, bool record_hits);

}  // namespace chat
