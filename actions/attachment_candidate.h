// AttachmentCandidate: one file the attachment panel offers for import (a picker entry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace chat {

struct AttachmentCandidate {
  std::string path;             // the directory joined with the name
  std::string name;             // the file name, invalid UTF-8 replaced
  std::optional<uint64_t> size;  // bytes; none when the file's metadata cannot be read
  bool video = false;           // the name has a video extension
  bool operator==(const AttachmentCandidate&) const = default;
};

}  // namespace chat
