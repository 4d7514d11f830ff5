#include "views/message_style.h"

#include <fmt/format.h>

namespace chat {

std::string clock_time(int64_t ts) {
  int64_t day = ((ts % 86400) + 86400) % 86400;
  return fmt::format("{:02}:{:02}", day / 3600, day % 3600 / 60);
}

void draw_author_avatar(ViewCtx&, std::string_view, kivo_ui::Point, float) {}

std::vector<kivo_ui::TextRun> mention_runs(ViewCtx&, const Message& message, kivo_ui::Color text_color,
                                           kivo_ui::Color) {
  return {kivo_ui::TextRun{message.text, text_color}};
}

}  // namespace chat
