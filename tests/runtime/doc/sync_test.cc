// Sync between two of our peers, the Bloom filter, and hostile sync messages.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "runtime/doc/json_view.h"
#include "runtime/doc/sync.h"
#include "runtime/doc/transaction.h"
#include "tests/runtime/doc/scenarios.h"

namespace kivo::doc {
namespace {

void edit(Document& d, const std::string& list, int n) {
  auto tx = d.begin();
  auto v = d.get(ROOT, list);
  ObjId l = v ? v->object()->id : test::must(tx.put_object(ROOT, list, ObjType::List));
  for (int i = 0; i < n; ++i) (void)tx.insert(l, d.length(l), std::string(list + std::to_string(i)));
  tx.commit("", 1);
}

int run_sync(Document& a, SyncState& sa, Document& b, SyncState& sb) {
  for (int round = 0; round < 50; ++round) {
    auto m1 = generate_sync_message(a, sa);
    if (m1) {
      EXPECT_TRUE(receive_sync_message(b, sb, *m1).ok());
    }
    auto m2 = generate_sync_message(b, sb);
    if (m2) {
      EXPECT_TRUE(receive_sync_message(a, sa, *m2).ok());
    }
    if (!m1 && !m2) return round;
  }
  return -1;
}

TEST(Sync, PeersConvergeFromScratchAndAfterConcurrentEdits) {
  Document a, b;
  for (int i = 0; i < 10; ++i) edit(a, "a", 3);
  edit(b, "b", 2);
  SyncState sa, sb;
  EXPECT_GE(run_sync(a, sa, b, sb), 0);
  EXPECT_EQ(a.heads(), b.heads());
  EXPECT_EQ(to_json(a), to_json(b));
  edit(a, "a", 1);
  edit(b, "b", 4);
  edit(b, "a", 1);
  EXPECT_GE(run_sync(a, sa, b, sb), 0);
  EXPECT_EQ(a.heads(), b.heads());
  EXPECT_EQ(to_json(a), to_json(b));
  // A restarted peer keeps only the shared heads.
  auto restored = decode_sync_state(encode_sync_state(sa));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored->shared_heads, sa.shared_heads);
}

// Three writers that branch and merge: what get_changes reports as missing for any set of heads
// is exactly the history minus the ancestors of those heads, dependencies first. The sets are
// every single change, every pair, the current heads, and heads this document lacks.
TEST(Sync, ChangesMissingForHeadsAreTheHistoryOutsideTheirAncestors) {
  Document a, b, c;
  a.set_actor(test::actor_hex("01"));
  b.set_actor(test::actor_hex("02"));
  c.set_actor(test::actor_hex("03"));
  edit(a, "a", 2);
  edit(a, "a", 1);
  ASSERT_TRUE(b.merge(a).ok());
  ASSERT_TRUE(c.merge(a).ok());
  edit(b, "b", 1);
  edit(b, "b", 1);
  edit(c, "c", 1);
  edit(a, "a", 1);
  ASSERT_TRUE(a.merge(b).ok());
  edit(a, "a", 1);
  ASSERT_TRUE(c.merge(a).ok());
  edit(c, "c", 2);
  edit(b, "b", 1);
  ASSERT_TRUE(c.merge(b).ok());
  const auto history = c.changes();
  ASSERT_EQ(history.size(), 9u);
  std::map<ChangeHash, const ChangeInfo*> by_hash;
  for (const auto& ch : history) by_hash[ch.hash] = &ch;
  auto expected = [&](const Heads& heads) {
    std::set<ChangeHash> below;
    std::vector<ChangeHash> stack;
    for (const auto& h : heads)
      if (by_hash.count(h)) stack.push_back(h);
    while (!stack.empty()) {
      ChangeHash h = stack.back();
      stack.pop_back();
      if (!below.insert(h).second) continue;
      for (const auto& d : by_hash[h]->deps) stack.push_back(d);
    }
    std::set<ChangeHash> out;
    for (const auto& ch : history)
      if (!below.count(ch.hash)) out.insert(ch.hash);
    return out;
  };
  std::vector<Heads> cases = {{}, c.heads(), {sha256(nullptr, 0)}};
  for (const auto& x : history) {
    cases.push_back({x.hash});
    cases.push_back({x.hash, sha256(nullptr, 0)});
    for (const auto& y : history)
      if (x.hash < y.hash) cases.push_back({x.hash, y.hash});
  }
  for (const auto& heads : cases) {
    std::set<ChangeHash> got, earlier;
    for (const auto& chunk : c.get_changes(heads)) {
      auto change = decode_change(chunk);
      ASSERT_TRUE(change.ok());
      for (const auto& d : change->deps)
        EXPECT_TRUE(earlier.count(d) || !expected(heads).count(d)) << "a dependency comes later";
      earlier.insert(change->hash);
      got.insert(change->hash);
    }
    EXPECT_EQ(got, expected(heads)) << heads.size() << " heads";
  }
}

// A receiver applies typed text as runs; what it ends up with must be exactly the writer's
// operation set (which the writer built one insert at a time): the same saved bytes, text and
// lengths, whether the typing is long enough to split blocks, lands between older characters,
// fills a list, or is edited again inside the same change.
TEST(Sync, ReceivedTypingIsTheWritersOperationSet) {
  const std::string long_text = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += i % 7 ? "ab" : "é😀";
    return s;
  }();
  struct Case {
    const char* name;
    std::function<void(Transaction&, ObjId text, ObjId list)> edit;
  } cases[] = {
      {"long run", [&](Transaction& tx, ObjId t, ObjId) { (void)tx.splice_text(t, 5, 0, long_text); }},
      {"run in the middle", [&](Transaction& tx, ObjId t, ObjId) { (void)tx.splice_text(t, 2, 0, "inserted"); }},
      {"list of strings",
       [&](Transaction& tx, ObjId, ObjId l) {
         for (int i = 0; i < 40; ++i) (void)tx.insert(l, size_t(1 + i), std::string(i % 2 ? "x" : "longer value"));
       }},
      {"edited in the same change",
       [&](Transaction& tx, ObjId t, ObjId) {
         (void)tx.splice_text(t, 3, 0, long_text);
         (void)tx.splice_text(t, 200, 3, "Z");
         (void)tx.splice_text(t, 100, 0, "yy");
       }},
  };
  for (const auto& c : cases) {
    Document writer;
    writer.set_actor(test::actor_hex("0a"));
    ObjId t, l;
    {
      auto tx = writer.begin();
      t = test::must(tx.put_object(ROOT, "t", ObjType::Text));
      (void)tx.splice_text(t, 0, 0, "hello" + long_text);
      (void)tx.splice_text(t, 3, 0, "_");  // a long text is found through its element index
      l = test::must(tx.put_object(ROOT, "l", ObjType::List));
      (void)tx.insert(l, 0, std::string("first"));
      tx.commit("", 1);
    }
    Document receiver;
    ASSERT_TRUE(receiver.apply_changes(writer.get_changes({})).ok()) << c.name;
    Heads before = writer.heads();
    {
      auto tx = writer.begin();
      c.edit(tx, t, l);
      tx.commit("", 2);
    }
    ASSERT_TRUE(receiver.apply_changes(writer.get_changes(before)).ok()) << c.name;
    EXPECT_EQ(receiver.save(), writer.save()) << c.name;
    EXPECT_EQ(receiver.text(t), writer.text(t)) << c.name;
    EXPECT_EQ(receiver.length(t), writer.length(t)) << c.name;
    EXPECT_EQ(to_json(receiver), to_json(writer)) << c.name;
  }
}

// Writers 0a and 0b, both holding a text "t" that 0a made with `initial` in it (change time 1).
ObjId two_writers_share_a_text(Document& a, Document& b, std::string_view initial) {
  a.set_actor(test::actor_hex("0a"));
  b.set_actor(test::actor_hex("0b"));
  ObjId t;
  {
    auto tx = a.begin();
    t = test::must(tx.put_object(ROOT, "t", ObjType::Text));
    if (!initial.empty()) (void)tx.splice_text(t, 0, 0, initial);
    tx.commit("", 1);
  }
  (void)b.merge(a);
  return t;
}

// Two writers type at the same place concurrently: in every order of arrival the newer run
// (equal counters: the greater actor) comes first, each run in one piece.
TEST(Sync, ConcurrentTypingKeepsEachRunTogether) {
  Document a, b;
  ObjId t = two_writers_share_a_text(a, b, "xy");
  ASSERT_TRUE(b.heads() == a.heads());
  Heads base = a.heads();
  for (auto* d : {&a, &b}) {
    auto tx = d->begin();
    (void)tx.splice_text(t, 1, 0, d == &a ? "aaaa" : "bbbb");
    tx.commit("", 2);
  }
  Bytes from_a = a.get_changes(base).at(0), from_b = b.get_changes(base).at(0);
  Document ab, ba;
  ASSERT_TRUE(ab.apply_changes(a.get_changes({})).ok());
  ASSERT_TRUE(ab.apply_changes({from_b}).ok());
  ASSERT_TRUE(ba.apply_changes(b.get_changes(base)).ok());  // queued until the base arrives
  ASSERT_TRUE(ba.apply_changes(a.get_changes({})).ok());
  ASSERT_TRUE(a.apply_changes({from_b}).ok());
  ASSERT_TRUE(b.apply_changes({from_a}).ok());
  for (const Document* d : {&a, &b, &ab, &ba}) {
    EXPECT_EQ(d->text(t), "xbbbbaaaay");
    EXPECT_EQ(d->length(t), 10u);
  }
  // Documents that hold the changes in the same order save the same bytes.
  EXPECT_EQ(ab.save(), a.save());
  EXPECT_EQ(ba.save(), b.save());
}

// Two writers type into a new, empty text at once, then one of them edits across both runs. A
// receiver (typing that arrives into an empty text is packed as it goes in) must hold what the
// writer holds, whatever batches the changes come in, and a batch that fails must leave the
// text as empty as it was. The first writer's typing is short, of a message's length, or
// longer than a packed block.
TEST(Sync, TypingIntoAnEmptyTextMatchesTheWriter) {
  for (const std::string& typed : {std::string("the first writer types this line of text"), std::string("hi"),
                                   std::string(300, 'x') + "end"}) {
    SCOPED_TRACE(typed.substr(0, 10));
    Document a, b;
    ObjId t = two_writers_share_a_text(a, b, "");
    ASSERT_TRUE(b.heads() == a.heads());
    for (auto* d : {&a, &b}) {
      auto tx = d->begin();
      ASSERT_TRUE(tx.splice_text(t, 0, 0, d == &a ? typed : "é😀 second ✓").ok());
      tx.commit("", 2);
    }
    ASSERT_TRUE(a.merge(b).ok());
    {
      auto tx = a.begin();
      ASSERT_TRUE(tx.splice_text(t, 1, a.length(t) / 2, "EDIT").ok());
      ASSERT_TRUE(tx.splice_text(t, 0, 0, ">").ok());
      tx.commit("", 3);
    }
    const std::vector<Bytes> all = a.get_changes({});
    ASSERT_EQ(all.size(), 4u);
    auto expect_same = [&](const Document& r) {
      EXPECT_EQ(r.text(t), a.text(t));
      ASSERT_EQ(r.length(t), a.length(t));
      for (size_t i = 0; i < a.length(t); ++i) ASSERT_EQ(r.get_all(t, i), a.get_all(t, i)) << i;
      for (const auto& c : a.changes()) {
        Heads at{c.hash};
        EXPECT_EQ(r.text(t, &at), a.text(t, &at));
      }
    };
    {
      SCOPED_TRACE("one batch");
      Document r;
      ASSERT_TRUE(r.apply_changes(all).ok());
      expect_same(r);
      EXPECT_EQ(r.save(), a.save());
    }
    {
      SCOPED_TRACE("one change at a time, the other writer's run first");
      Document r;
      for (size_t i : {0, 2, 1, 3}) ASSERT_TRUE(r.apply_changes({all[i]}).ok()) << i;
      expect_same(r);
    }
    {
      SCOPED_TRACE("a failed batch");
      Document r;
      ASSERT_TRUE(r.apply_changes({all[0]}).ok());
      EXPECT_FALSE(r.apply_changes({all[1], all[2], all[3], test::change_into_missing_object()}).ok());
      EXPECT_EQ(r.text(t), "");
      EXPECT_EQ(r.length(t), 0u);
      EXPECT_FALSE(r.get(t, 0).has_value());
      EXPECT_EQ(r.heads(), Heads{a.changes()[0].hash});
      const uint64_t revision = r.revision(t);
      ASSERT_TRUE(r.apply_changes({all[1]}).ok());
      EXPECT_NE(r.revision(t), revision);
      ASSERT_TRUE(r.apply_changes({all[2], all[3]}).ok());
      expect_same(r);
      EXPECT_EQ(r.save(), a.save());
    }
  }
}

// A change that makes a text, types into it (packed as it goes in) and then fails on a later
// operation leaves nothing behind; the same change without the bad operation then applies.
TEST(Sync, ChangeFailingAfterTypingIntoANewTextLeavesNothing) {
  auto make = [](bool bad) {
    Change c;
    c.actor = test::actor_hex("0e");
    c.seq = 1;
    c.start_op = 1;
    ChangeOp text;
    text.key = "t";
    text.action = Action::MakeText;
    c.ops.push_back(text);
    const std::string typed = "typed into a new text";
    for (size_t i = 0; i < typed.size(); ++i) {
      ChangeOp ch;
      ch.obj = OpId{1, 0};
      ch.elem_key = true;
      ch.elem = i == 0 ? OpId{} : OpId{1 + i, 0};
      ch.insert = true;
      ch.value = std::string(1, typed[i]);
      c.ops.push_back(ch);
    }
    if (bad) {
      ChangeOp op;
      op.obj = OpId{77, 0};  // an object nobody created
      op.key = "k";
      op.value = int64_t(1);
      c.ops.push_back(op);
    }
    encode_change(c);
    return c.bytes;
  };
  Document d;
  {
    auto tx = d.begin();
    (void)tx.put(ROOT, "before", int64_t(1));
    tx.commit("", 1);
  }
  const auto view = to_json(d);
  const Heads heads = d.heads();
  EXPECT_FALSE(d.apply_changes({make(true)}).ok());
  EXPECT_EQ(to_json(d), view);
  EXPECT_EQ(d.heads(), heads);
  EXPECT_FALSE(d.get(ROOT, "t").has_value());
  ASSERT_TRUE(d.apply_changes({make(false)}).ok());
  EXPECT_EQ(d.text(d.get(ROOT, "t")->object()->id), "typed into a new text");
}

TEST(Sync, BloomFilterHasNoFalseNegatives) {
  std::vector<ChangeHash> hashes;
  for (int i = 0; i < 100; ++i) {
    std::string s = std::to_string(i);
    hashes.push_back(sha256(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  }
  auto f = BloomFilter::from_hashes(hashes);
  auto decoded = BloomFilter::decode(f.encode());
  ASSERT_TRUE(decoded.ok());
  int false_positives = 0;
  for (const auto& h : hashes) EXPECT_TRUE(decoded->contains(h));
  for (int i = 100; i < 1100; ++i) {
    std::string s = std::to_string(i);
    false_positives += decoded->contains(sha256(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  }
  EXPECT_LT(false_positives, 50);
  EXPECT_FALSE(BloomFilter{}.contains(hashes[0]));
}

TEST(Sync, MessageRoundTrip) {
  SyncMessage m;
  m.heads = {sha256(nullptr, 0)};
  m.need = {sha256(reinterpret_cast<const uint8_t*>("x"), 1)};
  m.have.push_back(Have{m.heads, BloomFilter::from_hashes(m.need)});
  m.changes.push_back(Bytes{1, 2, 3});
  auto d = decode_sync_message(encode_sync_message(m));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->heads, m.heads);
  EXPECT_EQ(d->need, m.need);
  ASSERT_EQ(d->have.size(), 1u);
  EXPECT_TRUE(d->have[0].bloom.contains(m.need[0]));
  EXPECT_EQ(d->changes, m.changes);
}

TEST(Sync, HostileMessagesChangeNothing) {
  Document a, b;
  edit(a, "a", 5);
  edit(b, "b", 5);
  SyncState sa, sb;
  auto good = generate_sync_message(a, sa);
  ASSERT_TRUE(good);
  ASSERT_TRUE(receive_sync_message(b, sb, *good).ok());
  auto reply = generate_sync_message(b, sb);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(receive_sync_message(a, sa, *reply).ok());
  auto with_changes = generate_sync_message(a, sa);
  ASSERT_TRUE(with_changes);
  std::vector<Bytes> bad;
  for (size_t n = 0; n < with_changes->size(); n += 7) bad.emplace_back(with_changes->begin(), with_changes->begin() + n);
  Bytes flipped = *with_changes;
  flipped[flipped.size() - 5] ^= 0xff;  // inside a change: checksum mismatch
  bad.push_back(flipped);
  std::mt19937 rng(3);
  for (int i = 0; i < 100; ++i) {
    Bytes r(rng() % 100);
    for (auto& x : r) x = uint8_t(rng());
    if (!r.empty()) r[0] = 0x42;
    bad.push_back(r);
  }
  Bytes huge{0x42};
  write_uleb(huge, uint64_t(1) << 40);  // claims a trillion heads
  bad.push_back(huge);
  auto view = to_json(b);
  auto heads = b.heads();
  for (const auto& m : bad) {
    SyncState copy = sb;
    auto st = receive_sync_message(b, copy, m);
    if (st.ok()) continue;  // a prefix can be a valid, empty message
    EXPECT_EQ(to_json(b), view);
    EXPECT_EQ(b.heads(), heads);
    EXPECT_EQ(copy.shared_heads, sb.shared_heads);
  }
  EXPECT_TRUE(receive_sync_message(b, sb, *with_changes).ok());
}

}  // namespace
}  // namespace kivo::doc
