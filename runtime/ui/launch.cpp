/*
 * Parses the command line and runs one of four modes: listing screenshot scenarios, rendering a
 * screenshot through the descriptor's callback, sending an automation request, or opening the
 * interactive window. The window path loads extra fonts, opens the persistence store and a
 * document backed by it when the descriptor can, then builds the app, the action host and the
 * window options and hands run_window a factory for the root widget. Each failure prints to stderr
 * and returns 1; a command line that does not parse returns 2.
 */
#include "runtime/ui/launch.h"

#include <cstdio>
#include <iostream>
#include <variant>

#include "runtime/ui/automation_door.h"
#include "runtime/ui/bound_dispatch.h"
#include "runtime/ui/command_line.h"
#include "runtime/ui/persisted_document.h"
#include "runtime/ui/text_renderer.h"
#include "runtime/ui/window_loop.h"

namespace kivo_ui::launch {

// Any mode other than Dark yields the light theme.
Theme shot_theme(const ScreenshotRequest& request) {
  return request.theme == ThemeMode::Dark ? Theme::dark() : Theme::light();
}

namespace {

int take_screenshot(const LaunchDescriptor& d, const TakeScreenshot& shot) {
  if (!d.render_screenshot) {
    std::cerr << "this application has no screenshot mode\n";
    return 1;
  }
  // An unknown name only warns: the request still carries it unchanged, and render_screenshot
  // decides what to draw. The check is skipped when the descriptor names no scenarios.
  if (shot.name && !d.screenshot_scenarios.empty()) {
    bool known = false;
    for (const auto& name : d.screenshot_scenarios) known = known || name == *shot.name;
    if (!known) std::cerr << "note: \"" << *shot.name << "\" is not a named scenario; drawing the default view\n";
  }
  // Fields the command left unset keep ScreenshotRequest's defaults; the integer size pair becomes
  // a float Size.
  ScreenshotRequest request;
  if (shot.output) request.output = *shot.output;
  request.scenario = shot.name;
  if (shot.size) request.size = Size{float(shot.size->first), float(shot.size->second)};
  request.theme = shot.theme;
  auto status = d.render_screenshot(request);
  if (!status.ok()) {
    std::cerr << status.error().message << "\n";
    return 1;
  }
  return 0;
}

int open_window(const LaunchDescriptor& d, const std::string& program) {
  for (const auto& file : d.extra_font_files)
    if (!TextRenderer::add_font_file(file)) std::cerr << "note: cannot load the font " << file << "\n";
  // A default handle is falsy, so without open_persistence the document below stays in memory.
  persist::Handle store;
  if (d.open_persistence) {
    persist::Request request{d.app_id, std::nullopt};
    auto opened = d.open_persistence(request);
    if (!opened.ok()) {
      std::cerr << "cannot open the workspace store: " << opened.error().message << "\n";
      return 1;
    }
    store = opened.value();
  }
  if (!d.create_app) {
    std::cerr << "this application has no interactive mode\n";
    return 1;
  }
  // The document lives as long as the window: loaded from the store, or in memory without one.
  std::unique_ptr<doc::DocumentTarget> document;
  if (store) {
    auto loaded = doc::PersistedDocument::open(store);
    if (!loaded.ok()) {
      std::cerr << "cannot load the workspace document: " << loaded.error().message << "\n";
      return 1;
    }
    // Moving out of the result takes ownership of the opened document.
    document = std::move(loaded).value();
  } else {
    document = std::make_unique<doc::MemoryDocumentTarget>();
  }
  // These locals and the document are captured by reference in the factory below, so they must
  // outlive every use run_window makes of it.
  app::App app;
  kivo_actions::ActionContext host_context;
  host_context.app_id = d.app_id;
  bound_dispatch::ActionHost actions(host_context);
  WindowOptions options;
  // An empty title falls back to the app id.
  options.title = d.window_title.empty() ? d.app_id : d.window_title;
  if (d.default_window_size) options.size = d.default_window_size();
  options.resizable = d.resizable;
  options.decorated = d.decorated;
  options.start_hidden = d.start_hidden;
  options.transparent = d.transparent_window;
  // The same path SendAutomation uses in run_or_exit, so another run of the same program name can
  // reach this window.
  options.automation_socket = automation::default_socket_path(program);
  // Context pointers are set and actions registered before create_app, so the app can use them
  // while it is built.
  return run_window(options, [&](WidgetContext& ctx) {
    ctx.document = document.get();
    ctx.app = &app;
    ctx.actions = &actions;
    if (d.register_actions) d.register_actions(app);
    return d.create_app();
  });
}

}  // namespace

// The program name is the basename of argv[0], or "kivo" when argc is 0; args leave out argv[0].
// For example "/usr/bin/notes --x" gives program "notes" and args {"--x"}.
int run_or_exit(const LaunchDescriptor& descriptor, int argc, char** argv) {
  std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "kivo";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto command = parse_command_line(args);
  if (!command.ok()) {
    std::cerr << program << ": " << command.error().message << "\n" << usage_text(program);
    return 2;
  }
  // Each command alternative is matched at compile time; every alternative not named here opens
  // the window.
  return std::visit(
      [&](const auto& c) -> int {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ListScreenshots>) {
          for (const auto& name : descriptor.screenshot_scenarios) std::cout << name << "\n";
          return 0;
        } else if constexpr (std::is_same_v<T, TakeScreenshot>) {
          return take_screenshot(descriptor, c);
        } else if constexpr (std::is_same_v<T, SendAutomation>) {
          return automation::run_automation_client(automation::default_socket_path(program), c.request, std::cout,
                                                   std::cerr);
        } else {
          return open_window(descriptor, program);
        }
      },
      command.value());
}

}  // namespace kivo_ui::launch
