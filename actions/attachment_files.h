// The files a person can share: the attachment source directory, its bounded listing, the
// extension lists, and the import of one file into the blob store (read whole, sized, stored and
// read back). These run on background threads and touch no application state.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/attachment_candidate.h"
#include "model/chat_records.h"
#include "runtime/base/result.h"

namespace chat {

inline constexpr uint64_t kMaxShareableBytes = 33'554'432;  // 32 MiB, the largest file that is shared
inline constexpr size_t kListingExamined = 200;             // directory entries looked at, at most
inline constexpr size_t kListingKept = 60;                  // entries offered, at most

inline constexpr std::array<std::string_view, 6> kImageExtensions = {"png", "jpg", "jpeg", "webp", "gif", "bmp"};
inline constexpr std::array<std::string_view, 7> kVideoExtensions = {"mp4", "webm", "mov", "mkv", "m4v", "avi", "ogv"};

// KIVO_CHAT_ATTACH_DIR exactly as set (empty stays empty); "/var/workspace" when unset.
std::filesystem::path attach_source_dir();

// The text after the name's last "." equals an entry of `list`, ignoring ASCII case.
bool matches_extension(std::string_view name, std::span<const std::string_view> list);

// The files of `dir` and of its direct subdirectories: the first 200 entries the file system gives,
// sorted by their lower-cased names, the first 60 kept. Fails with "workspace is unavailable".
kivo::Result<std::vector<AttachmentCandidate>> list_attachment_files(const std::filesystem::path& dir);

// A file stored in the blob store and verified.
struct ImportedFile {
  std::string name;  // the path's last component ("file" when it has none)
  std::string blob;  // the blob id
  uint64_t size = 0;
  uint32_t width = 0, height = 0;  // from the content's header; 0 when it is no image
  bool video = false;              // the name has a video extension
  bool operator==(const ImportedFile&) const = default;
};

// Reads `path` whole into the process-wide blob store and reads it back. The checks run in a fixed
// order and each failure carries its reason ("file is unavailable", "file is empty", ...).
kivo::Result<ImportedFile> import_attachment_file(const std::filesystem::path& path);

// The attachment a message carries for an imported file: Video when the name says so, Image when
// the content has a pixel size, File otherwise.
Attachment attachment_for(const ImportedFile& file);

// `bytes` as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace chat
