// The thread panel: the open thread's parent, the reply count, the replies and the thread
// composer. In compact mode it covers the window and closes with "← Back".
#pragma once

#include <string>

#include "views/view_context.h"

namespace chat {

// Where the panel's head goes for a panel at scale `s`.
struct ThreadHead {
  kivo_ui::Point title, subtitle;  // "Thread" and "#{}" (top-left corners)
  float text_right = 0;            // both end before this
  kivo_ui::Rect close;             // the CloseThread button
  std::string close_label;         // "← Back" in compact mode, else "✕"
  float separator_y = 0;
};
ThreadHead thread_head(kivo_ui::Rect panel, float s, bool compact);

std::string reply_count_text(size_t replies);  // "1 reply", "3 replies"

void draw_thread_panel(ViewCtx& vc, kivo_ui::Rect panel);

}  // namespace chat
