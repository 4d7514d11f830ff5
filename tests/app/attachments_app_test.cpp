// Attachments through a whole application: the attach button opens the panel and lists the source
// directory, a row imports its file into the blob store, and the next frames post the message whose
// card loads the picture; failures, cancellation and the ImportAttachment operation.
#include <fstream>
#include <random>

#include "actions/demo_pictures.h"
#include "runtime/blobs/blobstore.h"
#include "tests/app/app_fixture.h"
#include "views/attachment_panel.h"
#include "views/message_layout.h"

namespace chat {
namespace {

namespace fs = std::filesystem;
using kivo_actions::OperationType;

// Gives each test its own temporary directory, with "share" as the attachment source and "blobs"
// behind the process-wide blob store. Background work is captured in `held` instead of being run,
// so each test decides when a listing or an import finishes.
class AttachmentsApp : public ::testing::Test {
protected:
  void SetUp() override {
    // A random_device suffix keeps separate runs from sharing a directory.
    root = fs::temp_directory_path() / ("kivo-attach-app-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "share");
    // The blob store is global, so TearDown resets it to nullptr before removing the directory.
    kivo_blobs::blobstore::set_store(
        std::make_shared<kivo_blobs::FsBlobStore>(kivo_blobs::FsBlobStoreConfig{root / "blobs", {}}));
    AttachmentJobs& jobs = f.st().attach_jobs;
    jobs.source_dir = root / "share";
    // Spawned work is only queued. Nothing runs until finish_work.
    jobs.spawn = [this](std::function<void()> work) { held.push_back(std::move(work)); };
  }
  void TearDown() override {
    kivo_blobs::blobstore::set_store(nullptr);
    fs::remove_all(root);
  }

  fs::path file(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path p = root / "share" / name;
    // The ofstream is a temporary, so the file is closed and complete at the end of this
    // statement.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  // The background work finishes; the next frame collects it.
  void finish_work() {
    // Empties `held` before running the work, so any work spawned meanwhile waits for the next
    // call.
    auto work = std::exchange(held, {});
    for (auto& w : work) w();
    // The frame collects the finished work's results into the state.
    f.run_frame();
  }
  void open_panel() {
    auto attach = f.centre_of(control::Attach{});
    ASSERT_TRUE(attach);
    // Clicks the drawn button, so the whole event path is exercised.
    f.click(*attach);
    ASSERT_TRUE(f.st().view.attach.open);
  }
  std::vector<AttachmentCandidate> pickable() const {
    std::vector<AttachmentCandidate> out;
    // Takes the rows from the hit regions, so it lists only rows drawn in the last frame, not all
    // candidates.
    for (const auto& r : f.app.state().hits.regions)
      if (const auto* pick = std::get_if<control::AttachPick>(&r.control)) out.push_back(pick->candidate);
    return out;
  }
  size_t top_level_count() {
    size_t n = 0;
    // Counts top-level messages only; each true adds 1.
    for (const auto& m : f.st().model.messages) n += m.is_top_level();
    return n;
  }

  testing::AppFixture f;
  fs::path root;
  std::vector<std::function<void()>> held;
};

TEST_F(AttachmentsApp, PickingAPictureSharesItAndItsCardLoadsFromTheBlobStore) {
  const auto png = call_grid_png();
  file("Zebra.png", png);
  // The listing expects "alpha notes.txt" before "Zebra.png" although 'Z' (0x5A) sorts before 'a'
  // (0x61) in byte order.
  file("alpha notes.txt", {'h', 'i'});
  open_panel();
  EXPECT_EQ(f.st().view.attach.status, "Loading attachments\xE2\x80\xA6");
  EXPECT_TRUE(pickable().empty());
  finish_work();
  auto rows = pickable();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "alpha notes.txt");
  EXPECT_EQ(rows[1].name, "Zebra.png");

  const size_t before = top_level_count();
  // Scrolled up by 300, so the check below that posting returns to offset 0 means something.
  f.st().view.scroll = ScrollState{300, 0, false};
  f.click(*f.centre_of(control::AttachPick{rows[1]}));
  EXPECT_EQ(f.st().view.attach.status, "Preparing attachment\xE2\x80\xA6");
  EXPECT_TRUE(f.st().view.attach.open);
  EXPECT_TRUE(pickable().empty());  // no second pick while the import runs
  finish_work();

  EXPECT_EQ(f.st().view.attach.status, "Attachment shared");
  EXPECT_EQ(f.st().view.scroll.offset, 0);
  ASSERT_EQ(top_level_count(), before + 1);
  const Message& posted = f.st().model.messages.back();
  EXPECT_EQ(posted.author, f.st().identity.local.user_id);
  EXPECT_TRUE(posted.text.empty());
  // The blob id is derived from the bytes, so it can be computed here and compared with the posted
  // message.
  const std::string blob = kivo_blobs::blob_id_for(png);
  EXPECT_EQ(posted.attachment, Attachment(attachment::Image{"Zebra.png", blob, kCallGridWidth, kCallGridHeight}));
  EXPECT_EQ(kivo_blobs::blobstore::get(blob), png);

  // The card asks the image cache for the blob; the picture decodes at its size.
  ASSERT_TRUE(f.st().images.block_until_idle(std::chrono::seconds(10)));
  f.run_frame();
  auto picture = f.st().images.get(image_key(blob));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, kCallGridWidth);
  EXPECT_EQ(pickable().size(), 2u);  // rows are offered again
}

TEST_F(AttachmentsApp, TooLargeAFileFailsWithItsReasonAndPostsNothing) {
  fs::path big = file("huge.bin", {});
  // 40 << 20 bytes is 40 MiB, above the 32 MiB limit named in the failure text. Resizing makes the
  // size without writing any data.
  fs::resize_file(big, 40u << 20);
  open_panel();
  finish_work();
  ASSERT_EQ(pickable().size(), 1u);
  const size_t before = top_level_count();
  f.click(*f.centre_of(control::AttachPick{pickable()[0]}));
  finish_work();
  EXPECT_EQ(f.st().view.attach.status, "Attachment import failed: file is not shareable or exceeds 32 MiB");
  EXPECT_EQ(top_level_count(), before);
}

TEST_F(AttachmentsApp, ClosingBeforeTheListingArrivesCancelsAndAMissingDirectoryFails) {
  file("a.png", call_grid_png());
  open_panel();
  f.click({1200, 100});  // the dismiss layer
  EXPECT_FALSE(f.st().view.attach.open);
  // The listing finishes after the panel closed. It is reported as cancelled and its candidates
  // are dropped.
  finish_work();
  EXPECT_EQ(f.st().view.attach.status, "Attachment picker cancelled");
  EXPECT_TRUE(f.st().view.attach.candidates.empty());

  // A source directory that does not exist makes the listing fail.
  f.st().attach_jobs.source_dir = root / "absent";
  open_panel();
  finish_work();
  EXPECT_EQ(f.st().view.attach.status, "Attachment picker failed: workspace is unavailable");
  EXPECT_TRUE(pickable().empty());
}

TEST_F(AttachmentsApp, TenCandidatesShowSixRowsAtScaleOne) {
  for (int i = 0; i < 10; ++i) file("f" + std::to_string(i) + ".txt", {'x'});
  open_panel();
  finish_work();
  EXPECT_EQ(f.st().view.attach.candidates.size(), 10u);
  EXPECT_EQ(pickable().size(), 6u);
  // 56 header + 6 rows of 52 + 8 + 20 for the hidden line + 8, 10 above the composer.
  const auto& regions = f.st().view.regions;
  kivo_ui::Rect panel = attachment_panel_rect(regions.bounds, regions.composer, 1, 10);
  // 56 + 312 + 8 + 20 + 8 = 404 pixels for 10 candidates at scale 1.
  EXPECT_FLOAT_EQ(panel.h, 56 + 6 * 52 + 8 + 20 + 8);
  EXPECT_FLOAT_EQ(panel.bottom(), regions.composer.y - 10);
  EXPECT_FLOAT_EQ(panel.w, 360);
  // Near the right edge of a narrow window the panel stays 12 pixels inside it.
  kivo_ui::Rect narrow = attachment_panel_rect({0, 0, 300, 800}, {200, 700, 90, 76}, 1, 0);
  // 300 wide minus 12 on each side leaves 276.
  EXPECT_FLOAT_EQ(narrow.w, 276);
  EXPECT_FLOAT_EQ(narrow.x, 12);
}

TEST_F(AttachmentsApp, ImportAttachmentOperationUsesTheSameImport) {
  fs::path a = file("a.png", call_grid_png());
  // The error text, or "handled".
  auto op = [&](OperationType type, const std::string& path) -> std::string {
    nlohmann::json payload = {{"ImportAttachment", {{"channel", "c_crit"}, {"path", path}}}};
    OperationAnswer a = f.app.perform_chat_operation(f.frame.context(), type, "chat.operation", payload);
    if (std::holds_alternative<OperationHandled>(a)) return "handled";
    return std::holds_alternative<std::string>(a) ? std::get<std::string>(a) : "not handled";
  };
  // A View operation is refused. The first Effect is handled, and a second one made while that
  // import is queued is not accepted. Finishing the work then posts exactly one message.
  EXPECT_EQ(op(OperationType::View, a.string()), "attachment import requires an Effect operation");
  EXPECT_EQ(op(OperationType::Effect, a.string()), "handled");
  EXPECT_EQ(op(OperationType::Effect, a.string()), "attachment import was not accepted");
  const size_t before = top_level_count();
  finish_work();
  EXPECT_EQ(top_level_count(), before + 1);
  EXPECT_EQ(f.st().view.attach.status, "Attachment shared");
}

}  // namespace
}  // namespace chat
