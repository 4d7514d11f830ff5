/*
 * Turns image addresses into bytes for the image cache. Blob addresses go to the blob store, the
 * two demonstration addresses go to the drawn pictures, any other text holding "://" is refused,
 * and everything else is read as a file capped at kMaxShareableBytes.
 */
#include "actions/image_uri.h"

#include "actions/attachment_files.h"
#include "actions/demo_pictures.h"
#include "runtime/blobs/blobstore.h"
#include "runtime/ui/image_store.h"

namespace chat {

std::optional<std::vector<uint8_t>> resolve_image_uri(std::string_view uri) {
  if (uri.starts_with(kBlobScheme)) {
    auto bytes = kivo_blobs::blobstore::get(std::string(uri.substr(kBlobScheme.size())));
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
  }
  if (uri == "kivo-demo://call-grid") return call_grid_png();
  if (uri == "kivo-demo://shared-shot") return shared_shot_png();
  return std::nullopt;
}

std::function<kivo::Result<std::vector<uint8_t>>(const std::string&)> chat_image_loader() {
  return [](const std::string& key) -> kivo::Result<std::vector<uint8_t>> {
    if (key.starts_with(kBlobScheme) || key.starts_with(kDemoScheme)) {
      // A demo-scheme key that is neither known picture ends here as an error.
      if (auto bytes = resolve_image_uri(key)) return std::move(*bytes);
      return kivo::make_error("no image at " + key);
    }
    // This test comes before the file read, so a key with an unknown scheme is never handed to the
    // file reader as a path.
    if (key.find("://") != std::string::npos) return kivo::make_error("unknown image address " + key);
    return kivo_ui::read_file_bytes(key, kMaxShareableBytes);
  };
}

}  // namespace chat
