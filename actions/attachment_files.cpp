/*
 * Finds and imports the files a person can attach. The listing walks the source directory and its
 * direct subdirectories into one Walk, capped by count, then sorts the results by lower-cased name
 * and keeps the first ones. Each entry's size comes from stat, and its video flag comes from the
 * extension match. The import stats the file, reads it with a one-byte overshoot, sniffs its pixel
 * size, stores it in the blob store and reads it back for comparison. attachment_for then picks
 * the attachment kind from the flags the import set.
 */
#include "actions/attachment_files.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "runtime/blobs/blobstore.h"

namespace chat {

namespace fs = std::filesystem;

namespace {

using GString = std::unique_ptr<gchar, decltype(&g_free)>;

// Only A to Z change, so the bytes of multibyte UTF-8 sequences pass through untouched and compare
// exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// This is the sort key for a name; when GLib returns null, the original text is used unchanged.
std::string lower_case(const std::string& text) {
  GString down(g_utf8_strdown(text.data(), gssize(text.size())), g_free);
  return down ? std::string(down.get()) : text;
}

// What `stat` (following links) says of the size; none when it cannot be read.
std::optional<uint64_t> size_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return uint64_t(st.st_size);
}

// Directories are walked or skipped and never pushed, so they never count toward the cap of
// kListingExamined (200); every other entry type does.
struct Walk {
  std::vector<AttachmentCandidate> found;
  bool full() const { return found.size() >= kListingExamined; }
};

// Collects the entries of `dir`; subdirectories are walked only from the top level.
void walk(Walk& w, const fs::path& dir, bool top) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    // The check runs before each entry, so collection stops as soon as 200 candidates exist, even
    // inside a subdirectory, and the outer loop then returns at its next check. An increment error
    // ends only the directory being read.
    if (ec || w.full()) return;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a directory is offered as an entry rather
    // than walked, while size_of below follows the link to its target.
    fs::file_status status = entry.symlink_status(type_ec);
    if (type_ec || status.type() == fs::file_type::none || status.type() == fs::file_type::unknown) continue;
    if (status.type() == fs::file_type::directory) {
      // The recursive call passes false for top, so nesting stops after one level.
      if (top) walk(w, entry.path(), false);
      continue;
    }
    std::string name = lossy_utf8(entry.path().filename().native());
    w.found.push_back({entry.path().string(), name, size_of(entry.path()), matches_extension(name, kVideoExtensions)});
  }
}

// At most `limit` bytes of the file, or nothing when it cannot be read.
std::optional<kivo_blobs::Bytes> read_at_most(const fs::path& path, uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  kivo_blobs::Bytes bytes;
  constexpr size_t kChunk = 1 << 16;
  // Reads in 64 KiB chunks and shrinks the buffer to what gcount reports. For a 100000-byte file,
  // the first read gives 65536; the second asks for 65536, gets 34464 and sets eof, so 100000
  // bytes return. When exactly limit bytes are read, the loop ends without eof, which is how the
  // caller sees a file longer than its maximum.
  while (bytes.size() < limit) {
    size_t want = size_t(std::min<uint64_t>(kChunk, limit - bytes.size()));
    size_t at = bytes.size();
    bytes.resize(at + want);
    in.read(reinterpret_cast<char*>(bytes.data() + at), std::streamsize(want));
    bytes.resize(at + size_t(in.gcount()));
    if (in.eof()) return bytes;
    // A failure other than end of file throws away what was read.
    if (!in) return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  GString valid(g_utf8_make_valid(bytes.data(), gssize(bytes.size())), g_free);
  return valid ? std::string(valid.get()) : std::string();
}

fs::path attach_source_dir() {
  const char* dir = std::getenv("KIVO_CHAT_ATTACH_DIR");
  return dir ? fs::path(dir) : fs::path("/var/workspace");
}

// For example, "clip.MP4" yields "MP4", which matches "mp4". "archive." yields an empty extension,
// and a name with no dot never matches.
bool matches_extension(std::string_view name, std::span<const std::string_view> list) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  return std::any_of(list.begin(), list.end(), [&](std::string_view e) { return equals_ignoring_ascii_case(ext, e); });
}

kivo::Result<std::vector<AttachmentCandidate>> list_attachment_files(const fs::path& dir) {
  std::error_code ec;
  // The directory is probed separately because walk returns silently on an unreadable directory;
  // only the top directory turns that into an error.
  fs::directory_iterator probe(dir, ec);
  if (ec) return kivo::make_error("workspace is unavailable");
  Walk w;
  walk(w, dir, true);
  std::vector<std::pair<std::string, AttachmentCandidate>> keyed;
  keyed.reserve(w.found.size());
  for (auto& c : w.found) keyed.emplace_back(lower_case(c.name), std::move(c));
  // The sort is stable, so names with equal keys keep the order the walk found them in; keys
  // compare bytewise.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AttachmentCandidate> out;
  for (size_t i = 0; i < keyed.size() && i < kListingKept; ++i) out.push_back(std::move(keyed[i].second));
  return out;
}

kivo::Result<ImportedFile> import_attachment_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return kivo::make_error("file is unavailable");
  // stat follows links, so a link to a regular file passes, while directories, devices and the
  // like are refused.
  if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxShareableBytes)
    return kivo::make_error("file is not shareable or exceeds 32 MiB");
  // One byte past the limit tells a file that grew since its size was read.
  auto bytes = read_at_most(path, kMaxShareableBytes + 1);
  if (!bytes) return kivo::make_error("could not read file");
  if (bytes->empty()) return kivo::make_error("file is empty");
  // The limit is 33554432; getting 33554433 bytes means the file grew past it after the stat.
  if (bytes->size() > kMaxShareableBytes) return kivo::make_error("file exceeds 32 MiB");

  ImportedFile file;
  file.name = lossy_utf8(path.filename().native());
  if (file.name.empty()) file.name = "file";
  file.size = bytes->size();
  file.video = matches_extension(file.name, kVideoExtensions);
  kivo_blobs::Sniffed sniffed = kivo_blobs::blobstore::sniff(*bytes);
  file.width = sniffed.width;
  file.height = sniffed.height;
  // Once the store accepts the bytes, they are fetched by id and compared in full; a missing or
  // different copy fails the import.
  auto id = kivo_blobs::blobstore::put(*bytes);
  if (!id.ok()) return kivo::make_error("shared content store refused the attachment");
  file.blob = id.value();
  auto back = kivo_blobs::blobstore::get(file.blob);
  if (!back || *back != *bytes) return kivo::make_error("shared byte verification failed");
  return file;
}

Attachment attachment_for(const ImportedFile& f) {
  // The video flag wins over a sniffed pixel size, and a video carries zeros for width and height;
  // Image needs both dimensions to be nonzero.
  if (f.video) return attachment::Video{f.name, f.blob, f.size, 0, 0};
  if (f.width != 0 && f.height != 0) return attachment::Image{f.name, f.blob, f.width, f.height};
  return attachment::File{f.name, f.blob, f.size};
}

}  // namespace chat
