// The local identity: its sources in order, the derived name, initials and colour, and how it
// follows the toolkit's presence context.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "actions/local_identity.h"
#include "app/chat_app.h"

namespace chat {
namespace {

namespace fs = std::filesystem;

// Each case gives USER, USERNAME and the expected name: USER wins over USERNAME; '_', '.', '-' and
// space split words, with no empty words from runs or edges; only each word's first character is
// upper-cased; nothing usable gives "You".
TEST(EnvDisplayName, SplitsCapitalisesAndFallsBack) {
  struct Case {
    std::optional<std::string> user, username;
    const char* name;
  } cases[] = {
      {"jane_doe", std::nullopt, "Jane Doe"},
      {"j", std::nullopt, "J"},
      {"ada.lovelace-byron smith", std::nullopt, "Ada Lovelace Byron Smith"},
      {"__x..y--", std::nullopt, "X Y"},
      {"mcKay", std::nullopt, "McKay"},  // the rest is left as it is
      {"émile.zola", std::nullopt, "Émile Zola"},
      {"ßa", std::nullopt, "SSa"},  // upper-casing may give more than one character
      {std::nullopt, "from_username", "From Username"},
      {"user_wins", "username", "User Wins"},
      {"._-", std::nullopt, "You"},
      {std::nullopt, std::nullopt, "You"},
  };
  // value_or("-") labels a failure when USER is unset.
  for (const auto& c : cases) EXPECT_EQ(env_display_name(c.user, c.username), c.name) << c.user.value_or("-");
}

TEST(DerivedValues, InitialsAndColourIndex) {
  // An empty name still yields the initial "Y".
  EXPECT_EQ(initials_for("Jane Doe"), "JD");
  EXPECT_EQ(initials_for(""), "Y");
  // FNV-1a of empty input is the 64-bit offset basis itself, since no byte is mixed in.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  // Fixed inputs pin the colour indices, so colour assignment cannot drift unnoticed.
  EXPECT_EQ(colour_index(""), 5u);
  EXPECT_EQ(colour_index("a"), 4u);
}

// The name holds the process id and the test name, so parallel runs and different tests never
// share a directory; it is removed both before and after.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kivo-identity-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::remove_all(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Turns off the runtime identity and points at a host-name file that does not exist, so only the
// fields a test sets take part.
IdentitySources bare() {
  IdentitySources s;
  s.use_runtime_identity = false;
  s.hostname_file = "/nonexistent/hostname";
  return s;
}

// A random id is "u_" followed by 32 lowercase hex digits.
bool is_random_id(const std::string& id) { return std::regex_match(id, std::regex("u_[0-9a-f]{32}")); }

TEST(LoadLocalIdentity, PeerIdFileIsReadOrWrittenOnce) {
  TempDir dir;
  IdentitySources s = bare();
  // The data directory is two levels below a path that does not exist yet; writing peer-id into it
  // below shows that loading created it.
  s.data_dir = dir.path / "nested" / "data";
  s.user = "jane_doe";
  LocalIdentity first = load_local_identity_from(s);
  EXPECT_TRUE(is_random_id(first.user_id)) << first.user_id;
  EXPECT_EQ(first.name, "Jane Doe");
  EXPECT_EQ(first.initials, "JD");
  // The colour comes from the user id, not from the name.
  EXPECT_EQ(first.color_idx, colour_index(first.user_id));
  EXPECT_EQ(load_local_identity_from(s), first);  // stable across runs

  { std::ofstream(*s.data_dir / "peer-id") << "  u_fixed\n"; }
  // The content of an existing peer-id file is trimmed before use.
  EXPECT_EQ(load_local_identity_from(s).user_id, "u_fixed");

  { std::ofstream(*s.data_dir / "peer-id") << " \n\t "; }
  // A file holding only whitespace counts as empty: a new random id is made and written back.
  LocalIdentity replaced = load_local_identity_from(s);
  EXPECT_TRUE(is_random_id(replaced.user_id));
  EXPECT_EQ(load_local_identity_from(s).user_id, replaced.user_id);  // written back
}

TEST(LoadLocalIdentity, EnvironmentKeyGivesAStableId) {
  IdentitySources s = bare();
  s.user = "jane";
  s.hostname = "box";
  LocalIdentity a = load_local_identity_from(s);
  char hex[17];
  // The environment id is "u_" followed by 16 hex digits of FNV-1a over user@host, here
  // "jane@box".
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a64("jane@box")));
  EXPECT_EQ(a.user_id, std::string("u_") + hex);
  EXPECT_EQ(a.color_idx, colour_index(a.user_id));
  EXPECT_EQ(load_local_identity_from(s), a);

  // An empty HOSTNAME falls back to the host-name file, trimmed.
  TempDir dir;
  fs::create_directories(dir.path);
  { std::ofstream(dir.path / "hostname") << "  box\n"; }
  // An empty HOSTNAME falls back to the host-name file.
  s.hostname = "";
  s.hostname_file = dir.path / "hostname";
  EXPECT_EQ(load_local_identity_from(s).user_id, a.user_id);

  // USERNAME stands in for USER.
  IdentitySources other = bare();
  other.username = "jane";
  other.hostname = "box";
  EXPECT_EQ(load_local_identity_from(other).user_id, a.user_id);
}

TEST(LoadLocalIdentity, NothingToGoOnGivesARandomIdEachTime) {
  IdentitySources s = bare();
  LocalIdentity a = load_local_identity_from(s), b = load_local_identity_from(s);
  EXPECT_TRUE(is_random_id(a.user_id)) << a.user_id;
  EXPECT_NE(a.user_id, b.user_id);
  EXPECT_EQ(a.name, "You");
  EXPECT_EQ(a.initials, initials_for("You"));
}

// A data directory below a regular file cannot be created, so the id must match one loaded with no
// data directory.
TEST(LoadLocalIdentity, AnUnwritableDataDirectoryFallsThroughToTheEnvironment) {
  TempDir dir;
  fs::create_directories(dir.path);
  { std::ofstream(dir.path / "file") << "x"; }
  IdentitySources s = bare();
  s.data_dir = dir.path / "file" / "below-a-file";
  s.user = "jane";
  s.hostname = "box";
  IdentitySources env_only = s;
  // The same sources with no data directory.
  env_only.data_dir.reset();
  EXPECT_EQ(load_local_identity_from(s).user_id, load_local_identity_from(env_only).user_id);
}

TEST(ApplyPresence, FollowsTheLocalPeerIdAndNameAndRebuildsPeerMaps) {
  // A fresh ChatApp's local id is u_me, as previous_ids shows below.
  ChatApp app;
  kivo_ui::PresenceCtx presence;
  presence.local_peer_id = "u_new";
  presence.peers.push_back(kivo_ui::PeerPresence{});
  presence.peers.back().id = "u_lena";
  presence.peers.back().display_name = "  Lena B  ";
  presence.peers.push_back(kivo_ui::PeerPresence{});
  presence.peers.back().id = "u_blank";
  presence.peers.back().display_name = "   ";
  // Display names are trimmed, peers whose names are blank are left out, and each peer gets a
  // colour.
  app.apply_presence(presence);
  const IdentityState& id = app.state().identity;
  EXPECT_EQ(id.local.user_id, "u_new");
  EXPECT_EQ(id.local.color_idx, colour_index("u_new"));
  // The id that was replaced is kept in previous_ids, so is_local still recognises it.
  EXPECT_EQ(id.previous_ids, std::vector<std::string>{"u_me"});
  EXPECT_EQ(id.peer_names.at("u_lena"), "Lena B");
  EXPECT_EQ(id.peer_names.count("u_blank"), 0u);
  EXPECT_EQ(id.peer_colors.count("u_lena"), 1u);
  EXPECT_TRUE(id.is_local("u_me"));

  presence.local_peer_id = "u_me";  // back again: no id is listed twice
  app.apply_presence(presence);
  presence.local_peer_id = "u_new";
  app.apply_presence(presence);
  // Each id is recorded when it is left, once only, in the order first left.
  EXPECT_EQ(app.state().identity.previous_ids, (std::vector<std::string>{"u_me", "u_new"}));

  // A local name given by presence replaces the name, trimmed, and the initials are recomputed.
  presence.local_name = "  Nora Vale ";
  app.apply_presence(presence);
  EXPECT_EQ(app.state().identity.local.name, "Nora Vale");
  EXPECT_EQ(app.state().identity.local.initials, "NV");
}

}  // namespace
}  // namespace chat
