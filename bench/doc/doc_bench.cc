// Chat-shaped workload timed in our document library and (with --ref) in the reference
// implementation, side by side: build, save size, load in a fresh process, reads, sync,
// memory. Usage: kivo_doc_bench [N...] [--ref]
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/doc/document.h"
#include "runtime/doc/sync.h"
#include "runtime/doc/transaction.h"

using namespace kivo::doc;

namespace {

// Messages are dealt round-robin over this many channel lists.
constexpr int kChannels = 20;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string text(int i) {
  std::string s = "message " + std::to_string(i) +
                  " lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor";
  // Every text is cut to 80 bytes, so longer numbers push more of the tail out.
  return s.substr(0, 80);
}

ObjId channel(const Document& d, int c) {
  // Looks up channel c by the key "c" plus its number in ROOT's channels map, which build must
  // have created.
  return d.get(d.get(ROOT, "channels")->object()->id, "c" + std::to_string(c))->object()->id;
}

void add_messages(Document& d, int from, int n) {
  std::vector<ObjId> ch;
  for (int c = 0; c < kChannels; ++c) ch.push_back(channel(d, c));
  for (int i = from; i < from + n; ++i) {
    // Message i goes to channel i % 20 at position i / 20; i = 45 is element 2 of c5.
    ObjId list = ch[i % kChannels];
    size_t idx = size_t(i / kChannels);
    {
      auto tx = d.begin();
      // Each message is its own commit appended at the list's end, so idx names it in the steps
      // below.
      ObjId m = tx.insert_object(list, d.length(list), ObjType::Map).value();
      (void)tx.put(m, "author", std::string("user" + std::to_string(i % 50)));
      ObjId t = tx.put_object(m, "text", ObjType::Text).value();
      (void)tx.splice_text(t, 0, 0, text(i));
      (void)tx.put(m, "ts", Timestamp{i});
      tx.commit("", i);
    }
    // Every 10th message gets a reactions map with one of 7 users set, in a separate commit.
    if (i % 10 == 0) {
      auto tx = d.begin();
      ObjId m = d.get(list, idx)->object()->id;
      ObjId r = tx.put_object(m, "reactions", ObjType::Map).value();
      (void)tx.put(r, "user" + std::to_string(i % 7), true);
      tx.commit("", i);
    }
    // Every 20th message has "edited " inserted after its first 8 bytes through a diffed splice,
    // so "message 20 lorem..." becomes "message edited 20 lorem...".
    if (i % 20 == 0) {
      auto tx = d.begin();
      ObjId m = d.get(list, idx)->object()->id;
      ObjId t = d.get(m, "text")->object()->id;
      std::string s = d.text(t);
      (void)tx.splice_text_diffed(t, s.substr(0, 8) + "edited " + s.substr(8));
      tx.commit("", i);
    }
  }
}

Document build(int n) {
  Document d;
  d.set_actor({0xa1});
  auto tx = d.begin();
  ObjId chans = tx.put_object(ROOT, "channels", ObjType::Map).value();
  for (int c = 0; c < kChannels; ++c) (void)tx.put_object(chans, "c" + std::to_string(c), ObjType::List);
  // The channels map and its 20 empty lists go in one commit before any message.
  tx.commit("", 0);
  add_messages(d, 0, n);
  return d;
}

size_t read_channel(const Document& d, ObjId list) {
  size_t chars = 0;
  // Sums the text bytes of every message in the list; the caller adds the sum to chars.
  d.for_each_element(list, [&](size_t, const Value& v) {
    auto t = d.get(v.object()->id, "text");
    chars += d.text(t->object()->id).size();
  });
  return chars;
}

void sync_pair(Document& a, Document& b, SyncState& sa, SyncState& sb) {
  // Alternates both directions until neither side has a message to send; any failed receive aborts
  // the process.
  for (;;) {
    auto m1 = generate_sync_message(a, sa);
    if (m1 && !receive_sync_message(b, sb, *m1).ok()) std::abort();
    auto m2 = generate_sync_message(b, sb);
    if (m2 && !receive_sync_message(a, sa, *m2).ok()) std::abort();
    if (!m1 && !m2) return;
  }
}

// A sync between peers that know nothing of each other yet.
void sync_pair(Document& a, Document& b) {
  // Fresh sync states, so the peers begin the exchange knowing nothing of each other's state.
  SyncState sa, sb;
  sync_pair(a, b, sa, sb);
}

// A memory figure of this process image from /proc/self/status, in MB: VmRSS (resident now)
// or VmHWM (peak; unlike getrusage's figure it does not carry the forked parent's pages across exec).
long status_mb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  // The figure after the field name is in kB and is divided to MB: "VmRSS: 204800 kB" gives 200. A
  // missing field gives 0.
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n) / 1024;
  return 0;
}
long max_rss_mb() { return status_mb("VmHWM:"); }

// Loads the file and reads it back: {load_s, rss_mb, read_channel_s, read_all_s, chars}.
nlohmann::json load_and_read(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  double t0 = now();
  auto d = Document::load(bytes);
  double t1 = now();
  if (!d.ok()) return {{"error", d.error().message}};
  // Heap bytes in use from mallinfo2, shifted down to MB.
  long heap_mb = long(mallinfo2().uordblks >> 20);
  size_t one = read_channel(*d, channel(*d, 0));
  double t2 = now();
  size_t all = 0;
  for (int c = 0; c < kChannels; ++c) all += read_channel(*d, channel(*d, c));
  double t3 = now();
  long rss = status_mb("VmRSS:");
  return {{"load_s", t1 - t0}, {"rss_mb", rss}, {"peak_mb", max_rss_mb()}, {"heap_mb", heap_mb}, {"read_channel_s", t2 - t1},
          {"read_all_s", t3 - t2}, {"chars", one + all}};
}

// Runs load_and_read in a fresh process (this program started again with --load FILE),
// so that its memory figure holds only the loaded document.
nlohmann::json load_in_fresh_process(const std::string& file) {
  int fds[2];
  // If the pipe cannot be made, an empty JSON is returned.
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child's stdout becomes the pipe, so the JSON line printed by --load is what the parent
    // reads.
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    execl("/proc/self/exe", "kivo_doc_bench", "--load", file.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails.
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  // With exceptions off, bad output gives a discarded value instead of throwing.
  return nlohmann::json::parse(out, nullptr, false);
}

nlohmann::json run_ref(const std::string& args) {
  // Runs the reference script under node with the two configured paths and the mode arguments, and
  // reads its stdout as JSON.
  std::string cmd = std::string("node --max-old-space-size=8192 ") + KIVO_DOC_BENCH_REF + " " + KIVO_DOC_INTEROP_DIR + " " + args;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return nlohmann::json::parse(out, nullptr, false);
}

void row(const char* what, double ours, const nlohmann::json& ref, const char* key, const char* unit, bool lower_better = true) {
  if (ref.is_object() && ref.contains(key)) {
    double r = ref[key].get<double>();
    // For lower-is-better rows the ratio is reference over ours, so a reference of 2.0 s against
    // ours at 0.5 s prints 4.0x.
    double ratio = lower_better ? r / ours : ours / r;
    std::printf("  %-28s ours %10.3f %-3s  reference %10.3f %-3s  ratio %.1fx\n", what, ours, unit, r, unit, ratio);
  } else {
    std::printf("  %-28s ours %10.3f %s\n", what, ours, unit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  bool ref = false;
  // The child mode that load_in_fresh_process starts: it prints one JSON line and exits.
  if (argc == 3 && std::string(argv[1]) == "--load") {
    std::printf("%s\n", load_and_read(argv[2]).dump().c_str());
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--build") {  // build only, for profiling
    double t0 = now();
    Document d = build(std::atoi(argv[2]));
    std::printf("build %.3f s, %zu heads\n", now() - t0, d.heads().size());
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--sync") {  // one full sync of FILE into an empty peer, for profiling
    std::ifstream f(argv[2], std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto d = Document::load(bytes);
    Document empty;
    double t0 = now();
    SyncState sa, sb;
    double gen_a = 0, recv_b = 0, gen_b = 0, recv_a = 0;
    // The same loop as sync_pair, with each of the four steps timed separately and summed over the
    // rounds.
    for (;;) {
      double a0 = now();
      auto m1 = generate_sync_message(*d, sa);
      double a1 = now();
      if (m1 && !receive_sync_message(empty, sb, *m1).ok()) std::abort();
      double a2 = now();
      auto m2 = generate_sync_message(empty, sb);
      double a3 = now();
      if (m2 && !receive_sync_message(*d, sa, *m2).ok()) std::abort();
      double a4 = now();
      gen_a += a1 - a0, recv_b += a2 - a1, gen_b += a3 - a2, recv_a += a4 - a3;
      if (!m1 && !m2) break;
    }
    std::printf("full sync %.3f s (sender generates %.3f, receiver applies %.3f, receiver generates %.3f, sender receives %.3f), "
                "converged %d\n", now() - t0, gen_a, recv_b, gen_b, recv_a, int(empty.heads() == d->heads()));
    // Then 100 new messages over the same connection (the sync states kept).
    add_messages(*d, int(d->length(channel(*d, 0))) * kChannels, 100);
    double i0 = now();
    sync_pair(*d, empty, sa, sb);
    std::printf("then 100 messages, same sync states %.4f s\n", now() - i0);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--receive") {  // a full sync's first message applied three times, for profiling
    std::ifstream f(argv[2], std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto d = Document::load(bytes);
    SyncState sa, sb;
    Document empty;
    // The empty peer's first message goes to d so that d's reply carries the full history. That
    // reply is then applied to three fresh documents, each timed on its own.
    auto hello = generate_sync_message(empty, sb);
    if (!hello || !receive_sync_message(*d, sa, *hello).ok()) std::abort();
    auto m = generate_sync_message(*d, sa);
    for (int i = 0; i < 3; ++i) {
      Document fresh;
      SyncState s;
      double t0 = now();
      if (!receive_sync_message(fresh, s, *m).ok()) std::abort();
      std::printf("receive %.3f s, %zu bytes\n", now() - t0, m->size());
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Any argument other than --ref is read as a size with atoi.
    if (a == "--ref") ref = true;
    else sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {10000};
  for (int n : sizes) {
    std::printf("N = %d messages (%d channels, reactions every 10th, edits every 20th)\n", n, kChannels);
    std::string ours_file = "/tmp/kivo-doc-bench-ours-" + std::to_string(n) + ".automerge";
    std::string ref_file = "/tmp/kivo-doc-bench-ref-" + std::to_string(n) + ".automerge";
    double t0 = now();
    Document d = build(n);
    double build_s = now() - t0;
    Bytes saved = d.save();
    std::ofstream(ours_file, std::ios::binary).write(reinterpret_cast<const char*>(saved.data()), std::streamsize(saved.size()));
    nlohmann::json rb, rl, rs;
    if (ref) {
      rb = run_ref("build " + std::to_string(n) + " " + ref_file);
      rl = run_ref("load " + ref_file);
      rs = run_ref("sync " + ref_file);
    }
    // The load runs in a child process, so its resident figures leave out the document this
    // process built.
    auto ol = load_in_fresh_process(ours_file);
    row("build (s)", build_s, rb, "build_s", "s");
    std::printf("  %-28s ours %10.0f msg/s\n", "build rate", n / build_s);
    row("save size (bytes)", double(saved.size()), rb, "size", "B");
    row("load, fresh process (s)", ol["load_s"].get<double>(), rl, "load_s", "s");
    row("read one channel (s)", ol["read_channel_s"].get<double>(), rl, "read_channel_s", "s");
    row("read all messages (s)", ol["read_all_s"].get<double>(), rl, "read_all_s", "s");
    row("resident after load (MB)", ol["rss_mb"].get<double>(), rl, "rss_mb", "MB");
    row("peak resident, load (MB)", ol["peak_mb"].get<double>(), rl, "peak_mb", "MB");

    // The sync runs from a loaded copy of the saved bytes into an empty peer.
    auto loaded = Document::load(saved);
    Document empty;
    double s0 = now();
    sync_pair(*loaded, empty);
    double full_sync = now() - s0;
    if (empty.heads() != loaded->heads()) std::printf("  SYNC DID NOT CONVERGE\n");
    // 100 more messages numbered from n, then a second sync with new sync states over peers that
    // already share the rest.
    add_messages(*loaded, n, 100);
    double s1 = now();
    sync_pair(*loaded, empty);
    double incr_sync = now() - s1;
    row("full sync (s)", full_sync, rs, "full_sync_s", "s");
    row("incremental sync, 100 (s)", incr_sync, rs, "incr_sync_s", "s");
    // VmHWM of this process, covering build, save and every sync for all sizes run so far.
    std::printf("  %-28s ours %10ld MB (this process, all steps)\n", "peak resident", max_rss_mb());
  }
  return 0;
}
