// OpSet: the current state of a document as the set of all its operations, grouped
// per object in document order (maps by key, lists and text in element order). Objects live
// in an ObjectStore; the characters of a loaded text stay packed (PackedText) until a write.
// Internal to the library; the public face is Document.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/base/result.h"
#include "runtime/doc/change.h"
#include "runtime/doc/op_id.h"
#include "runtime/doc/value.h"

namespace kivo::doc::detail {

// Operation ids packed into 64 bits: the counter above, the actor index in the low bits.
inline constexpr unsigned kActorBits = 20;
inline constexpr uint32_t kMaxActors = uint32_t(1) << kActorBits;
inline uint64_t pack(const OpId& id) { return id.counter << kActorBits | id.actor; }
inline OpId unpack(uint64_t p) { return OpId{p >> kActorBits, uint32_t(p & (kMaxActors - 1))}; }

// One stored operation, 24 bytes: the whole document is held as these, so they stay small.
// Values of up to four bytes of text (a character of a text object) and a few constants are
// held inline; other values live in OpSet::values. Successors live in OpSet::succs.
struct Op {
  enum Flags : uint8_t { kInsert = 1, kHasSucc = 2 };
  enum Kind : uint8_t { kNull, kInlineStr, kTable, kFalse, kTrue };
  uint64_t pid = 0;   // packed id
  uint64_t pref = 0;  // lists/text: packed reference element (0: the head); maps: interned key
  uint32_t val = 0;   // inline bytes (kInlineStr) or index into OpSet::values (kTable)
  Action action = Action::Set;
  uint8_t flags = 0;
  Kind kind = kNull;
  uint8_t len = 0;  // kInlineStr: byte count

  OpId id() const { return unpack(pid); }
  OpId elem() const { return unpack(pref); }
  uint32_t key() const { return uint32_t(pref); }
  bool insert() const { return flags & kInsert; }
  bool has_succ() const { return flags & kHasSucc; }
  std::string_view inline_str() const { return {reinterpret_cast<const char*>(&val), len}; }
};
static_assert(sizeof(Op) == 24);

// Characters of a text held compactly: runs of characters that one actor typed one after
// another and nobody changed since. Character i of a run has id (counter + i, actor), follows
// character i - 1 (the first follows `pref`) and holds one Unicode scalar; `chars` holds the
// characters of all runs in UTF-8. Unpacked, character i is the op at offset i of its block.
struct CharRun {
  uint64_t pid = 0;    // packed id of the first character
  uint64_t pref = 0;   // packed element the first character follows (0: the head)
  uint32_t count = 0;  // characters
  uint32_t end = 0;    // end of its bytes in PackedText::chars
};
struct PackedText {
  std::vector<CharRun> runs;
  std::string chars;
  uint32_t count = 0;  // characters in all runs
};

// A run of consecutive list elements; an element (its insert op followed by the ops that
// update it) never spans two blocks. A block of a text may instead be packed (ops empty):
// writes expand the object first (OpSet::expand); reads take either form.
struct Block {
  std::vector<Op> ops;
  std::unique_ptr<PackedText> packed;
  uint64_t visible = 0;  // visible elements
  uint64_t width = 0;    // visible width: Unicode scalars for text, elements for lists
  size_t index = 0;      // position in Object::blocks
};

// Element (packed id of its insert op) -> the block holding it, as one flat array of slots
// probed linearly: long lists and texts look their elements up here.
class ElemIndex {
public:
  Block* find(uint64_t pid) const {
    for (size_t h = home(pid);; h = (h + 1) & m_mask) {
      const Slot& s = m_slots[h];
      if (s.pid == pid) return s.block;
      if (s.pid == 0) return nullptr;
    }
  }
  void set(uint64_t pid, Block* b);  // adds the element or moves it to another block
  void erase(uint64_t pid);

private:
  struct Slot {
    uint64_t pid = 0;  // 0: empty (no element has counter 0)
    Block* block = nullptr;
  };
  size_t home(uint64_t pid) const { return size_t((pid * 0x9e3779b97f4a7c15ull) >> m_shift); }
  void grow();
  std::vector<Slot> m_slots = std::vector<Slot>(16);
  size_t m_mask = 15;
  unsigned m_shift = 60;
  size_t m_count = 0;
};

struct Object {
  OpId id;  // the operation that made it (the root: 0)
  ObjType type = ObjType::Map;
  bool erased = false;  // undone; its slot stays empty
  std::vector<Op> map_ops;                      // maps: sorted by (key, id)
  std::vector<std::unique_ptr<Block>> blocks;   // lists/text: document order
  // element -> block, built on demand for long lists (indexed)
  std::unique_ptr<ElemIndex> elem_block;
  bool indexed = false;
  bool packed = false;  // some blocks are packed
  bool grown = false;   // text: characters were inserted since OpSet::pack_grown_texts
  uint64_t visible = 0, width = 0;
  OpId parent;            // the object holding this one (the root holds itself)
  uint64_t revision = 0;  // see OpSet::revision_stamp
};

// The objects of a document in creation order (the root first), with an index by id. Objects
// sit in chunks that never move, so an Object stays where it is while others are added.
class ObjectStore {
public:
  ObjectStore() = default;
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;
  size_t size() const { return m_size; }  // slots, erased ones included
  Object& operator[](size_t i) { return slot(i); }
  const Object& operator[](size_t i) const { return const_cast<ObjectStore*>(this)->slot(i); }
  Object* find(const OpId& id);
  Object* add(const OpId& id);  // nullptr when the id is taken
  void erase(const OpId& id);
  template <typename F>
  void for_each(F&& f) const {  // live objects, creation order
    for (size_t i = 0; i < m_size; ++i)
      if (!(*this)[i].erased) f((*this)[i]);
  }

private:
  struct Entry {
    uint64_t pid = 0;
    uint32_t index = kEmpty;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  // Chunks of 16, 32, ... 4096 objects, then of 4096 each.
  static constexpr size_t kFirst = 16, kLargest = 4096, kGrowing = 2 * kLargest - kFirst;
  Object& slot(size_t i);
  size_t home(uint64_t pid) const { return size_t((pid * 0x9e3779b97f4a7c15ull) >> m_shift); }
  void grow_index();
  std::vector<std::unique_ptr<Object[]>> m_chunks;
  size_t m_size = 0, m_capacity = 0;
  std::vector<Entry> m_index;  // open addressing, linear probing
  unsigned m_shift = 64;
  size_t m_count = 0;  // live objects
};

// Which operations a read sees: for each actor index, the highest counter included.
struct Clock {
  std::vector<uint64_t> max_op;
  bool covers(const OpId& id) const { return id.actor < max_op.size() && id.counter <= max_op[id.actor]; }
};

// An operation in document actor indices, as applied (and undone) by OpSet.
struct DocOp {
  OpId obj;
  OpId id;
  bool elem_key = false;
  uint32_t key = 0;
  OpId elem;
  bool insert = false;
  Action action = Action::Set;
  ScalarValue value;
  std::vector<OpId> pred;
};

// Buffers reused while packing the texts of a document.
struct PackScratch {
  std::vector<uint32_t> pack_len;  // packable characters from each op on
  std::vector<CharRun> runs;
  std::string chars;
};

// Position of an element: block index and offset of its insert op.
struct ElemPos {
  size_t block = 0;
  size_t offset = 0;
};

class OpSet {
public:
  OpSet();
  OpSet(const OpSet&) = delete;  // caches a pointer into objects
  OpSet& operator=(const OpSet&) = delete;

  std::vector<ActorId> actors;
  std::unordered_map<std::string, uint32_t> actor_index;
  std::vector<std::string> keys;
  std::unordered_map<std::string, uint32_t> key_index;
  ObjectStore objects;
  std::vector<ScalarValue> values;  // values too large to hold inline in an Op
  std::unordered_map<uint64_t, std::vector<uint64_t>> succs;  // packed id -> packed successors, Lamport order
  uint64_t max_op = 0;

  // A stored operation (id, reference element or key, value) for the operation set.
  // Values held inline are only read; a value that goes to the table is moved there.
  Op make_op(const OpId& id, uint64_t pref, Action action, bool insert, ScalarValue&& value);
  ScalarValue value(const Op& op) const;
  bool is_counter(const Op& op) const { return op.kind == Op::kTable && std::holds_alternative<Counter>(values[op.val]); }
  bool is_string(const Op& op) const;
  // The text of a string value (a view into the op or the value table).
  std::string_view str(const Op& op) const;
  std::vector<OpId> succ(const Op& op) const;
  bool has_succ(const Op& op, const OpId& s) const;

  uint32_t intern_actor(const ActorId& a);
  uint32_t intern_key(std::string_view k);
  std::optional<uint32_t> find_key(std::string_view k) const;
  bool less(const OpId& a, const OpId& b) const {
    if (a.counter != b.counter) return a.counter < b.counter;
    return actors[a.actor] < actors[b.actor];
  }
  bool less(uint64_t a, uint64_t b) const {
    if ((a >> kActorBits) != (b >> kActorBits)) return a < b;
    return actors[a & (kMaxActors - 1)] < actors[b & (kMaxActors - 1)];
  }

  Object* object(const OpId& id);
  const Object* object(const OpId& id) const;
  // The revision an object is stamped with when it or anything nested in it changes. Stamps
  // come from a process-wide counter, and a write after a read of a revision takes a fresh one,
  // so a reader seeing the same revision twice knows nothing below that object changed.
  uint64_t revision_stamp();
  uint64_t observe_revision(const Object& obj) const {
    m_revision_seen = true;
    return obj.revision;
  }
  // Stamps obj (whose id is `id`) and its ancestors, and logs each newly stamped object.
  void touch(const OpId& id, Object& obj);
  // The objects stamped after `revision` (one this op set handed out), or none when the log no
  // longer reaches back that far.
  std::optional<std::vector<OpId>> stamped_since(uint64_t revision) const;
  void erase_object(const OpId& id);

  // Applies one operation; fails without changing anything when it does not fit the document.
  // With take_value the op's value is moved into the op set (and left unspecified).
  Status apply(DocOp& op, bool take_value = false);
  // Reverts an operation applied last (operations are undone in reverse order).
  void undo(const DocOp& op);
  // Inserts string values typed one after another into a text or list: the first after elem,
  // each next one after the one before, ids counting up from first. The values are held one
  // after another in `values`, value i ending at ends[i]. The result is that of applying the
  // inserts one at a time; only the first one's place is looked for.
  Status insert_run(const OpId& obj, const OpId& elem, const OpId& first, std::string_view values,
                    const std::vector<size_t>& ends);

  // --- reads (clock == nullptr: the current state) ---
  // Whether the element at pos has a visible value.
  bool elem_visible(const Object& obj, ElemPos pos, const Clock* clock) const;
  // The element at visible index (text: Unicode scalar position), and its start offset.
  std::optional<ElemPos> nth(const Object& obj, uint64_t index, const Clock* clock) const;
  std::optional<ElemPos> locate(Object& obj, const OpId& elem);
  uint64_t length(const Object& obj, const Clock* clock) const;
  std::string text(const Object& obj, const Clock* clock) const;
  // ops of the group of the element at pos: [offset, end)
  size_t group_end(const Block& b, size_t offset) const { return b.packed ? offset + 1 : group_end_ops(b, offset); }
  // Number of op positions in a block (packed: its characters).
  static size_t block_size(const Block& b) { return b.packed ? b.packed->count : b.ops.size(); }
  // The ops of the element at offset: a pointer into the block, or (packed) scratch filled in.
  const Op* group(const Block& b, size_t offset, size_t& n, Op& scratch) const;
  // The op a packed character is when unpacked.
  static Op packed_op(const PackedText& p, size_t index);
  // Turns the packed blocks of obj back into ops, before a write.
  void expand(Object& obj);
  // Rebuilds the blocks of a list or text from all its ops in document order (taken from ops,
  // which is left empty), packing the characters of a text that pack; counts the blocks.
  void set_elements(Object& obj, std::vector<Op>& ops, PackScratch& scratch);
  // Packs the texts that characters were inserted into since the last call. Called once
  // changes from elsewhere are in for good: local typing stays unpacked until then.
  void pack_grown_texts();
  std::pair<size_t, size_t> map_range(const Object& obj, uint32_t key) const;  // ops of one key

  bool op_visible(const Op& op, const Op* group, size_t n, const Clock* clock) const;
  int64_t counter_value(const Op& op, const Op* group, size_t n, const Clock* clock) const;
  uint64_t elem_width(const Object& obj, const Block& b, size_t offset, const Clock* clock) const;
  // Sets the visible count and width of a block from its ops.
  void count_block(const Object& obj, Block& b) const;

private:
  // The object of the last lookup: operations come in runs on one object.
  mutable OpId m_last_id{~uint64_t(0), 0};
  mutable const Object* m_last_obj = nullptr;
  uint64_t m_stamp = 0;
  std::vector<OpId> m_grown;  // texts with Object::grown set
  std::vector<Op> m_run_ops;  // insert_run: the ops of a run typed into an empty text
  PackScratch m_pack_scratch;
  mutable bool m_revision_seen = false;
  // Newly stamped objects, oldest first; bounded, the older half dropped when full. Stamps up to
  // m_log_floor are no longer all logged (at first: everything up to the op set's creation).
  struct Stamped {
    uint64_t stamp;
    OpId obj;
  };
  std::vector<Stamped> m_stamp_log;
  uint64_t m_log_floor = 0;
  void log_stamp(uint64_t stamp, const OpId& obj);
  void ensure_index(Object& obj);
  size_t group_end_ops(const Block& b, size_t offset) const;
  void adjust(Object& obj, Block& b, size_t offset, int64_t dvis, int64_t dwidth);
  void maybe_split(Object& obj, size_t block_index);  // when the block has grown past its limit
public:
  void add_succ(Op& target, const OpId& succ);
  void remove_succ(Op& target, const OpId& succ);
};

// Number of Unicode scalar values in UTF-8 text.
size_t utf8_length(std::string_view s);
// Bytes of the UTF-8 sequence a lead byte starts (0: not a lead byte).
inline size_t scalar_bytes(uint8_t lead) {
  return lead < 0x80 ? 1 : lead < 0xc0 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf8 ? 4 : 0;
}
// Whether a string is exactly one well-formed UTF-8 sequence (a character that packs).
inline bool one_scalar(std::string_view s) {
  if (s.empty() || scalar_bytes(uint8_t(s[0])) != s.size()) return false;
  for (size_t i = 1; i < s.size(); ++i)
    if ((uint8_t(s[i]) & 0xc0) != 0x80) return false;
  return true;
}
// Calls f(op) for every character of a packed text, in order, as the op it is unpacked.
template <typename F>
void each_packed_op(const PackedText& p, F&& f) {
  uint32_t at = 0;
  for (const CharRun& r : p.runs) {
    Op op;
    op.action = Action::Set;
    op.flags = Op::kInsert;
    op.kind = Op::kInlineStr;
    op.pref = r.pref;
    for (uint32_t k = 0; k < r.count; ++k) {
      op.pid = r.pid + (uint64_t(k) << kActorBits);
      op.len = uint8_t(scalar_bytes(uint8_t(p.chars[at])));
      op.val = 0;
      std::memcpy(&op.val, p.chars.data() + at, op.len);
      at += op.len;
      f(op);
      op.pref = op.pid;
    }
  }
}
ObjType make_type(Action a);
bool is_make(Action a);

}  // namespace kivo::doc::detail
