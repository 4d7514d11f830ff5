#include "runtime/doc/change_graph.h"

#include <algorithm>
#include <numeric>
#include <queue>

#include "runtime/doc/doc_state.h"

namespace kivo::doc::detail {

std::vector<uint32_t> changes_missing(const DocState& st, const Heads& heads) {
  const uint32_t n = uint32_t(st.changes.size());
  std::vector<uint32_t> out;
  std::vector<uint32_t> theirs;
  for (const auto& h : heads)
    if (auto i = change_index(st, h)) theirs.push_back(*i);
  if (theirs.empty()) {
    out.resize(n);
    std::iota(out.begin(), out.end(), 0u);
    return out;
  }
  // Every change lies below one of our heads. Going down in index order (dependencies have
  // lower indices), a change is final when it is taken: reached from our heads only, it is
  // missing; reached from theirs, so are its dependencies. `ours_only` counts the queued
  // changes reached from our heads alone; when none is left, the rest is below theirs.
  enum : uint8_t { kOurs = 1, kTheirs = 2 };
  std::vector<uint8_t> mark(n, 0);
  std::priority_queue<uint32_t> queue;
  size_t ours_only = 0;
  auto reach = [&](uint32_t i, uint8_t side) {
    uint8_t before = mark[i];
    if ((before | side) == before) return;
    mark[i] = uint8_t(before | side);
    if (before == 0) queue.push(i);
    if (mark[i] == kOurs) ++ours_only;
    else if (before == kOurs) --ours_only;
  };
  for (uint32_t i : theirs) reach(i, kTheirs);
  for (const auto& h : st.heads)
    if (auto i = change_index(st, h)) reach(*i, kOurs);
  while (ours_only > 0 && !queue.empty()) {
    uint32_t i = queue.top();
    queue.pop();
    uint8_t side = mark[i];
    if (side == kOurs) {
      --ours_only;
      out.push_back(i);
    } else {
      side = kTheirs;
    }
    for (uint32_t d : st.changes[i].deps) reach(d, side);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace kivo::doc::detail
