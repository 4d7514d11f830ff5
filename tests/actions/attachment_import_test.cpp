// Attachment import: extension lists, the bounded listing, the import checks in their order with
// verification by reading back, and the request numbers that decide what the panel shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>
#include <set>

#include "actions/attachment_import.h"
#include "actions/demo_pictures.h"
#include "runtime/blobs/blobstore.h"

namespace chat {
namespace {

namespace fs = std::filesystem;
using kivo_blobs::Bytes;
using kivo_ui::permissions::PermissionContext;
using kivo_ui::permissions::PermissionKind;

// A fresh directory for the files of one test and a blob store of its own, installed process-wide.
class AttachmentTest : public ::testing::Test {
protected:
  // Each test gets its own directory under the system temp path, with a random_device suffix so
  // that repeated runs do not meet each other's files. The blob store lives under root/blobs and
  // is installed process-wide, so every import_attachment_file call in the test writes into this
  // test's store.
  void SetUp() override {
    root = fs::temp_directory_path() / ("kivo-attach-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "files");
    store = std::make_shared<kivo_blobs::FsBlobStore>(kivo_blobs::FsBlobStoreConfig{root / "blobs", {}});
    kivo_blobs::blobstore::set_store(store);
  }
  // The process-wide store is cleared before the directory is removed, so nothing after this test
  // reaches a store whose files are gone.
  void TearDown() override {
    kivo_blobs::blobstore::set_store(nullptr);
    fs::remove_all(root);
  }

  // The temporary ofstream is destroyed at the end of the statement, which flushes and closes the
  // file before the path is returned. A name may include a subdirectory, as in
  // "Album/a-photo.png", but that directory must already exist.
  fs::path file(const std::string& name, const Bytes& bytes) {
    fs::path p = root / "files" / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  // Creates an empty file and then extends it with resize_file, so a file of any size, such as
  // kMaxShareableBytes + 1, exists without the test building a buffer that large in memory.
  fs::path sized_file(const std::string& name, uint64_t size) {
    fs::path p = file(name, {});
    fs::resize_file(p, size);
    return p;
  }

  fs::path root;
  std::shared_ptr<kivo_blobs::FsBlobStore> store;
};

// A real picture with known dimensions (kCallGridWidth by kCallGridHeight), so that tests can
// check the size that import reads from the content.
Bytes png() { return call_grid_png(); }
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Only the last extension counts: "notes.png.txt" is not an image and "movie.txt.mkv" is a video.
// ".png" alone still counts as an image, while a bare "png" or a name ending in a dot matches
// nothing.
TEST(AttachmentExtensions, LastExtensionDecidesIgnoringAsciiCase) {
  struct Case {
    std::string_view name;
    bool image, video;
  } cases[] = {
      {"photo.JPG", true, false},      {"photo.jpeg", true, false},  {"shot.WebP", true, false},
      {"clip.MOV", false, true},       {"clip.ogv", false, true},    {"notes.png.txt", false, false},
      {"movie.txt.mkv", false, true},  {"README", false, false},     {".png", true, false},
      {"trailing.", false, false},     {"png", false, false},        {"archive.tar.gz", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_extension(c.name, kImageExtensions), c.image) << c.name;
    EXPECT_EQ(matches_extension(c.name, kVideoExtensions), c.video) << c.name;
  }
}

// Unset, the variable gives /var/workspace. Set, its value is taken exactly, so an empty value
// gives an empty path and a trailing space is kept. The variable is unset again at the end so that
// later tests see the default.
TEST(AttachmentSourceDir, EnvironmentValueExactlyElseVarWorkspace) {
  ::unsetenv("KIVO_CHAT_ATTACH_DIR");
  EXPECT_EQ(attach_source_dir(), fs::path("/var/workspace"));
  ::setenv("KIVO_CHAT_ATTACH_DIR", "", 1);
  EXPECT_EQ(attach_source_dir(), fs::path());
  ::setenv("KIVO_CHAT_ATTACH_DIR", "/srv/share/ ", 1);
  EXPECT_EQ(attach_source_dir(), fs::path("/srv/share/ "));
  ::unsetenv("KIVO_CHAT_ATTACH_DIR");
}

// --- listing ---

TEST_F(AttachmentTest, ListingKeepsSixtyInLowerCaseOrderAmongTheFirstTwoHundred) {
  // 250 files whose prefix alternates between "File-" (odd i, .txt) and "file-" (even i, .png), so
  // the expected order only comes out right if the sort ignores case.
  for (int i = 0; i < 250; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "File-%03d.txt" : "file-%03d.png", i);
    file(name, text_bytes("x"));
  }
  // The names the file system gives first are the ones examined.
  std::vector<std::string> first;
  // directory_iterator order is unspecified, so the expected set is built from the first
  // kListingExamined entries in the order the file system yields them, the same entries the
  // listing is expected to examine.
  for (const auto& e : fs::directory_iterator(root / "files"))
    if (first.size() < kListingExamined) first.push_back(e.path().filename().string());
  std::vector<std::string> expected = first;
  // The names are compared in lower case. stable_sort keeps the iteration order for names that
  // compare equal that way; the numbered names here never do. The result is then cut to
  // kListingKept.
  std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    auto lower = [](std::string s) {
      for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    return lower(a) < lower(b);
  });
  expected.resize(kListingKept);

  auto listing = list_attachment_files(root / "files");
  ASSERT_TRUE(listing.ok());
  std::vector<std::string> names;
  // Every file holds the single byte "x", so each size is 1. Each path must be the directory
  // joined with the bare name.
  for (const auto& c : listing.value()) {
    names.push_back(c.name);
    EXPECT_EQ(c.path, (root / "files" / c.name).string());
    EXPECT_EQ(c.size, 1u);
  }
  EXPECT_EQ(names, expected);
}

// Album/a-photo.png is listed under its bare file name, while Album/Deeper/hidden.png and the two
// directories are not listed, so only three entries come back. They are sorted by name, so the
// Album file comes first. The .MOV extension sets the video flag.
TEST_F(AttachmentTest, ListingWalksSubdirectoriesOneLevelAndReadsSizesAndVideoFlags) {
  file("b-clip.MOV", text_bytes("12345"));
  fs::create_directories(root / "files" / "Album" / "Deeper");
  file("Album/a-photo.png", png());
  file("Album/Deeper/hidden.png", png());
  // The link points to a path that is never created, so the link's target is missing.
  fs::create_symlink(root / "files" / "nowhere", root / "files" / "c-dangling.txt");

  auto listing = list_attachment_files(root / "files");
  ASSERT_TRUE(listing.ok());
  const auto& got = listing.value();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (AttachmentCandidate{(root / "files" / "Album" / "a-photo.png").string(), "a-photo.png",
                                         png().size(), false}));
  EXPECT_EQ(got[1], (AttachmentCandidate{(root / "files" / "b-clip.MOV").string(), "b-clip.MOV", 5u, true}));
  EXPECT_EQ(got[2].name, "c-dangling.txt");
  EXPECT_EQ(got[2].size, std::nullopt);  // a link whose target is missing is offered without a size
}

TEST_F(AttachmentTest, MissingDirectoryIsUnavailable) {
  auto listing = list_attachment_files(root / "absent");
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error().message, "workspace is unavailable");
}

// --- import of one file ---

TEST_F(AttachmentTest, ThirtyTwoMebibytesExactlyIsSharedOneByteMoreIsNot) {
  // The size limit is inclusive: a file of exactly kMaxShareableBytes is stored and its blob
  // exists in the store, while one byte more is refused with the 32 MiB message.
  auto at_limit = import_attachment_file(sized_file("exact.bin", kMaxShareableBytes));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().message;
  EXPECT_EQ(at_limit.value().size, kMaxShareableBytes);
  EXPECT_TRUE(store->has(at_limit.value().blob));

  auto over = import_attachment_file(sized_file("over.bin", kMaxShareableBytes + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "file is not shareable or exceeds 32 MiB");
}

// Each case trips exactly one check. A missing path is unavailable, a directory counts as not
// shareable rather than empty, and a zero-byte file is empty rather than unreadable.
TEST_F(AttachmentTest, FailuresInTheirOrder) {
  fs::path unreadable = file("locked.txt", text_bytes("secret"));
  fs::permissions(unreadable, fs::perms::none);
  // With no permission bits set, a process running as root can still read the file. access()
  // decides whether the read-failure case can happen at all; when it cannot, that case is skipped.
  bool can_lock = ::access(unreadable.c_str(), R_OK) != 0;  // root reads anything
  struct Case {
    fs::path path;
    const char* reason;
  } cases[] = {
      {root / "files" / "missing.png", "file is unavailable"},
      {root / "files", "file is not shareable or exceeds 32 MiB"},  // a directory
      {file("empty.png", {}), "file is empty"},
  };
  for (const auto& c : cases) {
    auto r = import_attachment_file(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message, c.reason) << c.path;
  }
  if (can_lock) {
    auto r = import_attachment_file(unreadable);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "could not read file");
  }
}

// An image extension alone is not enough. "broken.png" holds text that is not a picture, so it
// becomes a File of 13 bytes, the length of "not a picture". The video kind follows the extension
// even when the content is a PNG, and its width and height stay 0.
TEST_F(AttachmentTest, AttachmentKindFollowsNameAndContent) {
  struct Case {
    std::string name;
    Bytes bytes;
    Attachment expected;  // blob filled in below
  } cases[] = {
      {"grid.png", png(), attachment::Image{"grid.png", "", kCallGridWidth, kCallGridHeight}},
      {"broken.png", text_bytes("not a picture"), attachment::File{"broken.png", "", 13}},
      {"clip.mov", png(), attachment::Video{"clip.mov", "", png().size(), 0, 0}},
      {"notes.txt", text_bytes("hello"), attachment::File{"notes.txt", "", 5}},
  };
  for (auto& c : cases) {
    auto r = import_attachment_file(file(c.name, c.bytes));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
    EXPECT_EQ(r.value().blob, kivo_blobs::blob_id_for(c.bytes));
    // The expected attachments are written with an empty blob. std::visit fills in the blob
    // actually stored, whichever alternative the case holds.
    std::visit([&](auto& a) { a.blob = r.value().blob; }, c.expected);
    EXPECT_EQ(attachment_for(r.value()), c.expected) << c.name;
  }
}

// A store that accepts bytes and answers with something else, or refuses them.
class FaultyStore final : public kivo_blobs::BlobStore {
public:
  // With Refuse, put fails. Alter and Lose accept the bytes and return their true id, so only
  // reading the bytes back after storing can reveal the fault.
  enum class Fault { Refuse, Alter, Lose } fault;
  explicit FaultyStore(Fault f) : fault(f) {}
  kivo::Result<std::string> put(const Bytes& bytes) override {
    if (fault == Fault::Refuse) return kivo::make_error("disk full");
    kept = bytes;
    return kivo_blobs::blob_id_for(bytes);
  }
  kivo::Status put_checked(const std::string&, const Bytes&) override { return {}; }
  // Lose answers nothing. Alter flips the low bit of the last byte, so length and id still match
  // but the content differs.
  std::optional<Bytes> get(const std::string&) override {
    if (fault == Fault::Lose) return std::nullopt;
    Bytes altered = kept;
    altered.back() ^= 1;
    return altered;
  }
  bool has(const std::string&) override { return true; }
  kivo::Result<size_t> evict_unreferenced(const std::set<std::string>&) override { return size_t(0); }
  Bytes kept;
};

// With the real store, the stored bytes read back equal the file. Each faulty store then yields
// its own failure message. With no store installed, the failure is reported the same way as a
// refusal.
TEST_F(AttachmentTest, StoredBytesAreVerifiedByReadingThemBack) {
  fs::path path = file("grid.png", png());
  auto good = import_attachment_file(path);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(kivo_blobs::blobstore::get(good.value().blob), png());

  struct Case {
    FaultyStore::Fault fault;
    const char* reason;
  } cases[] = {
      {FaultyStore::Fault::Refuse, "shared content store refused the attachment"},
      {FaultyStore::Fault::Alter, "shared byte verification failed"},
      {FaultyStore::Fault::Lose, "shared byte verification failed"},
  };
  for (const auto& c : cases) {
    kivo_blobs::blobstore::set_store(std::make_shared<FaultyStore>(c.fault));
    auto r = import_attachment_file(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.reason);
  }
  kivo_blobs::blobstore::set_store(nullptr);
  auto no_store = import_attachment_file(path);
  ASSERT_FALSE(no_store.ok());
  EXPECT_EQ(no_store.error().message, "shared content store refused the attachment");
}

// --- requests and results ---

// The jobs with their threads held back: each spawned work item runs when the test says so.
struct HeldJobs {
  // Replaces the job runner: spawn only queues the work, and run_all runs it on the test thread.
  // Results then sit until collect is called, so a test can act between delivery and collection.
  AttachmentPanel panel;
  AttachmentJobs jobs;
  std::vector<std::function<void()>> held;
  PermissionContext permissions = PermissionContext::permissive();

  explicit HeldJobs(fs::path dir) {
    jobs.source_dir = std::move(dir);
    // spawn captures this, so a HeldJobs must stay where it was built. A copy would keep queuing
    // into the original's vector.
    jobs.spawn = [this](std::function<void()> work) { held.push_back(std::move(work)); };
  }
  void run_all() {
    // held is emptied before the work runs, so any work that spawns more is queued for the next
    // run_all instead of invalidating the loop.
    auto work = std::exchange(held, {});
    for (auto& w : work) w();
  }
  std::vector<action::SendMessage> collect() { return collect_attachment_results(panel, jobs, permissions); }
  // Every import goes to channel "c_general" as author "u_me", which the send checks rely on.
  bool import(const fs::path& path) { return start_attachment_import(panel, jobs, permissions, "c_general", "u_me", path); }
};

// The first listing gets request number 0, shows the loading status and queues exactly one job.
// Collecting before the job runs returns nothing and keeps the request pending. After it runs, the
// request and status clear and the candidates arrive.
TEST_F(AttachmentTest, OpeningListsOnAThreadAndCollectsByRequestNumber) {
  file("a.png", png());
  HeldJobs h(root / "files");
  ASSERT_TRUE(open_attachment_panel(h.panel, h.jobs, h.permissions));
  EXPECT_TRUE(h.panel.open);
  EXPECT_EQ(h.panel.listing_request, 0u);
  EXPECT_EQ(h.panel.status, "Loading attachments\xE2\x80\xA6");
  ASSERT_EQ(h.held.size(), 1u);

  // Opening again while the listing runs starts nothing new.
  h.panel.open = false;
  // The panel was closed while the listing was pending. Reopening marks it open again but queues
  // no second job.
  ASSERT_TRUE(open_attachment_panel(h.panel, h.jobs, h.permissions));
  EXPECT_TRUE(h.panel.open);
  EXPECT_EQ(h.held.size(), 1u);

  EXPECT_TRUE(h.collect().empty());  // nothing arrived yet
  EXPECT_EQ(h.panel.listing_request, 0u);
  h.run_all();
  h.collect();
  EXPECT_EQ(h.panel.listing_request, std::nullopt);
  EXPECT_EQ(h.panel.status, std::nullopt);
  ASSERT_EQ(h.panel.candidates.size(), 1u);
  EXPECT_EQ(h.panel.candidates[0].name, "a.png");

  // The next opening takes the next number and empties the list until its result arrives.
  ASSERT_TRUE(open_attachment_panel(h.panel, h.jobs, h.permissions));
  EXPECT_EQ(h.panel.listing_request, 1u);
  EXPECT_TRUE(h.panel.candidates.empty());
}

// A listing that arrives after the panel was closed is dropped: the status reads cancelled, the
// old candidates stay and the request number is cleared.
TEST_F(AttachmentTest, PickerCancelledFailedRefusedAndExhausted) {
  {  // closed before the listing arrived: cancelled, and the listing is not taken
    HeldJobs h(root / "files");
    file("a.png", png());
    open_attachment_panel(h.panel, h.jobs, h.permissions);
    h.panel.open = false;
    h.panel.candidates = {AttachmentCandidate{"/old/b.txt", "b.txt", 1, false}};
    h.run_all();
    h.collect();
    EXPECT_EQ(h.panel.status, "Attachment picker cancelled");
    ASSERT_EQ(h.panel.candidates.size(), 1u);
    EXPECT_EQ(h.panel.candidates[0].name, "b.txt");
    EXPECT_EQ(h.panel.listing_request, std::nullopt);
  }
  {  // a missing directory
    HeldJobs h(root / "absent");
    // A missing directory is reported through the status with the listing's own reason, and the
    // panel stays open.
    open_attachment_panel(h.panel, h.jobs, h.permissions);
    h.run_all();
    h.collect();
    EXPECT_EQ(h.panel.status, "Attachment picker failed: workspace is unavailable");
    EXPECT_TRUE(h.panel.open);
  }
  {  // without the file permission nothing happens
    HeldJobs h(root / "files");
    // With the Files permission denied, open_attachment_panel returns false, leaves the panel
    // closed and queues nothing.
    h.permissions.deny(PermissionKind::Files);
    EXPECT_FALSE(open_attachment_panel(h.panel, h.jobs, h.permissions));
    EXPECT_FALSE(h.panel.open);
    EXPECT_TRUE(h.held.empty());
  }
  {  // no request number left
    HeldJobs h(root / "files");
    // With the counter at its maximum value, no number is handed out. Opening is refused and
    // nothing is queued, rather than the counter wrapping to a used number.
    h.jobs.listing_counter = std::numeric_limits<uint64_t>::max();
    EXPECT_FALSE(open_attachment_panel(h.panel, h.jobs, h.permissions));
    EXPECT_EQ(h.panel.status, "Attachment picker unavailable: request counter exhausted");
    EXPECT_TRUE(h.held.empty());
  }
}

// The pending request records channel, author and number 0 until its result is collected. The
// resulting message has an id of "m_" plus 32 further characters, empty text, no parent, and an
// Image attachment whose blob is the id of the file's bytes.
TEST_F(AttachmentTest, ImportSharesTheFileAsAMessage) {
  HeldJobs h(root / "files");
  fs::path path = file("grid.png", png());
  ASSERT_TRUE(h.import(path));
  EXPECT_EQ(h.panel.status, "Preparing attachment\xE2\x80\xA6");
  EXPECT_EQ(h.panel.import_request, (ImportRequest{"c_general", "u_me", 0}));
  h.run_all();
  auto sends = h.collect();
  ASSERT_EQ(sends.size(), 1u);
  const action::SendMessage& s = sends[0];
  EXPECT_EQ(s.channel, "c_general");
  EXPECT_EQ(s.author, "u_me");
  EXPECT_EQ(s.id.size(), 34u);
  EXPECT_TRUE(s.id.starts_with("m_"));
  EXPECT_TRUE(s.text.empty());
  EXPECT_FALSE(s.parent);
  EXPECT_EQ(s.attachment,
            Attachment(attachment::Image{"grid.png", kivo_blobs::blob_id_for(png()), kCallGridWidth, kCallGridHeight}));
  EXPECT_EQ(h.panel.status, "Attachment shared");
  EXPECT_EQ(h.panel.import_request, std::nullopt);
}

// Only one import runs at a time. The refused second attempt queues nothing and uses no number,
// which is why the next import after collection gets 1 and not 2.
TEST_F(AttachmentTest, SecondImportIsRefusedWhileOneRuns) {
  HeldJobs h(root / "files");
  fs::path a = file("a.png", png()), b = file("b.txt", text_bytes("b"));
  ASSERT_TRUE(h.import(a));
  EXPECT_FALSE(h.import(b));
  EXPECT_EQ(h.held.size(), 1u);
  EXPECT_EQ(h.panel.import_request->number, 0u);
  h.run_all();
  ASSERT_EQ(h.collect().size(), 1u);
  EXPECT_TRUE(h.import(b));  // the next one may start, with the next number
  EXPECT_EQ(h.panel.import_request->number, 1u);
}

// The test pushes results into the shared results queue under its mutex, just as a worker would.
// collect compares each result's number with the pending import, so number 7 is discarded while
// import 0 keeps running.
TEST_F(AttachmentTest, StaleResultIsDiscardedAndTheRunningImportStays) {
  HeldJobs h(root / "files");
  ASSERT_TRUE(h.import(file("a.png", png())));
  // A late result of an earlier request (number 7 was never pending).
  {
    std::lock_guard lock(h.jobs.results->mutex);
    h.jobs.results->imports.push_back({7, kivo::make_error("file is unavailable")});
  }
  EXPECT_TRUE(h.collect().empty());
  EXPECT_EQ(h.panel.status, "Attachment import discarded: stale result");
  ASSERT_TRUE(h.panel.import_request);
  EXPECT_EQ(h.panel.import_request->number, 0u);
  h.run_all();
  EXPECT_EQ(h.collect().size(), 1u);
  EXPECT_EQ(h.panel.status, "Attachment shared");

  // With nothing running, any result is stale.
  {
    std::lock_guard lock(h.jobs.results->mutex);
    h.jobs.results->imports.push_back({0, kivo::make_error("file is unavailable")});
  }
  EXPECT_TRUE(h.collect().empty());
  EXPECT_EQ(h.panel.status, "Attachment import discarded: stale result");
}

TEST_F(AttachmentTest, ImportFailuresAndPermissionChanges) {
  {
    HeldJobs h(root / "files");
    // 40u << 20 is 41,943,040 bytes (40 MiB), above the 32 MiB named in the message. Nothing is
    // sent, the failure appears in the status and the request clears.
    ASSERT_TRUE(h.import(sized_file("big.bin", 40u << 20)));
    h.run_all();
    EXPECT_TRUE(h.collect().empty());
    EXPECT_EQ(h.panel.status, "Attachment import failed: file is not shareable or exceeds 32 MiB");
    EXPECT_EQ(h.panel.import_request, std::nullopt);
  }
  {
    HeldJobs h(root / "files");
    ASSERT_TRUE(h.import(file("a.png", png())));
    h.run_all();
    // The permission is withdrawn after the work ran but before collection, so the finished result
    // is dropped as cancelled.
    h.permissions.deny(PermissionKind::Files);
    EXPECT_TRUE(h.collect().empty());
    EXPECT_EQ(h.panel.status, "Attachment import cancelled: permission changed");
    EXPECT_FALSE(h.import(file("b.png", png())));  // and no new import starts without it
  }
  {
    HeldJobs h(root / "files");
    h.jobs.import_counter = std::numeric_limits<uint64_t>::max();
    EXPECT_FALSE(h.import(file("a.png", png())));
    EXPECT_EQ(h.panel.status, "Attachment import unavailable: request counter exhausted");
    EXPECT_TRUE(h.held.empty());
  }
}

// Uses the default spawn, so the work runs on real threads. The wake handle counts one call per
// delivered result, and the test blocks until both the listing and the import have woken it before
// collecting on its own thread.
TEST_F(AttachmentTest, RealThreadsDeliverAndWakeTheLoop) {
  AttachmentPanel panel;
  AttachmentJobs jobs;
  jobs.source_dir = root / "files";
  file("a.png", png());
  std::mutex m;
  std::condition_variable cv;
  int wakes = 0;
  connect_wake(jobs, kivo_ui::WakeHandle([&] {
                 std::lock_guard lock(m);
                 ++wakes;
                 cv.notify_all();
               }));
  auto permissions = PermissionContext::permissive();
  ASSERT_TRUE(open_attachment_panel(panel, jobs, permissions));
  ASSERT_TRUE(start_attachment_import(panel, jobs, permissions, "c_general", "u_me", root / "files" / "a.png"));
  {
    std::unique_lock lock(m);
    // The predicate form handles spurious wake-ups and wakes that happened before the wait began.
    cv.wait(lock, [&] { return wakes == 2; });
  }
  auto sends = collect_attachment_results(panel, jobs, permissions);
  EXPECT_EQ(panel.candidates.size(), 1u);
  EXPECT_EQ(sends.size(), 1u);
  EXPECT_EQ(panel.status, "Attachment shared");
}

}  // namespace
}  // namespace chat
