/*
 * Finds the local person by trying three sources in order. First the runtime identity's public
 * key; then an id kept in the data directory's "peer-id" file, which is created with a new id when
 * missing; then a hash of user@host taken from the environment. Every source fills name, initials
 * and colour through env_display_name, initials_for and colour_index, and only the runtime source
 * may take its name from the identity itself. IdentitySources carries every outside input, so
 * load_local_identity_from runs without the real machine.
 */
#include "actions/local_identity.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <glib.h>

#include "model/ids.h"
#include "runtime/identity/identity.h"
#include "runtime/ui/avatar.h"

namespace chat {

namespace {

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\v\f");
  return std::string(s.substr(b, e - b + 1));
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives v as exactly 16 lower-case hex digits, most significant first, filled from the right. For
// example, 0x1f gives fourteen "0" then "1f".
std::string hex16(uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[size_t(i)] = digits[v & 15];
  return s;
}

LocalIdentity from_id(std::string id, const IdentitySources& src) {
  LocalIdentity out;
  out.user_id = std::move(id);
  out.name = env_display_name(src.user, src.username);
  out.initials = initials_for(out.name);
  out.color_idx = colour_index(out.user_id);
  return out;
}

// The id is "u_" plus the first 8 key bytes in hex (16 digits); key bytes 0xab, 0x01, … begin
// "u_ab01". The colour hashes the whole key rather than the id, so it need not equal
// colour_index(user_id). A blank stored display name falls back to the environment name.
std::optional<LocalIdentity> from_runtime_identity(const IdentitySources& src) {
  auto loaded = kivo_identity::unix::load();
  if (!loaded.ok()) return std::nullopt;
  const auto& key = loaded.value().public_key;
  std::string id = "u_";
  static const char* digits = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    id += digits[key[i] >> 4];
    id += digits[key[i] & 15];
  }
  LocalIdentity out;
  out.user_id = id;
  out.name = trim(loaded.value().display_name);
  if (out.name.empty()) out.name = env_display_name(src.user, src.username);
  out.initials = initials_for(out.name);
  out.color_idx = colour_index(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  return out;
}

// A file holding a non-empty trimmed id is reused. A missing, unreadable or blank file gets a new
// id written over it. If the directory cannot be made or the write fails, nothing is returned, and
// the caller moves on to the environment.
std::optional<LocalIdentity> from_peer_id_file(const IdentitySources& src) {
  if (!src.data_dir) return std::nullopt;
  std::filesystem::path file = *src.data_dir / "peer-id";
  if (auto content = read_file(file)) {
    std::string id = trim(*content);
    if (!id.empty()) return from_id(id, src);
  }
  std::string id = "u_" + new_uuid_simple();
  std::error_code ec;
  std::filesystem::create_directories(*src.data_dir, ec);
  if (ec) return std::nullopt;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::nullopt;
  out << id << "\n";
  out.close();
  // Checked after close, so a write error that only shows when the stream flushes still counts as
  // a failure.
  if (!out) return std::nullopt;
  return from_id(id, src);
}

LocalIdentity from_environment(const IdentitySources& src) {
  // USER wins over USERNAME; an empty HOSTNAME falls back to the hostname file.
  std::string user = src.user ? *src.user : src.username ? *src.username : std::string();
  std::string host;
  if (src.hostname && !src.hostname->empty()) host = *src.hostname;
  else if (auto content = read_file(src.hostname_file)) host = trim(*content);
  std::string key = user + "@" + host;
  // With no user and no host the key would be the bare "@", the same on every such machine. A
  // random id is used instead, and it is not stable across runs.
  if (key == "@") return from_id("u_" + new_uuid_simple(), src);
  return from_id("u_" + hex16(fnv1a64(key)), src);
}

}  // namespace

uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Keeps the lowest 3 bits, so the index is always 0 to 7.
uint64_t colour_index(std::string_view bytes) { return fnv1a64(bytes) & 7; }

std::string initials_for(std::string_view name) {
  // The avatar answers "?" for a name without words; the local person then shows "Y".
  bool no_words = name.find_first_not_of(" \t-_.") == std::string_view::npos;
  std::string s = kivo_ui::Avatar::initials_for_name(name);
  return s.empty() || no_words ? "Y" : s;
}

// A present USER wins even when it is empty, and an empty or separator-only source gives "You".
// Runs of separators make no empty words. For example, "ana-maria.lopez" gives "Ana Maria Lopez".
std::string env_display_name(const std::optional<std::string>& user, const std::optional<std::string>& username) {
  const std::optional<std::string>& source = user ? user : username;
  if (!source) return "You";
  std::string out;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    // The first character in upper case (which may be several characters), the rest unchanged.
    gunichar first = g_utf8_get_char_validated(piece.c_str(), gssize(piece.size()));
    std::string word;
    // -1 (invalid UTF-8) or -2 (incomplete sequence) leaves the piece as typed.
    if (first == gunichar(-1) || first == gunichar(-2)) {
      word = piece;
    } else {
      const char* rest = g_utf8_next_char(piece.c_str());
      // Only the first character's bytes are upper-cased. The GLib result must be released with
      // g_free.
      gchar* upper = g_utf8_strup(piece.c_str(), rest - piece.c_str());
      word = std::string(upper) + std::string(rest);
      g_free(upper);
    }
    if (!out.empty()) out += ' ';
    out += word;
    piece.clear();
  };
  for (char c : *source) {
    if (c == '.' || c == '_' || c == '-' || c == ' ') flush();
    else piece += c;
  }
  flush();
  return out.empty() ? "You" : out;
}

IdentitySources identity_sources_from_environment(const std::optional<std::filesystem::path>& data_dir) {
  IdentitySources s;
  s.data_dir = data_dir;
  s.user = env("USER");
  s.username = env("USERNAME");
  s.hostname = env("HOSTNAME");
  return s;
}

LocalIdentity load_local_identity_from(const IdentitySources& sources) {
  // With use_runtime_identity false, or when the runtime identity cannot load, the peer-id file is
  // tried next.
  if (sources.use_runtime_identity)
    if (auto id = from_runtime_identity(sources)) return *id;
  if (auto id = from_peer_id_file(sources)) return *id;
  return from_environment(sources);
}

LocalIdentity load_local_identity(const std::optional<std::filesystem::path>& data_dir) {
  return load_local_identity_from(identity_sources_from_environment(data_dir));
}

}  // namespace chat
