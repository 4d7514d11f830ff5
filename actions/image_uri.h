// Image addresses the image cache loads: "kivo-blob://" plus a blob id from the blob store, and the
// two demonstration addresses "kivo-demo://call-grid" and "kivo-demo://shared-shot".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/result.h"

namespace chat {

inline constexpr std::string_view kBlobScheme = "kivo-blob://";
inline constexpr std::string_view kDemoScheme = "kivo-demo://";

// The bytes behind an address: a stored blob (non-empty), a demonstration picture, else nothing.
std::optional<std::vector<uint8_t>> resolve_image_uri(std::string_view uri);

// The image cache's loader: the addresses above, and plain file paths (the picker's thumbnails)
// read as files.
std::function<kivo::Result<std::vector<uint8_t>>(const std::string&)> chat_image_loader();

}  // namespace chat
