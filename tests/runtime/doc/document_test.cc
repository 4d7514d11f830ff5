// Document model: reads and writes through transactions, merging of concurrent edits,
// and reads at earlier heads.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/doc/document.h"
#include "runtime/doc/json_view.h"
#include "runtime/doc/transaction.h"
#include "tests/runtime/doc/scenarios.h"

namespace kivo::doc {
namespace {

using test::actor_hex;
using test::must;

// Follows a key to the object stored there without checking, so use it only for keys known to hold
// an object.
ObjId obj_at(const Document& d, ObjId parent, std::string_view key) { return d.get(parent, key)->object()->id; }

TEST(Document, MapWritesAndReads) {
  Document d;
  auto tx = d.begin();
  ASSERT_TRUE(tx.put(ROOT, "b", int64_t(-5)).ok());
  ASSERT_TRUE(tx.put(ROOT, "a", std::string("x")).ok());
  ASSERT_TRUE(tx.put(ROOT, "c", 1.5).ok());
  ObjId m = must(tx.put_object(ROOT, "m", ObjType::Map));
  ASSERT_TRUE(tx.put(m, "inner", true).ok());
  ASSERT_TRUE(tx.delete_key(ROOT, "c").ok());
  // Six operations come from three puts, the map, its inner key and the delete of c. Deleting
  // never-set adds none.
  ASSERT_TRUE(tx.delete_key(ROOT, "never-set").ok());
  EXPECT_EQ(tx.pending_ops(), 6u) << "deleting an unset key makes no operation";
  ASSERT_TRUE(tx.commit("first", 1).has_value());
  // Keys come back sorted, a before b, not in the order they were written.
  EXPECT_EQ(d.keys(ROOT), (std::vector<std::string>{"a", "b", "m"}));
  EXPECT_EQ(*d.get(ROOT, "b")->as_int(), -5);
  EXPECT_EQ(*d.get(ROOT, "a")->as_string(), "x");
  EXPECT_FALSE(d.get(ROOT, "c").has_value());
  EXPECT_EQ(d.get(ROOT, "m")->object()->type, ObjType::Map);
  EXPECT_EQ(d.length(ROOT), 3u);
  EXPECT_EQ(d.get(m, "inner")->v, Value{ScalarValue{true}}.v);
}

// Each rejected write returns an error and adds nothing. The two pending operations are the list
// and the key n.
TEST(Document, WriteErrorsLeaveNoOperation) {
  Document d;
  auto tx = d.begin();
  ObjId l = must(tx.put_object(ROOT, "l", ObjType::List));
  // An index may equal the length, which appends, so an empty list accepts only index 0.
  EXPECT_FALSE(tx.insert(l, 1, int64_t(1)).ok()) << "index past the end";
  EXPECT_FALSE(tx.delete_index(l, 0).ok());
  EXPECT_FALSE(tx.put(l, "key", int64_t(1)).ok()) << "map write on a list";
  EXPECT_FALSE(tx.insert(ROOT, 0, int64_t(1)).ok()) << "list write on a map";
  EXPECT_FALSE(tx.put(ObjId{999, 0}, "k", Null{}).ok()) << "unknown object";
  ASSERT_TRUE(tx.put(ROOT, "n", int64_t(1)).ok());
  EXPECT_FALSE(tx.increment(ROOT, "n", 1).ok()) << "not a counter";
  EXPECT_EQ(tx.pending_ops(), 2u);
}

// A transaction without operations commits nothing: no hash comes back, and the document keeps no
// heads or changes.
TEST(Document, EmptyTransactionMakesNoChange) {
  Document d;
  EXPECT_FALSE(d.begin().commit("nothing").has_value());
  EXPECT_TRUE(d.heads().empty());
  EXPECT_TRUE(d.changes().empty());
}

TEST(Document, RollbackRevertsEverything) {
  Document d;
  {
    auto tx = d.begin();
    ObjId t = must(tx.put_object(ROOT, "t", ObjType::Text));
    (void)tx.splice_text(t, 0, 0, "keep");
    tx.commit("", 1);
  }
  ObjId t = obj_at(d, ROOT, "t");
  Bytes before = d.save();
  {
    auto tx = d.begin();
    (void)tx.splice_text(t, 1, 2, "XYZ");
    (void)tx.put(ROOT, "x", int64_t(1));
    ObjId l = must(tx.put_object(ROOT, "l", ObjType::List));
    (void)tx.insert(l, 0, int64_t(3));
    // Uncommitted writes are already visible when reading the document.
    EXPECT_EQ(d.text(t), "kXYZp");
    tx.rollback();
  }
  EXPECT_EQ(d.text(t), "keep");
  EXPECT_EQ(d.keys(ROOT), std::vector<std::string>{"t"});
  // Even the saved bytes are unchanged after the rollback.
  EXPECT_EQ(d.save(), before);
  {
    auto tx = d.begin();  // destroyed without commit: rolled back
    (void)tx.put(ROOT, "gone", int64_t(1));
  }
  EXPECT_FALSE(d.get(ROOT, "gone"));
  auto tx = d.begin();
  (void)tx.splice_text(t, 4, 0, "!");
  ASSERT_TRUE(tx.commit("", 2).has_value());
  EXPECT_EQ(d.text(t), "keep!");
  // The first change used operations 1 to 5: the text object plus one per character of keep. The
  // rolled-back counters are handed out again, so this change starts at 6.
  EXPECT_EQ(d.changes().back().start_op, 6u) << "operation counters reused after rollback";
}

TEST(Document, ListsByIndex) {
  Document d;
  auto tx = d.begin();
  ObjId l = must(tx.put_object(ROOT, "l", ObjType::List));
  // Trace: [0,1,2,3,4]; deleting index 1 gives [0,2,3,4]; inserting -1 at the front gives
  // [-1,0,2,3,4]; overwriting index 2 gives [-1,0,20,3,4]; the map is then appended at index 5.
  for (int i = 0; i < 5; ++i) (void)tx.insert(l, size_t(i), int64_t(i));
  (void)tx.delete_index(l, 1);
  (void)tx.insert(l, 0, int64_t(-1));
  (void)tx.put(l, 2, int64_t(20));
  ObjId m = must(tx.insert_object(l, 5, ObjType::Map));
  (void)tx.put(m, "k", std::string("v"));
  tx.commit("", 1);
  EXPECT_EQ(to_json(d)["l"], nlohmann::json::parse(R"([-1,0,20,3,4,{"k":"v"}])"));
  EXPECT_EQ(d.length(l), 6u);
  EXPECT_EQ(*d.get(l, size_t(3))->as_int(), 3);
  // Index 6 is past the end of six elements, so there is no value.
  EXPECT_FALSE(d.get(l, size_t(6)));
}

// Long lists: appending and reading by index stay usable (blocks of elements, not a scan).
TEST(Document, LongListAppendAndRead) {
  Document d;
  ObjId l;
  {
    auto tx = d.begin();
    l = must(tx.put_object(ROOT, "l", ObjType::List));
    tx.commit("", 1);
  }
  for (int c = 0; c < 20; ++c) {
    auto tx = d.begin();
    // Each insert appends at the current length, read from the document while the transaction is
    // open.
    for (int i = 0; i < 1000; ++i) (void)tx.insert(l, d.length(l), int64_t(c * 1000 + i));
    // Odd rounds delete one element, ten in all: 20000 - 10 = 19990.
    if (c % 2) (void)tx.delete_index(l, size_t(c * 500));
    tx.commit("", 1);
  }
  EXPECT_EQ(d.length(l), 19990u);
  auto loaded = Document::load(d.save());
  ASSERT_TRUE(loaded.ok());
  // The first, a middle and the last index must read the same before and after a save and load.
  for (size_t i : {size_t(0), size_t(777), size_t(19989)}) EXPECT_EQ(d.get(l, i)->as_int(), loaded->get(l, i)->as_int());
  EXPECT_EQ(to_json(*loaded), to_json(d));
}

TEST(Document, TextCountsUnicodeScalars) {
  Document d;
  auto tx = d.begin();
  ObjId t = must(tx.put_object(ROOT, "t", ObjType::Text));
  (void)tx.splice_text(t, 0, 0, "a😀é");
  // Length counts scalars, so the emoji and é count one each whatever their UTF-8 byte length.
  EXPECT_EQ(d.length(t), 3u);
  (void)tx.splice_text(t, 1, 1, "🎉🎉");
  EXPECT_EQ(d.text(t), "a🎉🎉é");
  // Position 9 is past the four scalars, so the splice fails.
  EXPECT_FALSE(tx.splice_text(t, 9, 0, "x").ok());
  EXPECT_EQ(*d.get(t, size_t(1))->as_string(), "🎉");
  tx.commit("", 1);
}

// Only the differing middle becomes operations, one per scalar. Inserting "brave " costs 6 and
// dropping " world" costs 6. é to á is one delete plus one insert, so 2.
TEST(Document, SpliceTextDiffedKeepsPrefixAndSuffix) {
  struct Case {
    std::string from, to;
    size_t ops;
  } cases[] = {
      {"hello world", "hello brave world", 6}, {"hello world", "hello", 6}, {"abc", "abc", 0},
      {"", "new", 3}, {"héllo😀", "hállo😀", 2}, {"aaa", "aa", 1},
  };
  for (const auto& c : cases) {
    Document d;
    ObjId t;
    {
      auto tx = d.begin();
      t = must(tx.put_object(ROOT, "t", ObjType::Text));
      (void)tx.splice_text(t, 0, 0, c.from);
      tx.commit("", 1);
    }
    auto tx = d.begin();
    ASSERT_TRUE(tx.splice_text_diffed(t, c.to).ok());
    EXPECT_EQ(tx.pending_ops(), c.ops) << c.from << " -> " << c.to;
    EXPECT_EQ(d.text(t), c.to);
    tx.commit("", 2);
  }
}

// Two documents with different actors. sync merges each into the other, so both end up holding
// every change.
struct Peers {
  Document a, b;
  Peers() {
    a.set_actor(actor_hex("01"));
    b.set_actor(actor_hex("02"));
  }
  void sync() {
    ASSERT_TRUE(a.merge(b).ok());
    ASSERT_TRUE(b.merge(a).ok());
  }
};

TEST(Document, ConcurrentPutsKeepBothAndAgreeOnWinner) {
  Peers p;
  {
    auto tx = p.a.begin();
    (void)tx.put(ROOT, "k", std::string("from a"));
    tx.commit("", 1);
  }
  {
    auto tx = p.b.begin();
    (void)tx.put(ROOT, "k", std::string("from b"));
    tx.commit("", 1);
  }
  p.sync();
  EXPECT_EQ(*p.a.get(ROOT, "k")->as_string(), "from b") << "same counter: greater actor wins";
  EXPECT_EQ(*p.b.get(ROOT, "k")->as_string(), "from b");
  // get_all keeps both concurrent values, with the losing one from a first.
  auto all = p.a.get_all(ROOT, "k");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(*all[0].as_string(), "from a");
  auto tx = p.a.begin();
  (void)tx.put(ROOT, "k", std::string("resolved"));
  tx.commit("", 2);
  // A write made after seeing both values replaces them, leaving one.
  EXPECT_EQ(p.a.get_all(ROOT, "k").size(), 1u);
}

TEST(Document, ConcurrentInsertsCountersAndDeletesMerge) {
  Peers p;
  ObjId l, t;
  {
    auto tx = p.a.begin();
    l = must(tx.put_object(ROOT, "l", ObjType::List));
    (void)tx.insert(l, 0, int64_t(0));
    t = must(tx.put_object(ROOT, "t", ObjType::Text));
    (void)tx.splice_text(t, 0, 0, "ab");
    (void)tx.put(ROOT, "c", Counter{0});
    tx.commit("", 1);
  }
  // b starts from a's state, so the edits that follow are concurrent on shared objects.
  ASSERT_TRUE(p.b.merge(p.a).ok());
  for (auto* d : {&p.a, &p.b}) {
    auto tx = d->begin();
    bool is_a = d == &p.a;
    (void)tx.insert(l, 1, int64_t(is_a ? 1 : 2));
    (void)tx.splice_text(t, 1, 0, is_a ? "😀" : "é");
    (void)tx.increment(ROOT, "c", is_a ? 5 : 7);
    if (!is_a) (void)tx.delete_index(l, 0);
    tx.commit("", 2);
  }
  p.sync();
  EXPECT_EQ(to_json(p.a), to_json(p.b));
  EXPECT_EQ(p.a.heads(), p.b.heads());
  // Concurrent increments add up: 5 + 7 = 12.
  EXPECT_EQ(p.a.get(ROOT, "c")->as_int(), 12);
  // One element plus two concurrent inserts minus one delete: 1 + 2 - 1 = 2.
  EXPECT_EQ(p.a.length(l), 2u);
  std::string text = p.a.text(t);
  // Concurrent inserts at the same position may land in either order, but both peers agree on it.
  EXPECT_TRUE(text == "aé😀b" || text == "a😀éb") << text;
  EXPECT_EQ(p.a.length(t), 4u);
}

// A reader keeps what it read below an object while that object's revision stays the same, so
// every write anywhere below must change it, and nothing outside must.
TEST(Document, RevisionsChangeAlongThePathOfAWrite) {
  Peers p;
  ObjId list, first, second, first_text;
  {
    auto tx = p.a.begin();
    ObjId channels = must(tx.put_object(ROOT, "messages", ObjType::Map));
    list = must(tx.put_object(channels, "general", ObjType::List));
    first = must(tx.insert_object(list, 0, ObjType::Map));
    first_text = must(tx.put_object(first, "text", ObjType::Text));
    (void)tx.splice_text(first_text, 0, 0, "hello");
    second = must(tx.insert_object(list, 1, ObjType::Map));
    (void)tx.put(ROOT, "other", int64_t(1));
    tx.commit("", 1);
  }
  ASSERT_TRUE(p.b.merge(p.a).ok());
  // Returns revisions in this order: root, list, first message, its text, second message.
  auto revisions = [&](const Document& d) {
    return std::vector<uint64_t>{d.revision(ROOT), d.revision(list), d.revision(first), d.revision(first_text),
                                 d.revision(second)};
  };
  auto before = revisions(p.a);
  EXPECT_EQ(revisions(p.a), before) << "reading changes nothing";
  // An unknown object reports revision 0.
  EXPECT_EQ(p.a.revision(ObjId{999, 0}), 0u);

  auto changed = [&](const std::vector<uint64_t>& now) {
    std::vector<bool> out;
    for (size_t i = 0; i < now.size(); ++i) out.push_back(now[i] != before[i]);
    return out;
  };
  // A text edit changes the text and every object above it up to the root, but not the sibling
  // message.
  const std::vector<bool> text_path{true, true, true, true, false};
  {
    auto tx = p.b.begin();  // a remote edit of the first message's text
    (void)tx.splice_text(first_text, 5, 0, "!");
    tx.commit("", 2);
  }
  p.sync();
  EXPECT_EQ(changed(revisions(p.a)), text_path);
  // Lists the objects changed since the list's earlier revision. The text's path appears; the
  // untouched second message does not.
  auto since = p.a.changed_since(before[1]);
  ASSERT_TRUE(since.has_value());
  for (ObjId o : {first_text, first, list}) EXPECT_NE(std::find(since->begin(), since->end(), o), since->end());
  EXPECT_EQ(std::find(since->begin(), since->end(), second), since->end());

  before = revisions(p.a);
  {
    auto tx = p.a.begin();  // a local write that is rolled back still counts as a change
    (void)tx.put(second, "pinned", true);
    tx.rollback();
  }
  // Writing into the second message changes it, the list and the root, but not the first message
  // or its text.
  EXPECT_EQ(changed(revisions(p.a)), (std::vector<bool>{true, true, false, false, true}));

  auto loaded = Document::load(p.a.save());
  ASSERT_TRUE(loaded.ok());
  for (ObjId o : {ROOT, list, first, first_text, second})
    EXPECT_NE(loaded.value().revision(o), p.a.revision(o)) << "another document never shares a revision";
  EXPECT_FALSE(loaded.value().changed_since(before[1]).has_value()) << "a revision from before it was loaded";

  // Once more was written than the log keeps, a reader is told to check one by one.
  const uint64_t seen = p.a.revision(list);
  // With nothing written since, the answer is an empty list rather than no answer.
  EXPECT_TRUE(p.a.changed_since(seen).value().empty());
  for (int i = 0; i < 3000; ++i) {
    auto tx = p.a.begin();
    (void)tx.insert_object(list, 2, ObjType::Map);
    tx.commit("", 3 + i);
    (void)p.a.revision(list);
  }
  // After 3000 commits the log no longer reaches back to seen, so no list comes back.
  EXPECT_FALSE(p.a.changed_since(seen).has_value());
}

// Objects made by writes that are undone (a rolled back transaction, a batch of changes that
// fails partway) disappear, and every other object stays reachable by its id, however many
// objects the document holds.
TEST(Document, UndoneObjectsLeaveTheOthersReachable) {
  Document d;
  std::vector<ObjId> kept;
  {
    auto tx = d.begin();
    for (int i = 0; i < 300; ++i) kept.push_back(must(tx.put_object(ROOT, "m" + std::to_string(i), ObjType::Map)));
    tx.commit("", 1);
  }
  // Every kept object must keep its type and a nonzero revision, and every undone id must have no
  // type. The first 300 maps hold at most one key, so nothing undone is left inside them.
  auto check = [&](const std::vector<ObjId>& gone) {
    for (size_t i = 0; i < kept.size(); ++i) {
      ASSERT_EQ(d.object_type(kept[i]), ObjType::Map) << i;
      ASSERT_NE(d.revision(kept[i]), 0u) << i;
    }
    for (size_t i = 0; i < gone.size(); ++i) ASSERT_FALSE(d.object_type(gone[i]).has_value()) << i;
    for (size_t i = 0; i < 300; ++i) ASSERT_LE(d.length(kept[i]), 1u) << i;
  };
  std::vector<ObjId> undone;
  {
    auto tx = d.begin();
    // Creates 200 lists inside the first 200 kept maps, then undoes them.
    for (int i = 0; i < 200; ++i) undone.push_back(must(tx.put_object(kept[size_t(i)], "n", ObjType::List)));
    tx.rollback();
  }
  check(undone);

  // Another writer's three changes, each making 50 objects; the last one arrives damaged.
  Document src = std::move(Document::load(d.save()).value());
  // A different actor makes src a separate writer whose changes d has not seen.
  src.set_actor(actor_hex("0e"));
  std::vector<Bytes> batch;
  for (int i = 0; i < 3; ++i) {
    auto tx = src.begin();
    for (int j = 0; j < 50; ++j) (void)tx.put_object(kept[size_t(i * 50 + j)], "x", ObjType::Text);
    tx.commit("", 2 + i);
    // After each commit the new change is the only head, so this fetches the bytes of the change
    // just made.
    batch.push_back(src.get_change(src.heads()[0]).value());
  }
  // Flips the lowest bit of the third change's last byte.
  batch.back().back() ^= 1;
  EXPECT_FALSE(d.apply_changes(batch).ok());
  check(undone);
  // The first two changes were valid, yet none of their objects remain, because the whole batch is
  // rejected together.
  for (size_t i = 0; i < 150; ++i) ASSERT_FALSE(d.get(kept[i], "x").has_value()) << i;

  {
    auto tx = d.begin();  // the slots of undone objects are used again
    for (int i = 0; i < 200; ++i) kept.push_back(must(tx.put_object(kept[size_t(i)], "again", ObjType::Map)));
    tx.commit("", 9);
  }
  check({});  // (the new objects took the ids of the rolled back ones)
  // Without the damaged change the batch applies. Each change holds 50 objects, so the first 100
  // maps get their text object x.
  ASSERT_TRUE(d.apply_changes(std::vector<Bytes>(batch.begin(), batch.end() - 1)).ok());
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(d.get(kept[i], "x")->object()->type, ObjType::Text) << i;
}

TEST(Document, ReadsAtHeads) {
  Document d;
  ObjId t, l;
  {
    auto tx = d.begin();
    (void)tx.put(ROOT, "k", int64_t(1));
    t = must(tx.put_object(ROOT, "t", ObjType::Text));
    (void)tx.splice_text(t, 0, 0, "old");
    l = must(tx.put_object(ROOT, "l", ObjType::List));
    (void)tx.insert(l, 0, int64_t(1));
    tx.commit("", 1);
  }
  Heads h1 = d.heads();
  {
    auto tx = d.begin();
    (void)tx.put(ROOT, "k", int64_t(2));
    (void)tx.put(ROOT, "new", true);
    (void)tx.splice_text(t, 0, 3, "newer");
    (void)tx.delete_index(l, 0);
    tx.commit("", 2);
  }
  // Reads with h1 see only the state after the first change.
  EXPECT_EQ(d.get(ROOT, "k", &h1)->as_int(), 1);
  EXPECT_EQ(d.get(ROOT, "k")->as_int(), 2);
  EXPECT_EQ(d.keys(ROOT, &h1), (std::vector<std::string>{"k", "l", "t"}));
  EXPECT_EQ(d.text(t, &h1), "old");
  EXPECT_EQ(d.length(l, &h1), 1u);
  EXPECT_EQ(d.length(l), 0u);
  Heads none;
  // Empty heads read the document before any change, where k does not exist.
  EXPECT_FALSE(d.get(ROOT, "k", &none));
}

}  // namespace
}  // namespace kivo::doc
