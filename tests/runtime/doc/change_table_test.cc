// The change table of a document: every change stays findable by its hash through any mix of
// insertions and removals, also when many hashes share the slot they start probing from.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "runtime/doc/change_table.h"

namespace kivo::doc::detail {
namespace {

// A hash whose first bytes (the probing start) keep only `spread` distinct values.
ChangeHash make_hash(std::mt19937_64& rng, uint64_t spread) {
  ChangeHash h;
  for (auto& b : h.bytes) b = uint8_t(rng());
  uint64_t head = rng() % spread;
  if (spread > 1) head = ~head;  // near the top of the table too, so runs wrap around its end
  std::memcpy(h.bytes.data(), &head, sizeof head);
  return h;
}

TEST(ChangeTable, MatchesAMapThroughInsertionsAndRemovals) {
  // Spread 1: every hash starts at the same slot; larger spreads give runs that interleave.
  for (uint64_t spread : {uint64_t(1), uint64_t(3), uint64_t(40), uint64_t(1) << 62}) {
    SCOPED_TRACE("spread " + std::to_string(spread));
    std::mt19937_64 rng(spread);
    ChangeTable table;
    std::map<ChangeHash, uint32_t> model;
    std::vector<ChangeHash> hashes;
    for (uint32_t i = 0; i < 600; ++i) hashes.push_back(make_hash(rng, spread));
    for (uint32_t round = 0; round < 4; ++round) {
      for (uint32_t i = 0; i < hashes.size(); ++i) {
        if (rng() % 3 == 0) continue;
        uint32_t index = round * 1000 + i;
        EXPECT_EQ(table.emplace(hashes[i], index), model.emplace(hashes[i], index).second);
      }
      for (uint32_t i = 0; i < hashes.size(); ++i) {  // removals from anywhere in the runs
        if (rng() % 2 == 0) continue;
        table.erase(hashes[i]);
        model.erase(hashes[i]);
      }
      ASSERT_EQ(table.size(), model.size());
      for (const auto& h : hashes) {
        auto it = model.find(h);
        auto found = table.find(h);
        ASSERT_EQ(found.has_value(), it != model.end());
        if (found) {
          ASSERT_EQ(*found, it->second) << "a second insertion keeps the first index";
        }
      }
    }
  }
}

TEST(ChangeTable, UnknownHashes) {
  ChangeTable table;
  std::mt19937_64 rng(5);
  ChangeHash known = make_hash(rng, 1), unknown = make_hash(rng, 1);
  EXPECT_FALSE(table.find(known));
  table.erase(known);  // nothing to remove: no effect
  EXPECT_TRUE(table.emplace(known, 7));
  EXPECT_FALSE(table.find(unknown)) << "same starting slot, different hash";
  EXPECT_FALSE(table.find(ChangeHash{}));
  EXPECT_THROW(table.at(unknown), std::out_of_range);
  EXPECT_EQ(table.at(known), 7u);
  table.reserve(1000);
  EXPECT_EQ(table.at(known), 7u) << "growing keeps the entries";
}

}  // namespace
}  // namespace kivo::doc::detail
