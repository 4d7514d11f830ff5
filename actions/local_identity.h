// The local person the application acts for, and how it is found when a window starts: the
// runtime identity, else the "peer-id" file of the data directory, else the environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace chat {

struct LocalIdentity {
  std::string user_id = "u_me";
  std::string name = "You";
  std::string initials = "YU";
  uint64_t color_idx = 0;  // 0 to 7
  bool operator==(const LocalIdentity&) const = default;
};

// Never fails: each source that cannot answer falls through to the next.
LocalIdentity load_local_identity(const std::optional<std::filesystem::path>& data_dir);

// Where the sources are read from, so that tests can stand in for the machine.
struct IdentitySources {
  bool use_runtime_identity = true;
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::string> user, username, hostname;  // the environment variables
  std::filesystem::path hostname_file = "/etc/hostname";
};
IdentitySources identity_sources_from_environment(const std::optional<std::filesystem::path>& data_dir);
LocalIdentity load_local_identity_from(const IdentitySources& sources);

std::string env_display_name(const std::optional<std::string>& user, const std::optional<std::string>& username);
std::string initials_for(std::string_view name);  // the avatar's initials, "Y" when they are empty
uint64_t colour_index(std::string_view bytes);    // FNV-1a 64 over the bytes, lowest 3 bits
uint64_t fnv1a64(std::string_view bytes);

}  // namespace chat
