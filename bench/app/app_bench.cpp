// Times one frame of the chat window (sync, layout, draw into a 1280x800 off-screen frame) over a
// home workspace whose "general" channel holds 10,000 messages: frames of an unchanged document,
// and the first frame after a new message arrived; for comparison, frames over the empty channel.
// Prints medians over repeated frames.
//   chat_app_bench [FRAMES [ARRIVALS]]   more frames of each kind (for a profiler), 60 and 30 by default
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/chat_app.h"
#include "model/apply_chat_action.h"
#include "model/doc_writers.h"
#include "model/message_index.h"
#include "runtime/ui/shot_frame.h"

namespace {

using Clock = std::chrono::steady_clock;
using kivo_ui::launch::shot_frame::ShotFrame;

constexpr int kMessages = 10000;
constexpr const char* kChannel = "c_general";
const char* const kAuthors[] = {"u_lena", "u_owen", "u_kira"};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Messages by a few authors, a minute apart, with some longer texts that wrap, in batches of 1,000
// per change (the way a document that grew over time holds them).
void fill_channel(kivo::doc::Document& doc) {
  chat::MessageIndex index;
  for (int done = 0; done < kMessages;) {
    auto before = doc.heads();
    auto tx = doc.begin();
    chat::DocWrite w{doc, tx};
    for (int n = 0; n < 1000 && done < kMessages; ++n, ++done) {
      chat::Message m;
      m.id = "m_bench_" + std::to_string(done);
      m.author = kAuthors[(done / 3) % 3];
      m.ts = 1782400000 + int64_t(done) * 60;
      m.text = "message number " + std::to_string(done);
      if (done % 7 == 0) m.text += ": a longer line that talks about the release plan, the review and the next steps";
      chat::insert_message(w, kChannel, m, &index);
    }
    tx.commit("messages");
    index.advance(before, doc.heads());
  }
}

struct Timing {
  double sync = 0, layout = 0, draw = 0;
  double total() const { return sync + layout + draw; }
};

Timing frame(ShotFrame& shot, chat::ChatApp& app) {
  Timing t;
  auto t0 = Clock::now();
  shot.sync(app);
  t.sync = ms_since(t0);
  auto t1 = Clock::now();
  if (!shot.layout(app).ok()) std::fprintf(stderr, "layout failed\n");
  t.layout = ms_since(t1);
  auto t2 = Clock::now();
  shot.draw(app);
  t.draw = ms_since(t2);
  return t;
}

void report(const char* what, const std::vector<Timing>& runs) {
  std::vector<double> s, l, d, all;
  for (const auto& t : runs) {
    s.push_back(t.sync);
    l.push_back(t.layout);
    d.push_back(t.draw);
    all.push_back(t.total());
  }
  std::printf("%-36s %8.3f %8.3f %8.3f %8.3f   (%zu frames)\n", what, median(s), median(l), median(d), median(all),
              runs.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int kFrames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int kArrivals = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  chat::ChatApp app;
  app.request_seed_home();
  ShotFrame shot(1280, 800, kivo_ui::Theme::light());
  frame(shot, app);  // seeds the home workspace
  std::vector<Timing> empty;  // the fixed cost of a frame: the same window over an empty channel
  for (int i = 0; i < kFrames; ++i) empty.push_back(frame(shot, app));

  auto t_fill = Clock::now();
  fill_channel(app.document());
  double fill_ms = ms_since(t_fill);
  Timing first = frame(shot, app);
  if (app.state().model.messages.size() != size_t(kMessages))
    std::fprintf(stderr, "expected %d messages in the current conversation, found %zu\n", kMessages,
                 app.state().model.messages.size());
  std::printf("built %d messages in %.0f ms; first frame over them %.1f ms\n\n", kMessages, fill_ms, first.total());

  // The list may spread the measuring of a long channel over its first frames; those frames are
  // timed on their own, the steady state after enough frames for any such work to be done.
  std::vector<Timing> opening;
  for (int i = 0; i < 60; ++i) opening.push_back(frame(shot, app));
  constexpr int kWarmup = 300;
  for (int i = 0; i < kWarmup; ++i) frame(shot, app);
  std::vector<Timing> unchanged;
  for (int i = 0; i < kFrames; ++i) unchanged.push_back(frame(shot, app));

  // A message that arrives between frames, as a peer's change does: written into the document,
  // then the next frame picks it up.
  std::vector<Timing> arrived;
  for (int i = 0; i < kArrivals; ++i) {
    auto& doc = app.document();
    auto tx = doc.begin();
    chat::ChatAction send = chat::action::SendMessage{kChannel, "m_arrived_" + std::to_string(i), "u_lena",
                                                      1782400000 + int64_t(kMessages + i) * 60, "a new message", {},
                                                      {}, {}, {}};
    if (!chat::apply_chat_action(chat::DocWrite{doc, tx}, send)) std::fprintf(stderr, "send %d failed\n", i);
    tx.commit("arrival");
    arrived.push_back(frame(shot, app));
    frame(shot, app);  // back to a settled frame before the next arrival
  }

  std::printf("%-36s %8s %8s %8s %8s   medians in ms\n", "frame at 1280x800", "sync", "layout", "draw", "total");
  report("unchanged, empty channel", empty);
  report("frames 2 to 61 after opening it", opening);
  report("unchanged document, settled", unchanged);
  report("right after a new message arrived", arrived);
  return 0;
}
