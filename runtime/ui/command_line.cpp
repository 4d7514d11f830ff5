/*
 * Parses the program's arguments into exactly one Command and formats the usage text. A lone
 * "--list-screenshots" and a leading "--automation" are caught first. Everything else is read as
 * option/value pairs for a screenshot, and "--screenshot" must be among them.
 */
#include "runtime/ui/command_line.h"

#include <charconv>

namespace kivo_ui::launch {

// Splits at the first 'x'. Both sides must be whole decimal numbers from 1 to 16384 with nothing
// left over, so "1280x800" gives (1280, 800), while "1280x", "+5x5", "0x10" and "10x10x10" fail.
std::optional<std::pair<int, int>> parse_size(const std::string& text) {
  auto x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  auto number = [](std::string_view s) -> std::optional<int> {
    int v = 0;
    if (s.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > 16384) return std::nullopt;
    return v;
  };
  auto w = number(std::string_view(text).substr(0, x));
  auto h = number(std::string_view(text).substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::make_pair(*w, *h);
}

kivo::Result<Command> parse_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return Command{OpenWindow{}};
  // "--list-screenshots" counts only when it stands alone. Given with other arguments, it reaches
  // the loop and is rejected as an unknown option.
  if (args.size() == 1 && args[0] == "--list-screenshots") return Command{ListScreenshots{}};
  // The request must be exactly one argument, so a JSON request containing spaces has to be quoted
  // as a single shell word.
  if (args[0] == "--automation") {
    if (args.size() != 2) return kivo::make_error("--automation takes one request and nothing else");
    return Command{SendAutomation{args[1]}};
  }

  TakeScreenshot shot;
  bool is_shot = false;
  // Each remaining argument must be one of the four options followed by its value. A repeated
  // option overwrites its earlier value.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool takes_value = arg == "--screenshot" || arg == "--output" || arg == "--size" || arg == "--theme";
    if (!takes_value) return kivo::make_error("unknown option \"" + arg + "\"");
    if (i + 1 >= args.size()) return kivo::make_error("option " + arg + " needs a value");
    const std::string& text = args[++i];
    if (arg == "--screenshot") {
      shot.name = text;
      is_shot = true;
    } else if (arg == "--output") {
      shot.output = text;
    } else if (arg == "--size") {
      auto size = parse_size(text);
      if (!size) return kivo::make_error("malformed size \"" + text + "\" (expected WIDTHxHEIGHT)");
      shot.size = size;
    } else {
      if (text == "light")
        shot.theme = ThemeMode::Light;
      else if (text == "dark")
        shot.theme = ThemeMode::Dark;
      else
        return kivo::make_error("unknown theme \"" + text + "\" (expected light or dark)");
    }
  }
  // Options given without --screenshot, such as "--output a.png" alone, are an error. --screenshot
  // without --output still parses here.
  if (!is_shot) return kivo::make_error("--output, --size and --theme go with --screenshot");
  return Command{shot};
}

std::string usage_text(const std::string& program) {
  return "usage: " + program + "                      open the window\n"
         "       " + program + " --screenshot NAME --output PATH [--size WxH] [--theme light|dark]\n"
         "       " + program + " --list-screenshots\n"
         "       " + program + " --automation REQUEST    send one JSON request to the running window\n";
}

}  // namespace kivo_ui::launch
