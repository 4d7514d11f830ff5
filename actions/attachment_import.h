// Attachment import as the window runs it: opening the panel starts a listing of the source
// directory, picking a file starts its import, each on a thread of its own; `sync` collects their
// results by request number (late results of an older request are stale) and turns them into the
// panel's status text and the message that carries the file.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/attachment_candidate.h"
#include "actions/attachment_files.h"
#include "model/chat_action.h"
#include "runtime/ui/permissions.h"
#include "runtime/ui/wake_handle.h"

namespace chat {

// The import that is running: where its message goes, who sends it, and its number.
struct ImportRequest {
  std::string channel;
  std::string author;
  uint64_t number = 0;
  bool operator==(const ImportRequest&) const = default;
};

// The attachment panel's state in the view.
struct AttachmentPanel {
  bool open = false;
  std::optional<std::string> status;
  std::vector<AttachmentCandidate> candidates;  // the last listing received
  std::optional<uint64_t> listing_request;      // the listing in flight
  std::optional<ImportRequest> import_request;  // the import in flight
};

// Results on their way from the threads to the UI thread; each thread sends one.
struct AttachmentResults {
  struct Listing {
    uint64_t number = 0;
    kivo::Result<std::vector<AttachmentCandidate>> outcome;
  };
  struct Import {
    uint64_t number = 0;
    kivo::Result<ImportedFile> outcome;
  };
  std::mutex mutex;
  std::deque<Listing> listings;
  std::deque<Import> imports;
  kivo_ui::WakeHandle wake;  // of the event loop: a result runs the next frame
};

// The background side: request counters (they only grow), the result slots shared with the
// threads, and how a thread is started.
struct AttachmentJobs {
  using Spawn = std::function<void(std::function<void()>)>;

  uint64_t listing_counter = 0;
  uint64_t import_counter = 0;
  std::shared_ptr<AttachmentResults> results = std::make_shared<AttachmentResults>();
  // Runs work on a detached thread; tests put work aside and run it when they choose.
  Spawn spawn = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  // The directory listed; none reads KIVO_CHAT_ATTACH_DIR at each opening.
  std::optional<std::filesystem::path> source_dir;
};

// The attach control: needs the file permission; a listing already in flight only reopens the panel.
// Answers whether the panel was opened. Closing other popups is the caller's part.
bool open_attachment_panel(AttachmentPanel& panel, AttachmentJobs& jobs,
                           const kivo_ui::permissions::PermissionContext& permissions);

// Starts importing `path` for a message by `author` in `channel`. Answers false without the file
// permission, while another import runs, or when no request number is left.
bool start_attachment_import(AttachmentPanel& panel, AttachmentJobs& jobs,
                             const kivo_ui::permissions::PermissionContext& permissions, std::string channel,
                             std::string author, const std::filesystem::path& path);

// Takes the results that arrived: the listing, then the import. Answers the messages to send for
// imports that succeeded (the caller dispatches them and scrolls the list to the bottom).
std::vector<action::SendMessage> collect_attachment_results(
    AttachmentPanel& panel, AttachmentJobs& jobs, const kivo_ui::permissions::PermissionContext& permissions);

// Results arriving from now on wake this loop (the event loop's handle, set by `sync`).
void connect_wake(AttachmentJobs& jobs, kivo_ui::WakeHandle wake);

// Whether a status text reads as an error ("failed" or "cancelled" in it).
bool is_error_status(std::string_view status);

// The directory the panel lists now.
std::filesystem::path listing_dir(const AttachmentJobs& jobs);

}  // namespace chat
