// Image addresses: stored blobs, the two generated demonstration pictures, and what resolves to
// nothing; the image cache's loader built on them.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "actions/demo_pictures.h"
#include "actions/image_uri.h"
#include "runtime/blobs/blobstore.h"
#include "runtime/ui/image.h"

namespace chat {
namespace {

namespace fs = std::filesystem;

TEST(DemoPictures, DecodeAtTheirSizesAndAreNotBlank) {
  struct Case {
    const char* uri;
    int w, h;
  } cases[] = {{"kivo-demo://call-grid", kCallGridWidth, kCallGridHeight},
               {"kivo-demo://shared-shot", kSharedShotWidth, kSharedShotHeight}};
  for (const auto& c : cases) {
    auto bytes = resolve_image_uri(c.uri);
    ASSERT_TRUE(bytes) << c.uri;
    auto image = kivo_ui::image_codec::decode(*bytes);
    ASSERT_TRUE(image.ok()) << c.uri;
    EXPECT_EQ(image.value()->width, c.w);
    EXPECT_EQ(image.value()->height, c.h);
    // A drawn picture, not a flat fill: its PNG is far larger than one of a single colour.
    EXPECT_GT(bytes->size(), 20000u) << c.uri;
  }
  EXPECT_NE(call_grid_png(), shared_shot_png());
}

TEST(ImageUri, BlobsFromTheStoreAndNothingElse) {
  fs::path root = fs::temp_directory_path() / ("kivo-image-uri-" + std::to_string(std::random_device{}()));
  kivo_blobs::blobstore::set_store(
      std::make_shared<kivo_blobs::FsBlobStore>(kivo_blobs::FsBlobStoreConfig{root, {}}));
  kivo_blobs::Bytes bytes = call_grid_png();
  auto id = kivo_blobs::blobstore::put(bytes);
  ASSERT_TRUE(id.ok());

  EXPECT_EQ(resolve_image_uri("kivo-blob://" + id.value()), bytes);
  std::string absent(64, 'a');
  for (const std::string& uri : {"kivo-blob://" + absent, std::string("kivo-blob://not-an-id"),
                                 std::string("kivo-demo://unknown"), std::string("https://example.com/a.png"),
                                 id.value()})
    EXPECT_FALSE(resolve_image_uri(uri)) << uri;

  auto loader = chat_image_loader();
  EXPECT_EQ(loader("kivo-blob://" + id.value()).value(), bytes);
  EXPECT_FALSE(loader("kivo-blob://" + absent).ok());
  EXPECT_FALSE(loader("kivo-demo://unknown").ok());
  // Plain paths are the picker's files, read for their thumbnails.
  fs::path file = root / "thumb.png";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_EQ(loader(file.string()).value(), bytes);

  kivo_blobs::blobstore::set_store(nullptr);
  EXPECT_FALSE(resolve_image_uri("kivo-blob://" + id.value()));
  fs::remove_all(root);
}

}  // namespace
}  // namespace chat
