// The object store of the operation set: objects stay reachable by id through any mix of
// additions and removals, and an object never moves while others are added.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>

#include "runtime/doc/op_set.h"

namespace kivo::doc::detail {
namespace {

TEST(ObjectStore, FindsEveryLiveObjectThroughAddsAndRemovals) {
  ObjectStore store;
  std::mt19937_64 rng(7);
  // Random ids collide in the index far more than the ids of real documents do.
  std::vector<OpId> ids;
  for (int i = 0; i < 5000; ++i) ids.push_back(OpId{1 + rng() % 100000, uint32_t(rng() % 50)});
  std::sort(ids.begin(), ids.end(), [](const OpId& a, const OpId& b) { return pack(a) < pack(b); });
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::shuffle(ids.begin(), ids.end(), rng);

  std::vector<Object*> where;
  for (const OpId& id : ids) {
    Object* o = store.add(id);
    ASSERT_NE(o, nullptr);
    o->revision = pack(id);
    where.push_back(o);
  }
  EXPECT_EQ(store.add(ids[0]), nullptr) << "an id is taken once";
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(store.find(ids[i]), where[i]) << "objects never move";

  // Removals in any order: the newest ones (as undo does) and others from the middle.
  std::vector<bool> live(ids.size(), true);
  for (size_t i = ids.size(); i-- > ids.size() - 500;) {
    store.erase(ids[i]);
    live[i] = false;
  }
  for (size_t i = 0; i < ids.size() - 500; i += 3) {
    store.erase(ids[i]);
    live[i] = false;
  }
  size_t count = 0;
  store.for_each([&](const Object&) { ++count; });
  EXPECT_EQ(count, size_t(std::count(live.begin(), live.end(), true)));
  for (size_t i = 0; i < ids.size(); ++i) {
    Object* o = store.find(ids[i]);
    if (!live[i]) {
      ASSERT_EQ(o, nullptr) << i;
      continue;
    }
    ASSERT_EQ(o, where[i]) << i;
    ASSERT_EQ(o->revision, pack(ids[i])) << i;
  }
  for (size_t i = 0; i < ids.size(); ++i)
    if (!live[i]) ASSERT_NE(store.add(ids[i]), nullptr) << "a removed id can be added again";
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_NE(store.find(ids[i]), nullptr) << i;
}

// The element index of long lists: every element finds its block through adds, moves to other
// blocks (splits) and removals (undo) in any order, with random ids that collide often.
TEST(ElemIndex, FindsEveryElementThroughAddsMovesAndRemovals) {
  ElemIndex index;
  std::mt19937_64 rng(11);
  Block blocks[3];
  std::unordered_map<uint64_t, Block*> want;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const uint64_t pid = pack(OpId{1 + rng() % 20000, uint32_t(rng() % 4)});
      Block* b = &blocks[rng() % 3];
      index.set(pid, b);
      want[pid] = b;
    }
    std::vector<uint64_t> gone;
    for (const auto& [pid, b] : want)
      if (rng() % 3 == 0) gone.push_back(pid);
    for (uint64_t pid : gone) {
      index.erase(pid);
      want.erase(pid);
    }
    index.erase(pack(OpId{99999, 3}));  // not there: nothing changes
    for (const auto& [pid, b] : want) ASSERT_EQ(index.find(pid), b) << round;
    for (uint64_t pid : gone) ASSERT_EQ(index.find(pid), nullptr) << round;
  }
}

}  // namespace
}  // namespace kivo::doc::detail
