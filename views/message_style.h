// Drawing pieces shared by the message list and the thread panel: the author's avatar, the
// "{:02}:{:02}" time, and message text with its mentions highlighted.
#pragma once

#include <string>

#include "model/chat_records.h"
#include "runtime/ui/text_renderer.h"
#include "views/view_context.h"

namespace chat {

std::string clock_time(int64_t ts);  // "HH:MM" of the UTC time of day

// The author's avatar centred at `centre`: initials, colour and presence of the workspace person,
// or "?" in colour index 0 without presence for an author missing from the workspace people.
void draw_author_avatar(ViewCtx& vc, std::string_view author, kivo_ui::Point centre, float radius);

// The runs of a message's text: plain runs in `text_color`, each usable mention in its person's
// colour (contrast at least 4.5 against `background`), a mention of the local user also
// highlighted. Mentions that overlap, run past the text or cut a character are skipped.
std::vector<kivo_ui::TextRun> mention_runs(ViewCtx& vc, const Message& message, kivo_ui::Color text_color,
                                           kivo_ui::Color background);

}  // namespace chat
