/*
 * Tests the launch path of the chat app: where its data directory comes from, how a legacy
 * document file is migrated, the fixed launch descriptor, and command-line parsing. The data-dir
 * tests inject the environment through `env_of`, so they never read the real process environment.
 * The descriptor test is the exception: it sets real variables with `setenv` before `create_app`.
 * The persistence and descriptor tests each work in a temporary directory named after the process
 * id, so parallel runs do not collide, and they remove it at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/data_dir.h"
#include "app/launch_descriptor.h"
#include "runtime/ui/command_line.h"

namespace chat {
namespace {

// Builds an `EnvLookup` that answers only from `vars`. A name missing from the map reads as unset
// (`nullopt`), which is different from a name mapped to an empty string.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The lambda captures the map by value, so the returned lookup stays valid after the caller's
  // map is gone.
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The rules are tried in order: the `KIVO_CHAT_DATA` override, then `data_dir/kivo-chat`, then
// `home_dir/.local/share/kivo-chat`, and nothing when neither base is known.
TEST(DataDir, FirstMatchingRuleWins) {
  BaseDirs dirs{.data_dir = "/home/a/.local/share", .home_dir = "/home/a"};
  EXPECT_EQ(chat_data_dir(env_of({{"KIVO_CHAT_DATA", "/srv/chat"}}), dirs), std::filesystem::path("/srv/chat"));
  // Presence, not content, selects the override, so an empty value is returned as the empty path
  // rather than falling through to the next rule.
  EXPECT_EQ(chat_data_dir(env_of({{"KIVO_CHAT_DATA", ""}}), dirs), std::filesystem::path(""));  // set, even empty
  EXPECT_EQ(chat_data_dir(env_of({}), dirs), std::filesystem::path("/home/a/.local/share/kivo-chat"));
  // With no data dir, the home rule rebuilds `.local/share` itself: "/home/b" becomes
  // "/home/b/.local/share/kivo-chat".
  EXPECT_EQ(chat_data_dir(env_of({}), BaseDirs{.home_dir = "/home/b"}),
            std::filesystem::path("/home/b/.local/share/kivo-chat"));
  // With no data dir and no home, there is no path to derive, so the answer is `nullopt` rather
  // than a relative default.
  EXPECT_EQ(chat_data_dir(env_of({}), BaseDirs{}), std::nullopt);
}

TEST(DataDir, BaseDirsFollowXdgRules) {
  // An absolute `XDG_DATA_HOME` is taken as the data dir unchanged.
  auto dirs = base_dirs(env_of({{"HOME", "/home/c"}, {"XDG_DATA_HOME", "/xdg"}}));
  EXPECT_EQ(dirs.data_dir, std::filesystem::path("/xdg"));
  EXPECT_EQ(dirs.home_dir, std::filesystem::path("/home/c"));
  // A relative `XDG_DATA_HOME` is ignored, and the data dir falls back to `HOME` plus
  // `.local/share`.
  dirs = base_dirs(env_of({{"HOME", "/home/c"}, {"XDG_DATA_HOME", "relative/path"}}));
  EXPECT_EQ(dirs.data_dir, std::filesystem::path("/home/c/.local/share"));
}

TEST(Persistence, MigratesFromTheDataDirectorysLegacyFile) {
  // The process id in the name keeps concurrent test processes out of each other's directories;
  // `remove_all` first clears anything a crashed earlier run left behind.
  auto dir = std::filesystem::temp_directory_path() / ("kivo-app-persist-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "workspace.automerge", std::ios::binary) << "legacy document bytes"; }
  kivo_ui::persist::Request request{std::string(kAppId), dir};
  {
    // Each store lives in its own block, so it is destroyed before the same directory is opened
    // again.
    auto store = open_persistence_in(request, dir);
    ASSERT_TRUE(store.ok()) << store.error().message;
    EXPECT_TRUE((*store)->open_report().migrated);
    // The initial snapshot has exactly the legacy file's byte count, which shows the migrated
    // content is the file itself.
    EXPECT_EQ((*store)->initial_snapshot().size(), std::string("legacy document bytes").size());
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "workspace.automerge"));  // left in place
  {
    auto again = open_persistence_in(request, dir);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE((*again)->open_report().migrated);  // only once
  }
  // With no directory in either the request or the argument, the store still opens, but it reports
  // no data dir.
  auto in_memory = open_persistence_in(kivo_ui::persist::Request{std::string(kAppId), std::nullopt}, std::nullopt);
  ASSERT_TRUE(in_memory.ok());
  EXPECT_FALSE((*in_memory)->data_dir());
  std::filesystem::remove_all(dir);
}

TEST(Launch, DescriptorCarriesTheFixedValues) {
  auto d = make_launch_descriptor();
  // `app_id`, the scenario count and the indices checked below are fixed values of
  // `make_launch_descriptor`; changing its scenario list shifts these indices.
  EXPECT_EQ(d.app_id.size(), 12u);
  ASSERT_EQ(d.screenshot_scenarios.size(), 21u);
  EXPECT_EQ(d.screenshot_scenarios[12], "edit");
  EXPECT_EQ(d.screenshot_scenarios[13], "composer");
  EXPECT_EQ(d.screenshot_scenarios[14], "call");
  EXPECT_EQ(d.default_window_size(), (kivo_ui::Size{1280, 800}));
  EXPECT_EQ(d.max_windows(), 1);
  EXPECT_TRUE(d.extra_font_files.empty() && d.required_permissions.empty() && d.url_schemes.empty() &&
              d.startup_actions.empty());
  EXPECT_FALSE(d.start_hidden);
  EXPECT_FALSE(d.transparent_window);
  EXPECT_TRUE(d.resizable);
  EXPECT_TRUE(d.decorated);
  // The factory loads (or on first use creates) the local identity: keep it out of the user's home.
  auto home = std::filesystem::temp_directory_path() / ("kivo-launch-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::setenv("KIVO_CHAT_DATA", (home / "data").c_str(), 1);
  // Creating the app reads both variables set just above, so its identity and data land under the
  // temporary `home`.
  auto app = d.create_app();
  EXPECT_EQ(app->widget_name(), "ChatApp");
  std::filesystem::remove_all(home);
}

TEST(Launch, ScreenshotWithoutOutputIsRefused) {
  // A default `ScreenshotRequest` carries no output path; the descriptor answers with an error
  // value rather than rendering anywhere.
  auto status = make_launch_descriptor().render_screenshot(kivo_ui::launch::ScreenshotRequest{});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "missing screenshot output");
}

TEST(CommandLine, Parses) {
  using namespace kivo_ui::launch;
  // `--size` takes `WIDTHxHEIGHT`, which becomes the pair (600, 400).
  auto shot = parse_command_line({"--screenshot", "edit", "--output", "/tmp/x.png", "--size", "600x400"});
  ASSERT_TRUE(shot.ok());
  auto& s = std::get<TakeScreenshot>(shot.value());
  EXPECT_EQ(s.name, "edit");
  EXPECT_EQ(s.output, "/tmp/x.png");
  EXPECT_EQ(s.size, std::make_pair(600, 400));
  // An empty argument list means an ordinary window.
  EXPECT_TRUE(std::holds_alternative<OpenWindow>(parse_command_line({}).value()));
  EXPECT_TRUE(std::holds_alternative<ListScreenshots>(parse_command_line({"--list-screenshots"}).value()));
  // Each of these is rejected by `parse_size`: a missing side, a zero or negative side, a third
  // part, an oversized side, or leading whitespace.
  for (auto bad : {"600", "x400", "600x", "0x400", "600x400x2", "-5x5", "99999x5", " 600x400"})
    EXPECT_FALSE(parse_size(bad)) << bad;
  // An unknown option makes the whole command line fail, even after a valid `--screenshot`.
  EXPECT_FALSE(parse_command_line({"--screenshot", "a", "--theme", "neon"}).ok());
}

}  // namespace
}  // namespace chat
