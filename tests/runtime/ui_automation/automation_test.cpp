// The automation door: requests and refusals of its line protocol over a fake widget, and the
// socket server with its client on a temporary socket path.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <sstream>
#include <thread>

#include "runtime/ui/access_node.h"
#include "runtime/ui/automation_door.h"
#include "runtime/ui/command_line.h"
#include "tests/runtime/ui_support/temp_dir.h"

namespace kivo_ui::automation {
namespace {

using kivo_actions::ActionSpec;
using kivo_actions::EncodedAction;
using kivo_actions::OperationType;
using kivo_actions::Resource;
using nlohmann::json;
using namespace kivo_ui::search::provider;

// Five entries keyed t.note:0 to t.note:4 are searchable by the text "note number i". Each entry
// opens through action "open", and its last field is the index i.
class NotesProvider final : public SearchProvider {
public:
  NotesProvider() : m_catalog("Notes") {
    for (int i = 0; i < 5; ++i) {
      std::string key = "t.note:" + std::to_string(i);
      m_catalog.upsert({key, "note number " + std::to_string(i),
                        SearchResult{"Notes", "Note " + std::to_string(i), std::nullopt, std::nullopt,
                                     SearchResult::action_id_for({key, "open"}), i}});
    }
  }
  std::string name() const override { return "Notes"; }
  SearchStats stats() const override { return m_catalog.stats(); }
  bool cursor_is_current(const SearchCursor& c) const override { return m_catalog.cursor_is_current(c); }
  // Paging and matching are left to the catalog; the provider only forwards the call.
  SearchPage query_page(std::string_view text, const std::optional<SearchCursor>& cursor, size_t limit) const override {
    return m_catalog.query_page(text, cursor, limit);
  }
  // resolve always answers nothing, so search results carry an address and action that this
  // provider never resolves itself.
  std::optional<Resource> resolve(const kivo_actions::ActionAddress&) const override { return std::nullopt; }

private:
  SearchCatalog m_catalog;
};

// A widget holding one note whose text automation can set; it records what reached it and on
// which thread.
class NoteWidget final : public Widget {
public:
  // text is both the resource label and the accessibility static text, and a t.set action
  // overwrites it.
  std::string text = "hello";
  bool gone = false;  // the note vanished: its actions answer an error
  // Both action methods increment touched before any check, so a zero count proves a refusal
  // stopped before reaching the widget.
  int touched = 0;    // operations that could change state
  std::vector<std::string> activated;
  // Atomic so the thread id can be stored and later read by the test without a data race.
  std::atomic<std::thread::id> last_thread{};

  // The resource is rebuilt from the current text on every call, so resolving after a set shows
  // the new label.
  Resource note() const {
    ActionSpec set;
    set.id = "set";
    set.label = "Set text";
    set.param = kivo_actions::ActionParam{"value", "Text", "new text…"};
    // A missing "value" gives the empty text, which the invoke without "value" in
    // RequestsReachTheWidget relies on.
    set.encode = [](const kivo_actions::ActionArgs& args) {
      return EncodedAction{"t.set", json{{"text", args.text("value").value_or("")}}, OperationType::Document};
    };
    ActionSpec drop;
    drop.id = "delete";
    drop.label = "Delete note";
    // delete has no parameter, so a request that supplies a value is refused before encode runs.
    drop.encode = [](const kivo_actions::ActionArgs&) { return EncodedAction{"t.delete", json::object()}; };
    // Marks delete destructive; the protocol reports this as "destructive":true.
    drop.destructive();
    Resource r{"t.note:1", "t.note", text, {}, {}};
    r.with_action(set).with_action(drop);
    // The child has no actions, and the protocol serializes it with empty actions and children
    // arrays.
    r.with_child(Resource{"t.line:1", "t.line", "line", {}, {}});
    return r;
  }
  std::vector<Resource> root_resources(WidgetContext&) override {
    last_thread = std::this_thread::get_id();
    return {note()};
  }
  std::optional<Resource> resolve_resource(WidgetContext&, std::string_view address) override {
    last_thread = std::this_thread::get_id();
    // Only t.note:1 resolves; any other address gives nullopt, which the protocol reports as "no
    // resource at ...".
    if (address == "t.note:1") return note();
    return std::nullopt;
  }
  kivo::Status perform_encoded_action(WidgetContext&, const EncodedAction& action) override {
    last_thread = std::this_thread::get_id();
    ++touched;
    // When gone is set, the widget's own error text becomes the answer, and the call has already
    // been counted.
    if (gone) return kivo::make_error("note no longer exists");
    // Only t.set changes state; t.delete succeeds but changes nothing.
    if (action.name == "t.set") text = action.payload["text"].get<std::string>();
    return {};
  }
  std::vector<std::unique_ptr<SearchProvider>> search_providers(WidgetContext&) override {
    std::vector<std::unique_ptr<SearchProvider>> out;
    out.push_back(std::make_unique<NotesProvider>());
    return out;
  }
  bool accessibility(a11y::AccessNode& root) const override {
    root = a11y::AccessNode::keyed("Notes", a11y::Role::Window, "Notes")
               .with_children({a11y::AccessNode::keyed("note-text", a11y::Role::StaticText, text)});
    return true;
  }
  bool perform_semantic_action(WidgetContext&, const SemanticAction& action) override {
    ++touched;
    // Only target t.button takes semantic actions; returning false makes the protocol answer "no
    // control ... took the action".
    if (action.target != "t.button") return false;
    // Records "set:<value>" for a SetValue action and "activate" for anything else, in arrival
    // order.
    activated.push_back(action.kind == SemanticKind::SetValue ? "set:" + action.value : "activate");
    return true;
  }
};

// Each line gets a fresh WidgetContext. A parse failure becomes an error answer, so refusals and
// widget errors share one answer shape.
json run_line(NoteWidget& widget, std::string_view line) {
  WidgetContext ctx;
  auto request = parse_request(line);
  if (!request.ok()) return error_answer(request.error().message);
  return run_request(widget, ctx, request.value());
}

TEST(AutomationProtocol, RequestsReachTheWidget) {
  NoteWidget w;
  json roots = run_line(w, R"({"op":"resources"})");
  ASSERT_EQ(roots["ok"], true);
  // delete's param is serialized as null because it takes no parameter.
  json expected_note = json::parse(R"({"address":"t.note:1","kind":"t.note","label":"hello","actions":[
      {"id":"set","label":"Set text","destructive":false,"param":{"name":"value","label":"Text","example":"new text…"}},
      {"id":"delete","label":"Delete note","destructive":true,"param":null}],
      "children":[{"address":"t.line:1","kind":"t.line","label":"line","actions":[],"children":[]}]})");
  EXPECT_EQ(roots["result"], json::array({expected_note}));
  EXPECT_EQ(run_line(w, R"({"op":"resolve","address":"t.note:1"})")["result"], expected_note);

  json set = run_line(w, R"({"op":"invoke","address":"t.note:1","action":"set","value":"bye"})");
  EXPECT_EQ(set["ok"], true);
  // The result echoes the encoded action, including operation type "document" from
  // OperationType::Document.
  EXPECT_EQ(set["result"]["name"], "t.set");
  EXPECT_EQ(set["result"]["operation_type"], "document");
  EXPECT_EQ(w.text, "bye");
  // A text action without "value" gets the empty text.
  EXPECT_EQ(run_line(w, R"({"op":"invoke","address":"t.note:1","action":"set"})")["ok"], true);
  EXPECT_EQ(w.text, "");

  // Upper-case NOTE must still find the lower-case text, and limit 2 cuts the five matches down to
  // two, with t.note:4 first.
  json hits = run_line(w, R"({"op":"search","query":"NOTE","limit":2})");
  ASSERT_EQ(hits["result"].size(), 2u);
  EXPECT_EQ(hits["result"][0], json::parse(R"({"provider":"Notes","key":"t.note:4","section":"Notes","title":"Note 4",
      "subtitle":null,"kind":null,"address":"t.note:4","action":"open"})"));
  // Without a limit all five notes come back.
  EXPECT_EQ(run_line(w, R"({"op":"search","query":"note"})")["result"].size(), 5u);

  json tree = run_line(w, R"({"op":"accessibility"})");
  EXPECT_EQ(tree["result"]["key"], "Notes");
  EXPECT_EQ(tree["result"]["children"][0]["key"], "note-text");

  EXPECT_EQ(run_line(w, R"({"op":"semantic","id":"t.button","action":"activate"})")["ok"], true);
  EXPECT_EQ(run_line(w, R"({"op":"semantic","id":"t.button","action":"set-value","value":"x"})")["ok"], true);
  EXPECT_EQ(w.activated, (std::vector<std::string>{"activate", "set:x"}));
}

// Errors raised by the widget reach the answer verbatim; unknown addresses and actions get
// protocol-made messages.
TEST(AutomationProtocol, AnswersCarryTheWidgetsOwnErrors) {
  NoteWidget w;
  w.gone = true;
  EXPECT_EQ(run_line(w, R"({"op":"invoke","address":"t.note:1","action":"delete"})"),
            json::parse(R"({"ok":false,"error":"note no longer exists"})"));
  EXPECT_EQ(run_line(w, R"({"op":"resolve","address":"t.note:9"})"),
            json::parse(R"({"ok":false,"error":"no resource at \"t.note:9\""})"));
  EXPECT_EQ(run_line(w, R"({"op":"invoke","address":"t.note:1","action":"fly"})")["error"],
            "\"t.note:1\" has no action \"fly\"");
  EXPECT_EQ(run_line(w, R"({"op":"semantic","id":"t.other","action":"activate"})")["error"],
            "no control \"t.other\" took the action");
}

TEST(AutomationProtocol, RefusalsChangeNothing) {
  // The query alone is kMaxRequestBytes long, so the whole line is longer than the limit once the
  // surrounding JSON is added.
  const std::string huge = R"({"op":"search","query":")" + std::string(kMaxRequestBytes, 'a') + R"("})";
  // Each pair is a request line and the prefix its parse error must start with.
  const std::pair<std::string, std::string> cases[] = {
      {"", "malformed request"},
      {"{", "malformed request"},
      {"[]", "a request is a JSON object"},
      {R"("resources")", "a request is a JSON object"},
      {R"({"op":"resources"} {"op":"resources"})", "malformed request"},
      {R"({"op":"resources","op":"accessibility"})", "malformed request"},
      {R"({"op":[[[[[[[[[1]]]]]]]]]})", "malformed request"},
      {R"({})", "request needs \"op\""},
      {R"({"op":7})", "\"op\" must be a string"},
      {R"({"op":"launch"})", "unknown op \"launch\""},
      {R"({"op":"resolve"})", "request needs \"address\""},
      {R"({"op":"invoke","address":"t.note:1"})", "request needs \"action\""},
      {R"({"op":"invoke","address":"t.note:1","action":"set","value":5})", "\"value\" must be a string"},
      {R"({"op":"search","query":"a","limit":0})", "\"limit\" must be a whole number from 1 to 256"},
      {R"({"op":"search","query":"a","limit":257})", "\"limit\" must be a whole number from 1 to 256"},
      {R"({"op":"search","query":"a","limit":-3})", "\"limit\" must be a whole number from 1 to 256"},
      {R"({"op":"search","query":"a","limit":"5"})", "\"limit\" must be a whole number from 1 to 256"},
      {R"({"op":"semantic","id":"t.button","action":"explode"})", "unknown semantic action \"explode\""},
      {R"({"op":"semantic","id":"t.button","action":"set-value"})", "\"set-value\" needs \"value\""},
      {R"({"op":"semantic","id":"t.button","action":"activate","value":"x"})", "\"activate\" takes no value"},
      {huge, "request is longer than 65536 bytes"},
  };
  for (const auto& [line, error] : cases) {
    SCOPED_TRACE(line.substr(0, 80));
    auto parsed = parse_request(line);
    ASSERT_FALSE(parsed.ok());
    // Only the prefix is compared, so a message may carry extra detail after it.
    EXPECT_EQ(parsed.error().message.substr(0, error.size()), error);
  }
  // A value for an action without a parameter is refused before the action runs.
  NoteWidget w;
  // The value is rejected because delete has no parameter; touched stays 0 and text is unchanged.
  EXPECT_EQ(run_line(w, R"({"op":"invoke","address":"t.note:1","action":"delete","value":"x"})")["error"],
            "action \"delete\" takes no value");
  EXPECT_EQ(w.touched, 0);
  EXPECT_EQ(w.text, "hello");
}

TEST(AutomationCommandLine, OneRequestAndNothingElse) {
  // --automation takes exactly one argument. A missing argument, or any other option next to it,
  // makes parsing fail.
  auto sent = launch::parse_command_line({"--automation", R"({"op":"resources"})"});
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(std::get<launch::SendAutomation>(sent.value()).request, R"({"op":"resources"})");
  EXPECT_FALSE(launch::parse_command_line({"--automation"}).ok());
  EXPECT_FALSE(launch::parse_command_line({"--automation", "{}", "--size", "1x1"}).ok());
  EXPECT_NE(launch::usage_text("kivo-chat").find("--automation REQUEST"), std::string::npos);
}

// --- the socket server and the client ---

struct DoorFixture : ::testing::Test {
  // TempDir provides a fresh folder. The socket sits in an "app" subfolder that does not exist
  // yet, so opening the door has to create it.
  kivo_test::TempDir dir;
  std::filesystem::path socket = dir.path() / "app" / "automation.sock";
  NoteWidget widget;
  WidgetContext ctx;
  // Counts wake-ups the door sends to the window loop; the door test checks there is at least one.
  std::atomic<int> wakes{0};

  // On failure the error is recorded and nullptr returned, so each test follows with
  // ASSERT_TRUE(door).
  std::unique_ptr<AutomationDoor> open_door() {
    auto door = AutomationDoor::open(socket, WakeHandle([this] { ++wakes; }));
    EXPECT_TRUE(door.ok()) << (door.ok() ? "" : door.error().message);
    return door.ok() ? std::move(door).value() : nullptr;
  }

  // Sends `request` through the client while this thread drains the door like the window loop.
  std::pair<int, std::string> send(AutomationDoor& door, std::string request) {
    std::ostringstream out, err;
    // The client runs on another thread because it blocks waiting for its answer, while this
    // thread has to drain. out and err outlive it because client.get() is called before returning.
    auto client = std::async(std::launch::async, [&] { return run_automation_client(socket, request, out, err); });
    // Drains every 2 ms until the client finishes, so each request runs on this thread, as a
    // window loop would run it.
    while (client.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
      door.drain([&](const Request& r) { return run_request(widget, ctx, r); });
    // stdout and stderr are joined, so an answer is found wherever the client printed it.
    return {client.get(), out.str() + err.str()};
  }
};

TEST_F(DoorFixture, ServesRequestsOnTheDrainingThread) {
  auto door = open_door();
  ASSERT_TRUE(door);
  struct stat folder{}, sock{};
  ASSERT_EQ(::stat(socket.parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::stat(socket.c_str(), &sock), 0);
  // Only the owner may enter the folder (0700) or use the socket (0600).
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(sock.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISSOCK(sock.st_mode));

  auto [code, out] = send(*door, R"({"op":"invoke",
      "address":"t.note:1","action":"set","value":"from outside"})");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(json::parse(out)["result"]["payload"]["text"], "from outside");
  EXPECT_EQ(widget.text, "from outside");
  // The widget ran on the draining thread, which is the test thread, not a thread inside the door.
  EXPECT_EQ(widget.last_thread.load(), std::this_thread::get_id());
  EXPECT_GE(wakes.load(), 1);

  auto [refused, answer] = send(*door, R"({"op":"nope"})");
  EXPECT_EQ(refused, 1);
  // nlohmann::json writes object keys in sorted order, so "error" comes before "ok" in the compact
  // answer.
  EXPECT_EQ(answer, "{\"error\":\"unknown op \\\"nope\\\"\",\"ok\":false}\n");
  auto [too_long, long_answer] = send(*door, std::string(kMaxRequestBytes + 10, ' '));
  EXPECT_EQ(too_long, 1);
  EXPECT_NE(long_answer.find("request is longer than 65536 bytes"), std::string::npos);
  // Still 1: neither the unknown op nor the over-long line reached the widget.
  EXPECT_EQ(widget.touched, 1);
}

// Three lines go over one raw connection; the last has no newline.
TEST_F(DoorFixture, SeveralLinesOnOneConnectionGetOneAnswerEach) {
  auto door = open_door();
  ASSERT_TRUE(door);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string lines = "{\"op\":\"resolve\",\"address\":\"t.note:1\"}\n{bad\n{\"op\":\"accessibility\"}";
  ASSERT_EQ(::send(fd, lines.data(), lines.size(), 0), ssize_t(lines.size()));
  ::shutdown(fd, SHUT_WR);
  std::string got;
  char buf[4096];
  for (;;) {
    door->drain([&](const Request& r) { return run_request(widget, ctx, r); });
    pollfd p{fd, POLLIN, 0};
    // Nothing arrived within 2 ms, so the loop drains again.
    if (::poll(&p, 1, 2) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // recv returning 0 means the door closed the connection after answering; that, or an error,
    // ends the loop.
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  ::close(fd);
  std::vector<json> answers;
  std::istringstream in(got);
  // Each answer is one JSON document on its own line.
  for (std::string line; std::getline(in, line);) answers.push_back(json::parse(line));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["result"]["address"], "t.note:1");
  // The malformed middle line gets an error answer, and the line after it is still served.
  EXPECT_EQ(answers[1]["ok"], false);
  EXPECT_EQ(answers[2]["result"]["key"], "Notes");
}

TEST_F(DoorFixture, NoWindowStaleSocketsAndASecondWindow) {
  std::ostringstream out, err;
  // With no door listening the client returns 2 and prints nothing to stdout.
  EXPECT_EQ(run_automation_client(socket, R"({"op":"resources"})", out, err), 2);
  EXPECT_TRUE(out.str().empty());

  // A socket left by a crashed run is replaced.
  ASSERT_TRUE(prepare_private_folder(socket.parent_path()).ok());
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  // bind creates the socket file. Closing without unlinking leaves a file that nobody listens on.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(stale);
  auto door = open_door();
  ASSERT_TRUE(door);
  EXPECT_EQ(send(*door, R"({"op":"resources"})").first, 0);

  // A live door is left alone; the second one fails.
  auto second = AutomationDoor::open(socket, WakeHandle());
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().message.find("another window already listens"), std::string::npos);
  EXPECT_EQ(send(*door, R"({"op":"resources"})").first, 0);

  // Closing removes the socket; a regular file in its place is never taken over.
  door.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));
  // A regular file at the socket path makes open fail, and the file's content is left untouched.
  kivo_test::write_text(socket, "keep me");
  EXPECT_FALSE(AutomationDoor::open(socket, WakeHandle()).ok());
  EXPECT_EQ(kivo_test::read_text(socket), "keep me");
}

TEST_F(DoorFixture, AnOpenFolderIsMadePrivateAndDefaultPaths) {
  std::filesystem::create_directories(socket.parent_path());
  ::chmod(socket.parent_path().c_str(), 0755);
  auto door = open_door();
  ASSERT_TRUE(door);
  struct stat folder{};
  ::stat(socket.parent_path().c_str(), &folder);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // The variable's value is saved here and restored at the end of the test.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/42", 1);
  // With XDG_RUNTIME_DIR set, the path is <dir>/<app>/automation.sock.
  EXPECT_EQ(default_socket_path("kivo-chat"), "/run/user/42/kivo-chat/automation.sock");
  ::unsetenv("XDG_RUNTIME_DIR");
  // Without it, the path falls back to /tmp/<app>-<effective uid>/automation.sock.
  EXPECT_EQ(default_socket_path("kivo-chat"), "/tmp/kivo-chat-" + std::to_string(::geteuid()) + "/automation.sock");
  // The variable is restored only if it was set at the start; otherwise it stays unset.
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
}  // namespace kivo_ui::automation
