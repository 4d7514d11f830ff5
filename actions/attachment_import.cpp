/*
 * Runs the attachment panel's listing and import as background jobs and folds their results back
 * into panel state on the UI thread. Each start takes the next number from a counter, records it
 * in the panel, and spawns work that captures the shared AttachmentResults. That work pushes its
 * numbered outcome under the mutex and wakes the loop. collect_attachment_results then drains both
 * queues and accepts only a result whose number matches the request still recorded, so the panel's
 * request fields are the only link between a thread and its answer.
 */
#include "actions/attachment_import.h"

#include <limits>

#include "model/ids.h"

namespace chat {

namespace {

using kivo_ui::permissions::PermissionContext;
using kivo_ui::permissions::PermissionKind;

constexpr const char* kLoading = "Loading attachments\xE2\x80\xA6";

bool may_read_files(const PermissionContext& p) { return p.check(PermissionKind::Files); }

// Hands a thread's result to the UI thread and wakes its loop.
template <typename Slot, typename Item>
void deliver(const std::shared_ptr<AttachmentResults>& results, Slot AttachmentResults::*slot, Item item) {
  // The handle is copied under the lock and woken only after the lock is released, so a woken UI
  // thread never waits on a mutex this thread still holds. A handle set later by connect_wake is
  // used from the next delivery on.
  kivo_ui::WakeHandle wake;
  {
    std::lock_guard lock(results->mutex);
    ((*results).*slot).push_back(std::move(item));
    wake = results->wake;
  }
  wake.wake();
}

template <typename Item>
std::deque<Item> take(AttachmentResults& results, std::deque<Item> AttachmentResults::*slot) {
  std::lock_guard lock(results.mutex);
  // The whole queue is swapped out under the lock, so the results are processed without holding
  // the mutex.
  return std::exchange(results.*slot, {});
}

}  // namespace

// value_or evaluates its argument first, so the environment is read on every call, even when
// source_dir is set.
std::filesystem::path listing_dir(const AttachmentJobs& jobs) { return jobs.source_dir.value_or(attach_source_dir()); }

void connect_wake(AttachmentJobs& jobs, kivo_ui::WakeHandle wake) {
  std::lock_guard lock(jobs.results->mutex);
  jobs.results->wake = std::move(wake);
}

bool is_error_status(std::string_view status) {
  return status.find("failed") != std::string_view::npos || status.find("cancelled") != std::string_view::npos;
}

bool open_attachment_panel(AttachmentPanel& panel, AttachmentJobs& jobs, const PermissionContext& permissions) {
  if (!may_read_files(permissions)) return false;
  if (panel.listing_request) {
    panel.status = kLoading;
    panel.open = true;
    return true;
  }
  // The number is taken before the increment, so refusing at the maximum keeps every number handed
  // out distinct; none is reused after a wrap.
  if (jobs.listing_counter == std::numeric_limits<uint64_t>::max()) {
    panel.status = "Attachment picker unavailable: request counter exhausted";
    return false;
  }
  uint64_t number = jobs.listing_counter++;
  panel.listing_request = number;
  panel.status = kLoading;
  panel.candidates.clear();
  panel.open = true;
  // The thread holds its own share of results, so it can still deliver after the jobs object is
  // gone.
  jobs.spawn([results = jobs.results, dir = listing_dir(jobs), number] {
    deliver(results, &AttachmentResults::listings, AttachmentResults::Listing{number, list_attachment_files(dir)});
  });
  return true;
}

bool start_attachment_import(AttachmentPanel& panel, AttachmentJobs& jobs, const PermissionContext& permissions,
                             std::string channel, std::string author, const std::filesystem::path& path) {
  if (!may_read_files(permissions)) return false;
  // Only one import runs at a time; a second pick is refused without touching the status.
  if (panel.import_request) return false;
  if (jobs.import_counter == std::numeric_limits<uint64_t>::max()) {
    panel.status = "Attachment import unavailable: request counter exhausted";
    return false;
  }
  uint64_t number = jobs.import_counter++;
  panel.import_request = ImportRequest{std::move(channel), std::move(author), number};
  panel.status = "Preparing attachment\xE2\x80\xA6";
  jobs.spawn([results = jobs.results, path, number] {
    deliver(results, &AttachmentResults::imports, AttachmentResults::Import{number, import_attachment_file(path)});
  });
  return true;
}

std::vector<action::SendMessage> collect_attachment_results(AttachmentPanel& panel, AttachmentJobs& jobs,
                                                            const PermissionContext& permissions) {
  for (auto& listing : take(*jobs.results, &AttachmentResults::listings)) {
    // Only the listing whose number is still recorded is used; results of superseded or already
    // answered requests are dropped without a status.
    if (panel.listing_request != listing.number) continue;
    panel.listing_request.reset();
    // A panel closed in the meantime keeps its old candidates and gets the cancelled status
    // instead.
    if (!panel.open) {
      panel.status = "Attachment picker cancelled";
    } else if (listing.outcome.ok()) {
      panel.candidates = std::move(listing.outcome).value();
      panel.status.reset();
    } else {
      panel.status = "Attachment picker failed: " + listing.outcome.error().message;
    }
  }

  std::vector<action::SendMessage> sends;
  for (auto& import : take(*jobs.results, &AttachmentResults::imports)) {
    // A result with no matching request still replaces the status text with the stale notice.
    if (!panel.import_request || panel.import_request->number != import.number) {
      panel.status = "Attachment import discarded: stale result";
      continue;
    }
    ImportRequest request = std::move(*panel.import_request);
    panel.import_request.reset();
    if (!import.outcome.ok()) {
      panel.status = "Attachment import failed: " + import.outcome.error().message;
    } else if (!may_read_files(permissions)) {
      panel.status = "Attachment import cancelled: permission changed";
    } else {
      action::SendMessage send;
      send.channel = request.channel;
      send.id = new_message_id();
      send.author = request.author;
      send.ts = now_seconds();
      send.attachment = attachment_for(import.outcome.value());
      sends.push_back(std::move(send));
      panel.status = "Attachment shared";
    }
  }
  return sends;
}

}  // namespace chat
