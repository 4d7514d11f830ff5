// The automation door: a Unix socket through which automation and agents reach the running window.
// A thread of its own accepts connections and reads request lines; requests wait in a bounded
// queue until the UI thread drains it between frames, so the widget is only touched there. The
// client side sends one request and prints the answer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "runtime/base/result.h"
#include "runtime/ui/automation_protocol.h"
#include "runtime/ui/wake_handle.h"

namespace kivo_ui::automation {

inline constexpr size_t kQueueCapacity = 16;       // requests waiting for the UI thread at most
inline constexpr int kConnectionTimeoutMs = 5000;  // a connected client must send within this time
inline constexpr int kClientTimeoutMs = 60000;     // the client waits this long for its answer

// "$XDG_RUNTIME_DIR/<app>/automation.sock"; without a usable XDG_RUNTIME_DIR,
// "/tmp/<app>-<uid>/automation.sock" (the folder is checked to be the user's own).
std::filesystem::path default_socket_path(const std::string& app);

// Creates (or checks) the socket's folder: a directory owned by this user, mode 0700.
kivo::Status prepare_private_folder(const std::filesystem::path& folder);

class AutomationDoor {
public:
  // Listens on `socket` (its folder made private, a stale socket replaced, the socket 0600);
  // `wake` wakes the UI loop when a request is queued. Fails when another window listens there.
  static kivo::Result<std::unique_ptr<AutomationDoor>> open(const std::filesystem::path& socket, WakeHandle wake);
  ~AutomationDoor();  // stops the thread, answers waiting requests with an error, removes the socket

  AutomationDoor(const AutomationDoor&) = delete;
  AutomationDoor& operator=(const AutomationDoor&) = delete;

  // On the UI thread: runs every queued request through `run` and sends its answer; answers how
  // many ran.
  size_t drain(const std::function<nlohmann::json(const Request&)>& run);
  const std::filesystem::path& socket_path() const { return m_path; }

private:
  struct Pending;
  AutomationDoor(std::filesystem::path path, int listen_fd, int stop_fd, WakeHandle wake);
  void serve();
  void serve_connection(int fd);
  nlohmann::json submit(Request request);  // waits for the UI thread's answer

  std::filesystem::path m_path;
  int m_listen_fd = -1;
  int m_stop_fd = -1;  // an eventfd that wakes the accepting thread to stop
  WakeHandle m_wake;
  std::mutex m_mutex;
  std::condition_variable m_answered;
  std::deque<std::shared_ptr<Pending>> m_queue;
  bool m_stopping = false;
  std::thread m_thread;
};

// Sends `request` to the window listening on `socket` and writes the answer line to `out`.
// Answers 0 when the answer's "ok" is true, 1 when it is not, 2 when no window answered.
int run_automation_client(const std::filesystem::path& socket, std::string request, std::ostream& out,
                          std::ostream& err);

}  // namespace kivo_ui::automation
