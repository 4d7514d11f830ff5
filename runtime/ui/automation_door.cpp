/*
 * Serves automation requests from other processes of the same user over a Unix domain socket.
 * open() prepares a private folder and a listening socket; a background thread accepts connections
 * one at a time and reads newline-separated JSON requests. Each request is queued, and its reader
 * blocks until the UI thread calls drain(), which runs the requests and hands answers back through
 * a shared Pending and a condition variable. The wake handle prompts the UI thread, and an eventfd
 * stops the background thread on destruction. run_automation_client is the other end: it sends one
 * request and prints one answer line.
 */
#include "runtime/ui/automation_door.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace kivo_ui::automation {

namespace {

using nlohmann::json;

std::string errno_text() { return std::strerror(errno); }

std::optional<sockaddr_un> unix_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The path plus its terminating NUL must fit in sun_path, or no address is produced.
  if (text.empty() || text.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool connect_to(int fd, const sockaddr_un& addr) {
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// Whether a window answers on `path` (a socket nobody listens on is left by a crashed run).
bool someone_listens(const sockaddr_un& addr) {
  // A failed connect means nobody listens on the socket.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool live = connect_to(fd, addr);
  ::close(fd);
  return live;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

// Waits until `fd` is readable; false on timeout, on a stop request or on an error.
bool wait_readable(int fd, int stop_fd, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  // With stop_fd at -1, only fd is polled.
  int count = stop_fd >= 0 ? 2 : 1;
  for (;;) {
    int r = ::poll(fds, nfds_t(count), timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // A stop request wins over pending data.
    if (count == 2 && (fds[1].revents & POLLIN)) return false;
    // Hang-up and error count as readable, so the following recv sees the end or the error.
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

std::string answer_line(const json& answer) {
  // -1 keeps the answer on one line, so the newline ends it; invalid UTF-8 is replaced instead of
  // throwing.
  return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED gives the connecting process's credentials; a failed lookup counts as another
  // user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

}  // namespace

std::filesystem::path default_socket_path(const std::string& app) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR is used only if it is absolute; otherwise a per-user folder under /tmp is
  // used.
  if (runtime && *runtime == '/') return std::filesystem::path(runtime) / app / "automation.sock";
  return std::filesystem::path("/tmp") / (app + "-" + std::to_string(::geteuid())) / "automation.sock";
}

kivo::Status prepare_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return kivo::make_error("cannot create " + folder.string() + ": " + errno_text());
  struct stat st{};
  // lstat does not follow links, so a symlink in place of the folder fails the directory check
  // below.
  if (::lstat(folder.c_str(), &st) != 0) return kivo::make_error("cannot inspect " + folder.string() + ": " + errno_text());
  if (!S_ISDIR(st.st_mode)) return kivo::make_error(folder.string() + " is not a directory");
  if (st.st_uid != ::geteuid()) return kivo::make_error(folder.string() + " belongs to another user");
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return kivo::make_error("cannot make " + folder.string() + " private: " + errno_text());
  return {};
}

struct AutomationDoor::Pending {
  Request request;
  std::optional<json> answer;
};

kivo::Result<std::unique_ptr<AutomationDoor>> AutomationDoor::open(const std::filesystem::path& socket, WakeHandle wake) {
  auto addr = unix_address(socket);
  if (!addr) return kivo::make_error("the socket path " + socket.string() + " is too long");
  KIVO_TRY(prepare_private_folder(socket.parent_path()));
  struct stat st{};
  // An existing socket is removed only when nothing answers on it; any other file there is an
  // error.
  if (::lstat(socket.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return kivo::make_error(socket.string() + " exists and is not a socket");
    if (someone_listens(*addr)) return kivo::make_error("another window already listens on " + socket.string());
    ::unlink(socket.c_str());  // left behind by a run that crashed
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kivo::make_error("cannot create a socket: " + errno_text());
  // The socket file is limited to its owner right after bind; the backlog is 8.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || ::chmod(socket.c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    std::string why = errno_text();
    ::close(fd);
    return kivo::make_error("cannot listen on " + socket.string() + ": " + why);
  }
  // The destructor writes to this eventfd to wake poll in serve().
  int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    std::string why = errno_text();
    ::close(fd);
    ::unlink(socket.c_str());
    return kivo::make_error("cannot create an event: " + why);
  }
  return std::unique_ptr<AutomationDoor>(new AutomationDoor(socket, fd, stop_fd, std::move(wake)));
}

AutomationDoor::AutomationDoor(std::filesystem::path path, int listen_fd, int stop_fd, WakeHandle wake)
    : m_path(std::move(path)), m_listen_fd(listen_fd), m_stop_fd(stop_fd), m_wake(std::move(wake)) {
  // The thread starts only after every member is set, since serve() reads them.
  m_thread = std::thread([this] { serve(); });
}

AutomationDoor::~AutomationDoor() {
  {
    std::lock_guard lock(m_mutex);
    // Any submit still waiting wakes on m_answered, sees m_stopping and returns its own error.
    m_stopping = true;
    m_queue.clear();  // their submitters see m_stopping and answer for themselves
  }
  m_answered.notify_all();
  uint64_t one = 1;
  // Wakes the poll in serve() or serve_connection so the thread can be joined.
  [[maybe_unused]] auto written = ::write(m_stop_fd, &one, sizeof one);
  if (m_thread.joinable()) m_thread.join();
  ::close(m_listen_fd);
  ::close(m_stop_fd);
  ::unlink(m_path.c_str());
}

void AutomationDoor::serve() {
  for (;;) {
    // No timeout while idle. A false result is checked against m_stopping under the mutex;
    // otherwise the loop waits again.
    if (!wait_readable(m_listen_fd, m_stop_fd, -1)) {
      std::lock_guard lock(m_mutex);
      if (m_stopping) return;
      continue;
    }
    int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections from other users are closed without an answer.
    if (same_user(fd)) serve_connection(fd);
    ::close(fd);
  }
}

void AutomationDoor::serve_connection(int fd) {
  std::string buffer;
  char chunk[4096];
  bool ended = false;
  for (;;) {
    size_t newline;
    while ((newline = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto request = parse_request(line);
      json answer = request.ok() ? submit(std::move(request).value()) : error_answer(request.error().message);
      // One answer per request line, in order. A failed send ends the connection.
      if (!send_all(fd, answer_line(answer))) return;
    }
    if (ended) return;
    // Checked after all complete lines are consumed, so only a partial line can exceed the limit.
    if (buffer.size() > kMaxRequestBytes) {
      send_all(fd, answer_line(error_answer("request is longer than " + std::to_string(kMaxRequestBytes) + " bytes")));
      return;
    }
    // An idle connection or a stop request ends the connection.
    if (!wait_readable(fd, m_stop_fd, kConnectionTimeoutMs)) return;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      buffer.append(chunk, size_t(n));
    } else {
      ended = true;
      if (!buffer.empty()) buffer += '\n';  // a last request without its line feed
    }
  }
}

json AutomationDoor::submit(Request request) {
  // Shared because the queue, drain() and this waiting thread all hold the Pending, and the queue
  // may drop its copy first.
  auto pending = std::make_shared<Pending>(Pending{std::move(request), std::nullopt});
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return error_answer("the window is closing");
    if (m_queue.size() >= kQueueCapacity) return error_answer("the window is busy; try again");
    m_queue.push_back(pending);
  }
  m_wake.wake();
  std::unique_lock lock(m_mutex);
  // The answer is written under m_mutex in drain(), so this check cannot miss it.
  m_answered.wait(lock, [&] { return pending->answer.has_value() || m_stopping; });
  if (pending->answer) return *pending->answer;
  return error_answer("the window is closing");
}

size_t AutomationDoor::drain(const std::function<json(const Request&)>& run) {
  std::deque<std::shared_ptr<Pending>> taken;
  {
    std::lock_guard lock(m_mutex);
    // The queue is taken under the lock and run outside it, so new submits can queue while
    // requests run.
    taken.swap(m_queue);
  }
  for (auto& pending : taken) {
    json answer;
    try {
      answer = run(pending->request);
    } catch (const std::exception& e) {
      // An exception from a request becomes its error answer, so its submitter is still woken.
      answer = error_answer(std::string("the request failed: ") + e.what());
    }
    {
      std::lock_guard lock(m_mutex);
      pending->answer = std::move(answer);
    }
    m_answered.notify_all();
  }
  return taken.size();
}

int run_automation_client(const std::filesystem::path& socket, std::string request, std::ostream& out,
                          std::ostream& err) {
  for (char& c : request)
    if (c == '\n' || c == '\r') c = ' ';  // JSON text never needs a raw line break
  auto addr = unix_address(socket);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Exit code 2 means no window could be reached.
  if (!addr || fd < 0 || !connect_to(fd, *addr)) {
    if (fd >= 0) ::close(fd);
    err << "no window is running (nothing listens on " << socket.string() << ")\n";
    return 2;
  }
  std::string answer;
  // The answer is read even when sending stopped early: a request that is too long is answered.
  send_all(fd, request + "\n");
  ::shutdown(fd, SHUT_WR);
  char chunk[4096];
  // Reading stops at the first newline, at the end of input, or when nothing arrives within
  // kClientTimeoutMs.
  while (answer.find('\n') == std::string::npos && wait_readable(fd, -1, kClientTimeoutMs)) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(chunk, size_t(n));
  }
  ::close(fd);
  answer = answer.substr(0, answer.find('\n'));
  if (answer.empty()) {
    err << "the window gave no answer\n";
    return 2;
  }
  out << answer << "\n";
  auto parsed = json::parse(answer, nullptr, false);
  bool ok = parsed.is_object() && parsed.contains("ok") && parsed["ok"] == true;
  // Exit code 0 when the answer is an object with "ok" true, and 1 for any other answer.
  return ok ? 0 : 1;
}

}  // namespace kivo_ui::automation
