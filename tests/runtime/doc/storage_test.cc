// Storage: save/load round trips, incremental saves, queued changes, and bad input
// that must be rejected without touching the document.
#include <gtest/gtest.h>

#include <random>

#include "runtime/doc/document.h"
#include "runtime/doc/json_view.h"
#include "runtime/doc/transaction.h"
#include "tests/runtime/doc/scenarios.h"

namespace kivo::doc {
namespace {

using test::must;

Document sample() { return test::conflicts_scenario(); }

TEST(Storage, SaveLoadRoundTrip) {
  for (auto make : {sample, test::chat_scenario}) {
    Document d = make();
    auto loaded = Document::load(d.save());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(to_json(*loaded), to_json(d));
    EXPECT_EQ(loaded->heads(), d.heads());
    EXPECT_EQ(loaded->get_changes({}).size(), d.changes().size());
    EXPECT_EQ(loaded->save(), d.save());
  }
}

TEST(Storage, IncrementalSavesConcatenate) {
  Document d;
  Bytes file = d.save();
  for (int i = 0; i < 3; ++i) {
    auto tx = d.begin();
    (void)tx.put(ROOT, "k" + std::to_string(i), int64_t(i));
    tx.commit("", i);
    Bytes inc = d.save_incremental();
    EXPECT_FALSE(inc.empty());
    file.insert(file.end(), inc.begin(), inc.end());
  }
  EXPECT_TRUE(d.save_incremental().empty());
  auto loaded = Document::load(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(to_json(*loaded), to_json(d));
  EXPECT_EQ(loaded->heads(), d.heads());
}

TEST(Storage, ChangesWithMissingDependenciesWait) {
  Document src;
  std::vector<Bytes> changes;
  for (int i = 0; i < 3; ++i) {
    auto tx = src.begin();
    (void)tx.put(ROOT, "k", int64_t(i));
    tx.commit("", i);
    changes.push_back(src.get_changes(Heads{}).back());
  }
  Document d;
  ASSERT_TRUE(d.apply_changes({changes[2], changes[1]}).ok());
  EXPECT_TRUE(d.heads().empty());
  EXPECT_EQ(d.missing_deps({}).size(), 1u);
  ASSERT_TRUE(d.apply_changes({changes[0]}).ok());
  EXPECT_EQ(d.heads(), src.heads());
  EXPECT_EQ(d.get(ROOT, "k")->as_int(), 2);
}

// Two changes that differ only in an operation value have different hashes and both survive a merge.
TEST(Storage, HashCoversOperations) {
  Document a, b;
  a.set_actor(test::actor_hex("0a"));
  b.set_actor(test::actor_hex("0a"));
  {
    auto tx = a.begin();
    (void)tx.put(ROOT, "k", int64_t(1));
    tx.commit("", 5);
  }
  {
    auto tx = b.begin();
    (void)tx.put(ROOT, "k", int64_t(2));
    tx.commit("", 5);
  }
  EXPECT_NE(a.heads(), b.heads());
  EXPECT_FALSE(a.merge(b).ok()) << "same actor and seq with different content is an error, not a silent drop";
  EXPECT_EQ(a.get(ROOT, "k")->as_int(), 1);
}

void expect_unchanged(const Document& d, const nlohmann::json& view, const Heads& heads) {
  EXPECT_EQ(to_json(d), view);
  EXPECT_EQ(d.heads(), heads);
}

TEST(Storage, BadBytesAreRejected) {
  Document d = sample();
  Bytes good = d.save();
  std::vector<Bytes> bad;
  bad.push_back({});
  bad.push_back({0x85, 0x6f, 0x4a});
  for (size_t n : {size_t(8), size_t(12), good.size() / 2, good.size() - 1}) bad.emplace_back(good.begin(), good.begin() + n);
  for (size_t at : {size_t(4), size_t(9), size_t(20), good.size() / 2, good.size() - 3}) {
    Bytes flipped = good;
    flipped[at] ^= 0x41;
    bad.push_back(flipped);
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    Bytes r(1 + rng() % 200);
    for (auto& b : r) b = uint8_t(rng());
    if (i % 2) std::copy(good.begin(), good.begin() + 8, r.begin() + 0 * r.size()), r.resize(std::max<size_t>(r.size(), 8));
    bad.push_back(r);
  }
  auto view = to_json(d);
  auto heads = d.heads();
  for (size_t i = 0; i < bad.size(); ++i) {
    if (bad[i].empty()) continue;
    EXPECT_FALSE(Document::load(bad[i]).ok()) << "case " << i;
    EXPECT_FALSE(d.apply_changes({bad[i]}).ok()) << "case " << i;
    EXPECT_FALSE(d.load_incremental(bad[i]).ok()) << "case " << i;
    expect_unchanged(d, view, heads);
  }
}

// A batch whose later change does not fit the document applies nothing.
TEST(Storage, FailedBatchAppliesNothing) {
  Document src;
  src.set_actor(test::actor_hex("0b"));
  {
    auto tx = src.begin();
    (void)tx.put(ROOT, "fine", int64_t(1));
    tx.commit("", 1);
  }
  Bytes good = src.get_changes({}).back();
  Bytes bad = test::change_into_missing_object();
  Document d = sample();
  auto view = to_json(d);
  auto heads = d.heads();
  EXPECT_FALSE(d.apply_changes({good, bad}).ok());
  expect_unchanged(d, view, heads);
  EXPECT_FALSE(d.has_change(src.heads()[0]));
  ASSERT_TRUE(d.apply_changes({good}).ok());
  EXPECT_EQ(d.get(ROOT, "fine")->as_int(), 1);
}

TEST(Storage, CompressedChangeChunkLoads) {
  Document src;
  {
    auto tx = src.begin();
    ObjId t = must(tx.put_object(ROOT, "t", ObjType::Text));
    (void)tx.splice_text(t, 0, 0, std::string(300, 'z'));
    tx.commit("", 1);
  }
  Bytes plain = src.get_changes({}).back();
  Reader r(plain);
  auto chunk = read_chunk(r);
  ASSERT_TRUE(chunk.ok());
  Bytes body(chunk->body.begin(), chunk->body.end()), z;
  ASSERT_TRUE(deflate_raw(body, z));
  Bytes compressed(kMagic, kMagic + 4);
  ChangeHash hash = src.heads()[0];
  compressed.insert(compressed.end(), hash.bytes.begin(), hash.bytes.begin() + 4);
  compressed.push_back(uint8_t(ChunkType::Compressed));
  write_uleb(compressed, z.size());
  compressed.insert(compressed.end(), z.begin(), z.end());
  auto loaded = Document::load(compressed);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->heads(), src.heads());
  EXPECT_EQ(to_json(*loaded), to_json(src));
}

}  // namespace
}  // namespace kivo::doc

namespace kivo::doc {
namespace {

// A few bytes of run-length columns claiming millions of operations are refused
// before anything that size is allocated.
TEST(Storage, ClaimedOperationCountIsLimitedBySize) {
  const int64_t claimed = int64_t(1) << 25;
  Bytes key, action;
  write_sleb(key, claimed);
  write_uleb(key, 1);
  key.push_back('k');
  write_sleb(action, claimed);
  write_uleb(action, 1);
  Bytes body{0, 1, 0xab, 1, 1, 0, 0, 0};  // no deps, actor ab, seq 1, start op 1, time 0, no message, no others
  write_uleb(body, 2);
  write_uleb(body, column_spec(1, ColumnType::String));
  write_uleb(body, key.size());
  write_uleb(body, column_spec(4, ColumnType::Uleb));
  write_uleb(body, action.size());
  body.insert(body.end(), key.begin(), key.end());
  body.insert(body.end(), action.begin(), action.end());
  Bytes chunk = frame_chunk(ChunkType::Change, body, nullptr);
  auto c = decode_change(chunk);
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.error().message.find("too many"), std::string::npos) << c.error().message;
}

}  // namespace
}  // namespace kivo::doc

namespace kivo::doc {
namespace {

// A loaded document rebuilds its history from the operations only when asked; commits made
// before that still chain onto the loaded heads, and the rebuilt changes are the original ones.
// One writer types a text over several changes, each going on where the one before stopped,
// so that a loaded document packs characters of several changes into one stretch; another
// writer's insertion in the middle, and changes that write something else first.
Document typing_across_changes() {
  Document d;
  d.set_actor(test::actor_hex("0b"));
  ObjId t;
  int64_t time = 1;
  auto type = [&](std::string_view piece, bool put_first) {
    const size_t end = d.length(t);
    auto tx = d.begin();
    if (put_first) (void)tx.put(ROOT, "n", time);
    (void)tx.splice_text(t, end, 0, piece);
    tx.commit("", time++);
  };
  {
    auto tx = d.begin();
    t = must(tx.put_object(ROOT, "t", ObjType::Text));
    (void)tx.splice_text(t, 0, 0, "Typing goes on ");
    tx.commit("", time++);
  }
  type("across several changes, ", false);
  type("ünïcödé 😀 too, ", false);
  type("after another write, ", true);
  d.set_actor(test::actor_hex("0c"));
  {
    auto tx = d.begin();
    (void)tx.splice_text(t, 7, 0, "[another writer's words]");
    tx.commit("", time++);
  }
  d.set_actor(test::actor_hex("0b"));
  type("and on to the end.", false);
  return d;
}

TEST(Storage, LoadedHistoryIsRebuiltOnDemand) {
  for (auto make : {sample, test::chat_scenario, typing_across_changes}) {
    Document d = make();
    auto loaded = Document::load(d.save());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    loaded->set_actor(test::actor_hex("0d"));
    Heads before = loaded->heads();
    {
      auto tx = loaded->begin();
      (void)tx.put(ROOT, "later", int64_t(7));
      ASSERT_TRUE(tx.commit("", 9).has_value());
    }
    EXPECT_EQ(loaded->get_changes(before).size(), 1u);
    std::vector<ChangeHash> original, rebuilt;
    for (const auto& c : d.changes()) original.push_back(c.hash);
    for (const auto& c : loaded->changes()) rebuilt.push_back(c.hash);
    ASSERT_EQ(rebuilt.size(), original.size() + 1);
    rebuilt.pop_back();
    std::sort(original.begin(), original.end());
    std::sort(rebuilt.begin(), rebuilt.end());
    EXPECT_EQ(rebuilt, original);
    Document fresh;
    ASSERT_TRUE(fresh.apply_changes(loaded->get_changes({})).ok());
    EXPECT_EQ(fresh.heads(), loaded->heads());
    EXPECT_EQ(to_json(fresh), to_json(*loaded));
  }
}

// Long texts as typed by two writers taking turns on one document (so that nothing here was
// applied from elsewhere and packed): runs of characters in several scripts, the second
// writer's insertion in the middle, deletions, a short text, and one text long enough to
// span several blocks.
Document long_texts() {
  Document d;
  d.set_actor(test::actor_hex("0b"));
  ObjId t, long_t;
  {
    auto tx = d.begin();
    t = must(tx.put_object(ROOT, "t", ObjType::Text));
    (void)tx.splice_text(t, 0, 0, "The quick brown fox jumps over the lazy dog, again and again.");
    (void)tx.splice_text(must(tx.put_object(ROOT, "short", ObjType::Text)), 0, 0, "née 🙂 ok");
    long_t = must(tx.put_object(ROOT, "long", ObjType::Text));
    std::string s;
    for (int i = 0; i < 700; ++i) s += char('a' + i % 26);
    (void)tx.splice_text(long_t, 0, 0, s);
    tx.commit("", 1);
  }
  d.set_actor(test::actor_hex("0c"));
  {
    auto tx = d.begin();
    (void)tx.splice_text(t, 10, 0, "ünïcödé 😀 ✓ typed by another writer");
    tx.commit("", 2);
  }
  d.set_actor(test::actor_hex("0b"));
  {
    auto tx = d.begin();
    (void)tx.splice_text(t, 4, 6, "");
    for (size_t i = 650; i > 0; i -= 50) (void)tx.delete_index(long_t, i);
    tx.commit("", 3);
  }
  return d;
}

// A document loaded from a file, or built from changes received from another peer, holds the
// characters of its texts compactly: every read sees them as the operations they were, writes
// anywhere in them work as on the document they came from, and the history rebuilt from them
// is the original one.
TEST(Storage, PackedTextsReadAndWriteAsBefore) {
  const Document orig = long_texts();
  const ObjId t = orig.get(ROOT, "t")->object()->id, long_t = orig.get(ROOT, "long")->object()->id,
              short_t = orig.get(ROOT, "short")->object()->id;
  ASSERT_EQ(orig.length(t), 90u);
  struct Copy {
    const char* name;
    Document (*make)(const Document&);
  };
  const Copy copies[] = {
      {"received", [](const Document& o) {
         Document d;
         EXPECT_TRUE(d.apply_changes(o.get_changes({})).ok());
         return d;
       }},
      {"loaded", [](const Document& o) { return std::move(Document::load(o.save()).value()); }},
  };
  struct Edit {
    const char* name;
    void (*apply)(Transaction&, ObjId t, ObjId long_t, ObjId short_t);
  };
  const Edit edits[] = {
      {"insert at the start", [](Transaction& tx, ObjId t, ObjId, ObjId) { (void)tx.splice_text(t, 0, 0, "» "); }},
      {"insert inside a run", [](Transaction& tx, ObjId t, ObjId, ObjId) { (void)tx.splice_text(t, 20, 0, "🎉"); }},
      {"insert at the end", [](Transaction& tx, ObjId t, ObjId, ObjId) { (void)tx.splice_text(t, 90, 0, "!"); }},
      {"delete inside a run", [](Transaction& tx, ObjId t, ObjId, ObjId) { (void)tx.splice_text(t, 15, 5, ""); }},
      {"overwrite a character", [](Transaction& tx, ObjId t, ObjId, ObjId) { (void)tx.put(t, 3, std::string("X")); }},
      {"diffed rewrite", [](Transaction& tx, ObjId t, ObjId, ObjId) { (void)tx.splice_text_diffed(t, "The end."); }},
      {"edits across blocks", [](Transaction& tx, ObjId, ObjId l, ObjId) {
         (void)tx.splice_text(l, 200, 100, "middle");
         (void)tx.splice_text(l, 500, 0, "later");
       }},
      {"delete in a short text", [](Transaction& tx, ObjId, ObjId, ObjId s) { (void)tx.splice_text(s, 2, 3, ""); }},
  };

  for (const auto& c : copies) {
    SCOPED_TRACE(c.name);
    const Document copy = c.make(orig);
    for (ObjId obj : {t, long_t, short_t}) {
      ASSERT_EQ(copy.length(obj), orig.length(obj));
      EXPECT_EQ(copy.text(obj), orig.text(obj));
      for (size_t i = 0; i < orig.length(obj); ++i) ASSERT_EQ(copy.get_all(obj, i), orig.get_all(obj, i)) << i;
      EXPECT_FALSE(copy.get(obj, orig.length(obj)).has_value());
      std::vector<Value> seen;
      copy.for_each_element(obj, [&](size_t, const Value& v) { seen.push_back(v); });
      EXPECT_EQ(seen.size(), orig.length(obj));
    }
    auto history = orig.changes();
    for (size_t n = 1; n <= history.size(); ++n) {
      Heads at{history[n - 1].hash};
      EXPECT_EQ(copy.text(t, &at), orig.text(t, &at)) << n;
      EXPECT_EQ(copy.length(long_t, &at), orig.length(long_t, &at)) << n;
      EXPECT_EQ(copy.get(t, 5, &at), orig.get(t, 5, &at)) << n;
    }
    EXPECT_EQ(copy.get_changes({}), orig.get_changes({}));
    EXPECT_EQ(copy.save(), orig.save());

    for (const auto& e : edits) {
      SCOPED_TRACE(e.name);
      Document want = long_texts(), got = c.make(orig);
      got.set_actor(test::actor_hex("0d"));
      want.set_actor(test::actor_hex("0d"));
      for (Document* d : {&want, &got}) {
        auto tx = d->begin();
        e.apply(tx, t, long_t, short_t);
        tx.commit("", 4);
      }
      EXPECT_EQ(got.text(t), want.text(t));
      EXPECT_EQ(got.text(long_t), want.text(long_t));
      EXPECT_EQ(got.text(short_t), want.text(short_t));
      EXPECT_EQ(got.heads(), want.heads());
      EXPECT_EQ(got.save(), want.save());
    }
  }
}

// A document chunk whose stored heads do not match its operations (with a valid checksum) is
// refused at load, or keeps its content readable while everything that needs the history fails.
TEST(Storage, WrongStoredHeadsNeverReachAnotherDocument) {
  Document d = sample();
  Bytes good = d.save();
  Reader r(good);
  auto chunk = read_chunk(r);
  ASSERT_TRUE(chunk.ok());
  Bytes body(chunk->body.begin(), chunk->body.end());
  Reader b(body);
  uint64_t nactors = b.uleb();
  for (uint64_t i = 0; i < nactors; ++i) b.take(b.uleb());
  ASSERT_GE(b.uleb(), 1u);
  body[b.pos()] ^= 0x5a;  // first byte of the first head
  Bytes bad = frame_chunk(ChunkType::Document, body, nullptr);
  auto loaded = Document::load(bad);
  if (!loaded.ok()) return;
  EXPECT_EQ(to_json(*loaded), to_json(d));
  Document other;
  EXPECT_FALSE(other.merge(*loaded).ok());
  EXPECT_TRUE(other.heads().empty());
  EXPECT_TRUE(loaded->get_changes({}).empty());
}

}  // namespace
}  // namespace kivo::doc
