/*
 * Holds a document's operations and the objects they build. An ObjectStore maps op ids to objects
 * through an open-addressing index over chunked slots that never move. Each object keeps either a
 * key-sorted vector of map ops or a sequence of blocks of list and text elements, and runs of
 * plain inserted characters are packed into PackedText until a write expands them. apply stores
 * one op, links it as successor of its preds, fixes the cached visible and width counts and stamps
 * the object and its ancestors; undo takes an op back out, and insert_run stores a chain of typed
 * characters at once. Reads decide visibility from successor links, optionally limited by a Clock,
 * and stamped_since lists the objects changed after a revision.
 */
#include "runtime/doc/op_set.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace kivo::doc::detail {

namespace {
// A block holding more ops than this after a write is split by maybe_split.
constexpr size_t kBlockMax = 256;
// locate scans objects of at most this many blocks that have no element index yet, instead of
// building one.
constexpr size_t kLinearLocateBlocks = 4;
// Characters of a text that were inserted and left alone are packed (see PackedText):
// stretches of at least kMinPacked of them make packed blocks of up to kPackedMax, and so
// does a short text that is such a stretch as a whole (packed from kMinWhole characters on,
// where packing starts to take less room than the operations).
constexpr size_t kMinPacked = 16, kMinWhole = 6, kPackedMax = 256, kOpsMax = 128;

// Whether an inserted string value packs: one character (see set_elements).
bool packs(std::string_view v) { return v.size() == 1 ? uint8_t(v[0]) < 0x80 : one_scalar(v); }

bool contains(const std::vector<OpId>& v, const OpId& id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}
}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each scalar counts once:
// "é" is 0xC3 0xA9 and gives 1.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

bool is_make(Action a) {
  return a == Action::MakeMap || a == Action::MakeList || a == Action::MakeText || a == Action::MakeTable;
}

// Any action other than a make of list, text or table gives Map; apply calls this only for make
// actions.
ObjType make_type(Action a) {
  switch (a) {
    case Action::MakeList: return ObjType::List;
    case Action::MakeText: return ObjType::Text;
    case Action::MakeTable: return ObjType::Table;
    default: return ObjType::Map;
  }
}

// --- Objects -------------------------------------------------------------------

Object& ObjectStore::slot(size_t i) {
  // Chunk c of the growing part holds kFirst << c slots and begins at slot (kFirst << c) - kFirst,
  // so adding kFirst gives a number whose top bit names the chunk: with a kFirst of 16, slot 20
  // becomes 36, bit width 6, chunk 6 - 1 - 4 = 1, offset 36 - 32 = 4.
  size_t chunk, off;
  if (i < kGrowing) {
    const size_t v = i + kFirst;
    chunk = size_t(std::bit_width(v)) - 1 - size_t(std::countr_zero(kFirst));
    off = v - (kFirst << chunk);
  } else {
    // Past kGrowing every chunk holds kLargest slots, the first of them right after the growing
    // chunk whose size is kLargest.
    chunk = size_t(std::countr_zero(kLargest / kFirst)) + 1 + (i - kGrowing) / kLargest;
    off = (i - kGrowing) % kLargest;
  }
  return m_chunks[chunk][off];
}

// Linear probing over a power-of-two table; add keeps it at most three-quarters full, so a miss
// always ends at an empty entry.
Object* ObjectStore::find(const OpId& id) {
  if (m_index.empty()) return nullptr;
  const uint64_t pid = pack(id);
  const size_t mask = m_index.size() - 1;
  for (size_t h = home(pid);; h = (h + 1) & mask) {
    const Entry& e = m_index[h];
    if (e.index == kEmpty) return nullptr;
    if (e.pid == pid) return &slot(e.index);
  }
}

// Starts at 16 entries and doubles; every live entry is probed into its new home, since the home
// depends on m_shift and so on the capacity.
void ObjectStore::grow_index() {
  std::vector<Entry> old = std::move(m_index);
  const size_t cap = old.empty() ? 16 : old.size() * 2;
  m_index.assign(cap, Entry{});
  m_shift = 64 - unsigned(std::countr_zero(cap));
  for (const Entry& e : old) {
    if (e.index == kEmpty) continue;
    size_t h = home(e.pid);
    while (m_index[h].index != kEmpty) h = (h + 1) & (cap - 1);
    m_index[h] = e;
  }
}

// Returns null for an id already present. Chunks are allocated whole and never moved, so Object
// pointers handed out stay valid while more objects are added, as apply needs when it makes an
// object.
Object* ObjectStore::add(const OpId& id) {
  if (find(id)) return nullptr;
  // Grows before the load passes three-quarters: with 16 entries the 13th object triggers it (13 *
  // 4 = 52 > 48); an empty index grows to 16 at once.
  if ((m_count + 1) * 4 > m_index.size() * 3) grow_index();
  if (m_size == m_capacity) {
    const size_t c = m_chunks.size();
    // The first nine chunks double in size from kFirst and later ones hold kLargest each, as
    // slot's arithmetic expects.
    const size_t n = c < 9 ? kFirst << c : kLargest;
    m_chunks.push_back(std::make_unique<Object[]>(n));
    m_capacity += n;
  }
  const uint64_t pid = pack(id);
  size_t h = home(pid);
  while (m_index[h].index != kEmpty) h = (h + 1) & (m_index.size() - 1);
  m_index[h] = Entry{pid, uint32_t(m_size)};
  // Slots past the end are as new (erase clears a slot), but for the erased mark.
  Object& o = slot(m_size++);
  o.erased = false;
  o.id = id;
  ++m_count;
  return &o;
}

// Does nothing for an unknown id. The slot is reset and marked erased, and m_size drops past
// trailing erased slots but never below 1, so slot 0, the root, stays; an erased slot below a live
// one stays unused.
void ObjectStore::erase(const OpId& id) {
  if (m_index.empty()) return;
  const uint64_t pid = pack(id);
  const size_t mask = m_index.size() - 1;
  size_t h = home(pid);
  while (m_index[h].index != kEmpty && m_index[h].pid != pid) h = (h + 1) & mask;
  if (m_index[h].index == kEmpty) return;
  const uint32_t index = m_index[h].index;
  // Backward-shift deletion keeps every probe sequence unbroken.
  for (size_t next = (h + 1) & mask; m_index[next].index != kEmpty; next = (next + 1) & mask) {
    // Worked case with 16 entries: a hole at h = 14 and an entry at next = 1 whose home is 15
    // stays, since 15 lies in the wrapped range (14, 1]; one whose home is 3 moves into slot 14.
    const size_t want = home(m_index[next].pid);
    // Entry `next` may fill the hole at h unless its home lies cyclically in (h, next].
    const bool stays = h <= next ? (h < want && want <= next) : (h < want || want <= next);
    if (stays) continue;
    m_index[h] = m_index[next];
    h = next;
  }
  m_index[h] = Entry{};
  --m_count;
  slot(index) = Object{};
  slot(index).erased = true;
  // Undo removes the newest objects first: their slots are given back.
  while (m_size > 1 && slot(m_size - 1).erased) --m_size;
}

// --- Element index ---------------------------------------------------------------

void ElemIndex::grow() {
  // Doubles the table and reinserts every entry; pid 0 marks a free slot, which is why set ignores
  // pid 0.
  std::vector<Slot> old = std::move(m_slots);
  m_slots.assign(old.size() * 2, Slot{});
  m_mask = m_slots.size() - 1;
  m_shift = 64 - unsigned(std::countr_zero(m_slots.size()));
  for (const Slot& e : old) {
    if (e.pid == 0) continue;
    size_t h = home(e.pid);
    while (m_slots[h].pid != 0) h = (h + 1) & m_mask;
    m_slots[h] = e;
  }
}

// Overwrites the block of a known pid in place; a new pid may grow the table first, after which
// the probe restarts because homes have moved.
void ElemIndex::set(uint64_t pid, Block* b) {
  if (pid == 0) return;  // no element has that id
  size_t h = home(pid);
  for (; m_slots[h].pid != 0; h = (h + 1) & m_mask)
    if (m_slots[h].pid == pid) {
      m_slots[h].block = b;
      return;
    }
  // Keeps at most half the slots used: with 8 slots the fifth entry triggers a grow.
  if ((m_count + 1) * 2 > m_slots.size()) {
    grow();
    h = home(pid);
    while (m_slots[h].pid != 0) h = (h + 1) & m_mask;
  }
  m_slots[h] = Slot{pid, b};
  ++m_count;
}

void ElemIndex::erase(uint64_t pid) {
  size_t h = home(pid);
  while (m_slots[h].pid != 0 && m_slots[h].pid != pid) h = (h + 1) & m_mask;
  if (m_slots[h].pid == 0) return;
  // Backward-shift deletion keeps every probe sequence unbroken.
  for (size_t next = (h + 1) & m_mask; m_slots[next].pid != 0; next = (next + 1) & m_mask) {
    const size_t want = home(m_slots[next].pid);
    // Entry `next` may fill the hole at h unless its home lies cyclically in (h, next].
    const bool stays = h <= next ? (h < want && want <= next) : (h < want || want <= next);
    if (stays) continue;
    m_slots[h] = m_slots[next];
    h = next;
  }
  m_slots[h] = Slot{};
  --m_count;
}

// The root is added first, so it takes slot 0 and has the default OpId as its id; touch relies on
// both.
OpSet::OpSet() {
  Object* root = objects.add(OpId{});
  root->revision = revision_stamp();
  m_log_floor = root->revision;  // what the op set holds when it is filled (a load) is never logged
}

// Gives each actor a dense index in order of first use; a repeated actor gets the index it got
// first.
uint32_t OpSet::intern_actor(const ActorId& a) {
  std::string k(a.begin(), a.end());
  auto it = actor_index.find(k);
  if (it != actor_index.end()) return it->second;
  uint32_t i = uint32_t(actors.size());
  actors.push_back(a);
  actor_index.emplace(std::move(k), i);
  return i;
}

// Keys are interned once; map ops store the index and map_range compares keys through it.
uint32_t OpSet::intern_key(std::string_view k) {
  auto it = key_index.find(std::string(k));
  if (it != key_index.end()) return it->second;
  uint32_t i = uint32_t(keys.size());
  keys.emplace_back(k);
  key_index.emplace(std::string(k), i);
  return i;
}

// Looks a key up without interning it, so reading an absent key does not grow keys.
std::optional<uint32_t> OpSet::find_key(std::string_view k) const {
  auto it = key_index.find(std::string(k));
  if (it == key_index.end()) return std::nullopt;
  return it->second;
}

Object* OpSet::object(const OpId& id) {
  return const_cast<Object*>(static_cast<const OpSet*>(this)->object(id));
}

// A one-entry cache of the last object found serves runs of writes on one object; adds cannot
// stale it because slots never move, and erase_object clears it.
const Object* OpSet::object(const OpId& id) const {
  if (m_last_obj && id == m_last_id) return m_last_obj;
  const Object* o = const_cast<ObjectStore&>(objects).find(id);
  if (!o) return nullptr;
  m_last_id = id;
  m_last_obj = o;
  return m_last_obj;
}

// A fresh stamp is drawn from a counter shared by every OpSet in the process, and starting at 1,
// only on first use or once m_revision_seen is set; until then all writes share one stamp, which
// lets touch stop at an ancestor already stamped in the same run.
uint64_t OpSet::revision_stamp() {
  static std::atomic<uint64_t> counter{0};
  if (m_stamp == 0 || m_revision_seen) {
    m_stamp = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    m_revision_seen = false;
  }
  return m_stamp;
}

void OpSet::log_stamp(uint64_t stamp, const OpId& obj) {
  constexpr size_t kLogMax = 4096;
  // At 4096 entries the oldest 2048 are dropped and the floor rises to the newest dropped stamp,
  // so stamped_since refuses any revision from before what was lost.
  if (m_stamp_log.size() >= kLogMax) {
    const size_t drop = kLogMax / 2;
    m_log_floor = std::max(m_log_floor, m_stamp_log[drop - 1].stamp);
    m_stamp_log.erase(m_stamp_log.begin(), m_stamp_log.begin() + drop);
  }
  m_stamp_log.push_back(Stamped{stamp, obj});
}

// Returns the ids stamped after revision, in stamp order and possibly repeated; nullopt means
// entries newer than revision were dropped, so the log cannot tell what changed.
std::optional<std::vector<OpId>> OpSet::stamped_since(uint64_t revision) const {
  if (revision < m_log_floor) return std::nullopt;
  // The log is sorted because stamps never decrease: with stamps 3, 5, 5, 7 and revision 5,
  // upper_bound starts at 7.
  auto first = std::upper_bound(m_stamp_log.begin(), m_stamp_log.end(), revision,
                                [](uint64_t r, const Stamped& s) { return r < s.stamp; });
  std::vector<OpId> out;
  out.reserve(size_t(m_stamp_log.end() - first));
  for (auto it = first; it != m_stamp_log.end(); ++it) out.push_back(it->obj);
  return out;
}

void OpSet::touch(const OpId& id, Object& obj) {
  const uint64_t stamp = revision_stamp();
  // Writes come in runs on one object: the walk stops at the first ancestor already stamped.
  OpId oid = id;
  // Stamps and logs the object and each ancestor until one already holds the current stamp; a
  // parent that cannot be found ends the walk too.
  for (Object* o = &obj; o && o->revision != stamp;) {
    o->revision = stamp;
    log_stamp(stamp, oid);
    oid = o->parent;
    // The root is its own parent, so the walk ends there; the direct lookup keeps the cache of
    // the last object for the run of writes in progress.
    if (o->parent == OpId{}) {
      o = &objects[0];
    } else {
      o = object(o->parent);
    }
  }
}

// The cache is cleared first because erase resets the slot and it may be reused.
void OpSet::erase_object(const OpId& id) {
  m_last_obj = nullptr;
  objects.erase(id);
}

// --- Stored values and successors ----------------------------------------------

Op OpSet::make_op(const OpId& id, uint64_t pref, Action action, bool insert, ScalarValue&& value) {
  // Null and booleans are kept in the kind, strings that fit in val are copied inline with their
  // length, and every other value is moved to the end of values with its index in val.
  Op op;
  op.pid = pack(id);
  op.pref = pref;
  op.action = action;
  op.flags = insert ? Op::kInsert : 0;
  if (std::holds_alternative<Null>(value)) {
    op.kind = Op::kNull;
  } else if (auto b = std::get_if<bool>(&value)) {
    op.kind = *b ? Op::kTrue : Op::kFalse;
  } else if (auto s = std::get_if<std::string>(&value); s && s->size() <= sizeof op.val) {
    op.kind = Op::kInlineStr;
    op.len = uint8_t(s->size());
    std::memcpy(&op.val, s->data(), s->size());
  } else {
    op.kind = Op::kTable;
    op.val = uint32_t(values.size());
    values.push_back(std::move(value));
  }
  return op;
}

ScalarValue OpSet::value(const Op& op) const {
  // Inverts make_op's encoding; a kTable value is copied out of the table.
  switch (op.kind) {
    case Op::kNull: return Null{};
    case Op::kFalse: return false;
    case Op::kTrue: return true;
    case Op::kInlineStr: return std::string(op.inline_str());
    case Op::kTable: return values[op.val];
  }
  return Null{};
}

bool OpSet::is_string(const Op& op) const {
  return op.kind == Op::kInlineStr || (op.kind == Op::kTable && std::holds_alternative<std::string>(values[op.val]));
}

// Gives an empty view for a value that is not a string.
std::string_view OpSet::str(const Op& op) const {
  if (op.kind == Op::kInlineStr) return op.inline_str();
  if (op.kind == Op::kTable)
    if (auto s = std::get_if<std::string>(&values[op.val])) return *s;
  return {};
}

// Successor ids live in succs keyed by the packed id and are looked up only when the op's kHasSucc
// flag is set.
std::vector<OpId> OpSet::succ(const Op& op) const {
  std::vector<OpId> out;
  if (!op.has_succ()) return out;
  auto it = succs.find(op.pid);
  if (it == succs.end()) return out;
  for (uint64_t s : it->second) out.push_back(unpack(s));
  return out;
}

bool OpSet::has_succ(const Op& op, const OpId& s) const {
  if (!op.has_succ()) return false;
  auto it = succs.find(op.pid);
  if (it == succs.end()) return false;
  return std::find(it->second.begin(), it->second.end(), pack(s)) != it->second.end();
}

// Keeps each list ordered by less with an insertion scan and sets kHasSucc; it does not check
// whether succ is already listed.
void OpSet::add_succ(Op& target, const OpId& succ) {
  auto& list = succs[target.pid];
  uint64_t p = pack(succ);
  auto it = list.begin();
  while (it != list.end() && less(*it, p)) ++it;
  list.insert(it, p);
  target.flags |= Op::kHasSucc;
}

void OpSet::remove_succ(Op& target, const OpId& succ) {
  if (!target.has_succ()) return;
  auto found = succs.find(target.pid);
  if (found == succs.end()) return;
  auto& list = found->second;
  auto it = std::find(list.begin(), list.end(), pack(succ));
  if (it != list.end()) list.erase(it);
  // Dropping the empty list and clearing the flag lets has_succ and op_visible skip the map again.
  if (list.empty()) {
    succs.erase(found);
    target.flags &= uint8_t(~Op::kHasSucc);
  }
}

// --- Reads -------------------------------------------------------------------

std::pair<size_t, size_t> OpSet::map_range(const Object& obj, uint32_t key) const {
  // map_ops is ordered by key string, so a binary search by string finds the key's first op and a
  // walk over equal key indexes finds its end; interning makes equal strings equal indexes. A key
  // with no ops gives an empty range at its insertion point.
  const std::string& k = keys[key];
  auto& ops = obj.map_ops;
  auto lo = std::lower_bound(ops.begin(), ops.end(), k, [&](const Op& op, const std::string& s) { return keys[op.key()] < s; });
  auto hi = lo;
  while (hi != ops.end() && hi->key() == key) ++hi;
  return {size_t(lo - ops.begin()), size_t(hi - ops.begin())};
}

bool OpSet::op_visible(const Op& op, const Op* group, size_t n, const Clock* clock) const {
  // Increments and deletes never show themselves; they act only through successor links.
  if (op.action == Action::Increment || op.action == Action::Delete) return false;
  if (clock && !clock->covers(op.id())) return false;
  if (!op.has_succ()) return true;
  bool counter = is_counter(op);
  // Without a clock any successor hides a non-counter, so the list is not read.
  if (!clock && !counter) return false;
  auto it = succs.find(op.pid);
  // A set flag with no list counts as having no successors.
  if (it == succs.end()) return true;
  for (uint64_t s : it->second) {
    // Successors the clock does not cover have not happened at that clock. A counter stays visible
    // while every covered successor is an Increment in its own group; any other successor hides
    // it.
    if (clock && !clock->covers(unpack(s))) continue;
    if (!counter) return false;
    bool inc = false;
    for (size_t i = 0; i < n; ++i)
      if (group[i].pid == s) {
        inc = group[i].action == Action::Increment;
        break;
      }
    if (!inc) return false;
  }
  return true;
}

// Needs op to hold a Counter in the table, or std::get throws. Adds to its stored value each
// covered Increment of the group listed as its successor; only table values held as int64_t or
// uint64_t are added.
int64_t OpSet::counter_value(const Op& op, const Op* group, size_t n, const Clock* clock) const {
  int64_t v = std::get<Counter>(values[op.val]).value;
  if (!op.has_succ()) return v;
  for (size_t i = 0; i < n; ++i) {
    const Op& g = group[i];
    if (g.action != Action::Increment || (clock && !clock->covers(g.id()))) continue;
    if (!has_succ(op, g.id())) continue;
    if (g.kind != Op::kTable) continue;
    if (auto p = std::get_if<int64_t>(&values[g.val])) v += *p;
    else if (auto q = std::get_if<uint64_t>(&values[g.val])) v += int64_t(*q);
  }
  return v;
}

// A group is an insert op and the updates after it up to the next insert: for ops [insert, set,
// set, insert] and offset 0 it returns 3.
size_t OpSet::group_end_ops(const Block& b, size_t offset) const {
  size_t e = offset + 1;
  while (e < b.ops.size() && !b.ops[e].insert()) ++e;
  return e;
}

// The run holding index is found by counting, and the character's bytes by stepping over k scalars
// with scalar_bytes. Within a run each pid is 1 << kActorBits above the one before and each pref
// is the previous pid, so the third character of a run starting at P has pid P + (2 << kActorBits)
// and pref P + (1 << kActorBits); the first keeps the run's pref. An index past the end gives a
// default Op.
Op OpSet::packed_op(const PackedText& p, size_t index) {
  uint32_t first = 0, begin = 0;
  for (const CharRun& r : p.runs) {
    if (index < first + r.count) {
      const uint32_t k = uint32_t(index - first);
      uint32_t at = begin;
      for (uint32_t i = 0; i < k; ++i) at += uint32_t(scalar_bytes(uint8_t(p.chars[at])));
      Op op;
      op.pid = r.pid + (uint64_t(k) << kActorBits);
      op.pref = k == 0 ? r.pref : op.pid - (uint64_t(1) << kActorBits);
      op.action = Action::Set;
      op.flags = Op::kInsert;
      op.kind = Op::kInlineStr;
      op.len = uint8_t(scalar_bytes(uint8_t(p.chars[at])));
      std::memcpy(&op.val, p.chars.data() + at, op.len);
      return op;
    }
    first += r.count;
    begin = r.end;
  }
  return Op{};
}

// Packed characters never carry updates, so their group is one op built into scratch; the pointer
// returned is valid only while scratch lives.
const Op* OpSet::group(const Block& b, size_t offset, size_t& n, Op& scratch) const {
  if (b.packed) {
    scratch = packed_op(*b.packed, offset);
    n = 1;
    return &scratch;
  }
  n = group_end_ops(b, offset) - offset;
  return b.ops.data() + offset;
}

// Turns every packed block back into plain ops so writes and locate can use b->ops; an object with
// no packed block returns at once.
void OpSet::expand(Object& obj) {
  if (!obj.packed) return;
  for (auto& b : obj.blocks) {
    if (!b->packed) continue;
    b->ops.reserve(b->packed->count);
    each_packed_op(*b->packed, [&](const Op& op) { b->ops.push_back(op); });
    b->packed.reset();
  }
  obj.packed = false;
}

bool OpSet::elem_visible(const Object& obj, ElemPos pos, const Clock* clock) const {
  const Block& b = *obj.blocks[pos.block];
  Op scratch;
  size_t n;
  const Op* g = group(b, pos.offset, n, scratch);
  for (size_t i = 0; i < n; ++i)
    if (op_visible(g[i], g, n, clock)) return true;
  return false;
}

uint64_t OpSet::elem_width(const Object& obj, const Block& b, size_t offset, const Clock* clock) const {
  // A packed character is 1 wide when covered, being one scalar.
  if (b.packed) return !clock || clock->covers(packed_op(*b.packed, offset).id()) ? 1 : 0;
  size_t e = group_end(b, offset);
  const Op* g = b.ops.data() + offset;
  const Op* winner = nullptr;
  // The last visible op of the group wins; updates are kept ordered by less after the insert op,
  // so it is the greatest visible one.
  for (size_t i = offset; i < e; ++i)
    if (op_visible(b.ops[i], g, e - offset, clock)) winner = &b.ops[i];
  if (!winner) return 0;
  // In text a string value is as wide as its scalars, so "ab" gives 2; objects, other values and
  // every element outside text are 1 wide.
  if (obj.type == ObjType::Text && !is_make(winner->action)) {
    if (winner->kind == Op::kInlineStr) return utf8_length(winner->inline_str());
    if (is_string(*winner)) return utf8_length(str(*winner));
  }
  return 1;
}

void OpSet::count_block(const Object& obj, Block& b) const {
  if (b.packed) {
    b.visible = b.width = b.packed->count;
    return;
  }
  const bool text = obj.type == ObjType::Text;
  uint64_t visible = 0, width = 0;
  const size_t n = b.ops.size();
  for (size_t i = 0; i < n;) {
    const Op& first = b.ops[i];
    // Fast path for the common element: nothing follows or succeeds it, and it is not an
    // increment, which never shows.
    if ((i + 1 == n || b.ops[i + 1].insert()) && !first.has_succ() && first.action != Action::Increment) {
      // A lone insert that nothing changed is visible.
      ++visible;
      width += text && first.kind == Op::kInlineStr && !is_make(first.action) ? utf8_length(first.inline_str())
                                                                               : text ? elem_width(obj, b, i, nullptr) : 1;
      ++i;
      continue;
    }
    if (elem_visible(obj, ElemPos{b.index, i}, nullptr)) {
      ++visible;
      width += text ? elem_width(obj, b, i, nullptr) : 1;
    }
    i = group_end(b, i);
  }
  b.visible = visible;
  b.width = width;
}

// Finds the element holding visible position index, counted in scalars for text and in visible
// elements otherwise. Without a clock whole blocks are skipped by their cached counts: widths 5
// and 7 with index 8 skip the first block and look for 3 in the second. With a clock every element
// is measured. Past the end gives nullopt.
std::optional<ElemPos> OpSet::nth(const Object& obj, uint64_t index, const Clock* clock) const {
  bool text = obj.type == ObjType::Text;
  for (size_t bi = 0; bi < obj.blocks.size(); ++bi) {
    const Block& b = *obj.blocks[bi];
    if (!clock) {
      uint64_t bw = text ? b.width : b.visible;
      if (index >= bw) {
        index -= bw;
        continue;
      }
      // Every packed character is visible and one scalar wide.
      if (b.packed) return ElemPos{bi, size_t(index)};
    }
    for (size_t i = 0; i < block_size(b); i = group_end(b, i)) {
      uint64_t w = elem_width(obj, b, i, clock);
      if (!text && w) w = 1;
      if (index < w) return ElemPos{bi, i};
      index -= w;
    }
  }
  return std::nullopt;
}

uint64_t OpSet::length(const Object& obj, const Clock* clock) const {
  bool text = obj.type == ObjType::Text;
  // Without a clock the totals kept by adjust and count_block answer at once.
  if (!clock) return text ? obj.width : obj.visible;
  uint64_t n = 0;
  for (const auto& b : obj.blocks)
    for (size_t i = 0; i < block_size(*b); i = group_end(*b, i)) {
      uint64_t w = elem_width(obj, *b, i, clock);
      n += text ? w : (w ? 1 : 0);
    }
  return n;
}

std::string OpSet::text(const Object& obj, const Clock* clock) const {
  std::string out;
  out.reserve(clock ? 0 : obj.width);
  for (const auto& bp : obj.blocks) {
    const Block& b = *bp;
    if (!clock && b.visible == 0) continue;
    if (b.packed) {
      // Packed characters are stored back to back, so the block's text is its buffer.
      if (!clock) out += b.packed->chars;
      else
        each_packed_op(*b.packed, [&](const Op& op) {
          if (clock->covers(op.id())) out.append(op.inline_str());
        });
      continue;
    }
    const size_t n = b.ops.size();
    for (size_t i = 0; i < n;) {
      const Op& first = b.ops[i];
      // The common element: one character inserted and never changed.
      if (!clock && !first.has_succ() && first.kind == Op::kInlineStr && first.action == Action::Set &&
          (i + 1 == n || b.ops[i + 1].insert())) {
        out.append(first.inline_str());
        ++i;
        continue;
      }
      // Otherwise the group's last visible op decides what the element shows.
      size_t e = group_end(b, i);
      const Op* winner = nullptr;
      for (size_t j = i; j < e; ++j)
        if (op_visible(b.ops[j], b.ops.data() + i, e - i, clock)) winner = &b.ops[j];
      if (winner) {
        if (!is_make(winner->action) && is_string(*winner)) out += str(*winner);
        else out += "\xef\xbf\xbc";  // object replacement character
      }
      i = e;
    }
  }
  return out;
}

void OpSet::ensure_index(Object& obj) {
  if (obj.indexed) return;
  // Built lazily from every insert op; locate expands packed blocks first, so their characters are
  // ops by then.
  obj.elem_block = std::make_unique<ElemIndex>();
  for (auto& b : obj.blocks)
    for (auto& op : b->ops)
      if (op.insert()) obj.elem_block->set(op.pid, b.get());
  obj.indexed = true;
}

std::optional<ElemPos> OpSet::locate(Object& obj, const OpId& elem) {
  expand(obj);
  uint64_t p = pack(elem);
  // Small unindexed objects are scanned from the newest block; once indexed, an object is always
  // searched through the index.
  if (obj.blocks.size() <= kLinearLocateBlocks && !obj.indexed) {
    // Newest elements are usually wanted (appends), so look from the end.
    for (size_t bi = obj.blocks.size(); bi-- > 0;) {
      const auto& ops = obj.blocks[bi]->ops;
      for (size_t i = ops.size(); i-- > 0;)
        if (ops[i].pid == p && ops[i].insert()) return ElemPos{bi, i};
    }
    return std::nullopt;
  }
  ensure_index(obj);
  // The index gives only the block, which is then scanned from its end for the insert op.
  Block* b = obj.elem_block->find(p);
  if (!b) return std::nullopt;
  for (size_t i = b->ops.size(); i-- > 0;)
    if (b->ops[i].pid == p && b->ops[i].insert()) return ElemPos{b->index, i};
  return std::nullopt;
}

// Applies the deltas to block and object alike, so the object's totals stay the sum of its blocks;
// the offset is not used.
void OpSet::adjust(Object& obj, Block& b, size_t, int64_t dvis, int64_t dwidth) {
  b.visible += dvis;
  b.width += dwidth;
  obj.visible += dvis;
  obj.width += dwidth;
}

void OpSet::maybe_split(Object& obj, size_t bi) {
  Block& b = *obj.blocks[bi];
  // Cuts at the first group start at or after the middle, else at the last one before it; a block
  // that is one group from its start is left whole.
  size_t cut = b.ops.size() / 2;
  while (cut < b.ops.size() && !b.ops[cut].insert()) ++cut;
  if (cut == b.ops.size()) {
    cut = b.ops.size() / 2;
    while (cut > 0 && !b.ops[cut].insert()) --cut;
    if (cut == 0) return;
  }
  auto nb = std::make_unique<Block>();
  nb->ops.assign(b.ops.begin() + cut, b.ops.end());
  b.ops.erase(b.ops.begin() + cut, b.ops.end());
  bool text = obj.type == ObjType::Text;
  // The moved half's counts are recomputed from its ops and taken off the old block, so the
  // object's totals do not change.
  for (size_t i = 0; i < nb->ops.size(); i = group_end(*nb, i)) {
    uint64_t w = elem_width(obj, *nb, i, nullptr);
    size_t e = group_end(*nb, i);
    bool vis = false;
    for (size_t j = i; j < e; ++j) vis = vis || op_visible(nb->ops[j], nb->ops.data() + i, e - i, nullptr);
    if (vis) {
      nb->visible += 1;
      nb->width += text ? w : 1;
    }
  }
  b.visible -= nb->visible;
  b.width -= nb->width;
  Block* raw = nb.get();
  obj.blocks.insert(obj.blocks.begin() + bi + 1, std::move(nb));
  // Later blocks' indexes shift by one, and the moved elements point at their new block in the
  // index.
  for (size_t i = bi + 1; i < obj.blocks.size(); ++i) obj.blocks[i]->index = i;
  if (obj.indexed)
    for (auto& op : raw->ops)
      if (op.insert()) obj.elem_block->set(op.pid, raw);
}

void OpSet::set_elements(Object& obj, std::vector<Op>& ops, PackScratch& sc) {
  // Rebuilds obj's elements from ops, a flat list in element order, dropping index and packing;
  // ops is left empty for reuse.
  obj.blocks.clear();
  obj.elem_block.reset();
  obj.indexed = false;
  obj.packed = false;
  const size_t n = ops.size();
  // pack_len[i] is the length of the streak of packable inserts starting at i, built from the end:
  // if ops 0 to 19 pack and op 20 does not, pack_len[0] is 20 and pack_len[19] is 1. Outside text
  // it stays all zero.
  sc.pack_len.assign(n + 1, 0);
  if (obj.type == ObjType::Text)
    for (size_t i = n; i-- > 0;) {
      const Op& op = ops[i];
      // An insert without successors, not followed by an update, holding one character.
      bool packable = op.flags == Op::kInsert && op.action == Action::Set && op.kind == Op::kInlineStr &&
                      (i + 1 == n || ops[i + 1].insert()) &&
                      packs(op.inline_str());
      sc.pack_len[i] = packable ? sc.pack_len[i + 1] + 1 : 0;
    }
  for (size_t i = 0; i < n;) {
    auto b = std::make_unique<Block>();
    b->index = obj.blocks.size();
    size_t e;
    // A packed block takes at most kPackedMax characters; the rest of the streak starts the next
    // block, packed again if still long enough.
    if (sc.pack_len[i] >= kMinPacked || (i == 0 && sc.pack_len[0] == n && n >= kMinWhole)) {
      e = i + std::min<size_t>(sc.pack_len[i], kPackedMax);
      // Character k continues the run of k - 1 when it follows it and has the next id.
      sc.runs.clear();
      sc.chars.resize(sizeof(Op::val) * (e - i));  // room for every value at its largest
      char* const base = sc.chars.data();
      char* dst = base;
      // prev starts at all ones so the first character always opens a run; a character continues
      // the run when its pref is the previous pid and its pid is 1 << kActorBits above it.
      uint64_t prev = ~uint64_t(0);
      for (size_t k = i; k < e; ++k) {
        const Op& op = ops[k];
        if (op.pref != prev || op.pid != prev + (uint64_t(1) << kActorBits)) {
          if (!sc.runs.empty()) sc.runs.back().end = uint32_t(dst - base);
          sc.runs.push_back(CharRun{op.pid, op.pref, 0, 0});
        }
        sc.runs.back().count += 1;
        std::memcpy(dst, &op.val, sizeof op.val);  // the bytes past its length are written over next
        dst += op.len;
        prev = op.pid;
      }
      sc.runs.back().end = uint32_t(dst - base);
      auto p = std::make_unique<PackedText>();
      p->runs.assign(sc.runs.begin(), sc.runs.end());
      p->chars.assign(base, size_t(dst - base));
      p->count = uint32_t(e - i);
      b->packed = std::move(p);
      obj.packed = true;
    } else {
      // A plain block takes up to kOpsMax ops, is stretched to its last group's end, and stops
      // early where a streak long enough to pack begins.
      e = std::min(n, i + kOpsMax);
      while (e < n && !ops[e].insert()) ++e;
      for (size_t k = i + 1; k < e; ++k)
        if (sc.pack_len[k] >= kMinPacked) {
          e = k;
          break;
        }
      b->ops.assign(ops.begin() + i, ops.begin() + e);
    }
    obj.blocks.push_back(std::move(b));
    i = e;
  }
  obj.visible = obj.width = 0;
  for (auto& b : obj.blocks) {
    count_block(obj, *b);
    obj.visible += b->visible;
    obj.width += b->width;
  }
  ops.clear();
}

// Repacks each text that apply recorded in m_grown by expanding it, flattening its ops and
// rebuilding it with set_elements; erased objects and ids already repacked are skipped.
void OpSet::pack_grown_texts() {
  PackScratch sc;
  std::vector<Op> ops;
  for (const OpId& id : m_grown) {
    Object* o = objects.find(id);
    if (!o || o->type != ObjType::Text || !o->grown) continue;
    o->grown = false;
    expand(*o);
    for (const auto& b : o->blocks) ops.insert(ops.end(), b->ops.begin(), b->ops.end());
    set_elements(*o, ops, sc);
  }
  m_grown.clear();
}

// --- Writes ------------------------------------------------------------------

Status OpSet::apply(DocOp& op, bool take_value) {
  // The op's value, or a copy of it (moved into the op set only when it goes to the table).
  ScalarValue copy;
  // take_value moves op.value out; otherwise it is first copied into copy, so op keeps its value.
  auto value = [&]() -> ScalarValue&& {
    if (take_value) return std::move(op.value);
    copy = op.value;
    return std::move(copy);
  };
  Object* obj = object(op.obj);
  if (!obj) return make_error("operation on an unknown object");
  // Errors up to the range check leave the elements as they were; expand only unpacks them.
  if (is_make(op.action) && objects.find(op.id)) return make_error("duplicate object id");
  expand(*obj);
  if (op.id.actor >= kMaxActors || op.id.counter > kMaxCounter) return make_error("operation id out of range");
  const uint64_t pid = pack(op.id);
  bool text = obj->type == ObjType::Text;
  if (obj->type == ObjType::Map || obj->type == ObjType::Table) {
    if (op.elem_key || op.insert) return make_error("list operation on a map");
    // Within a key ops stay ordered by less: at ends after the last older op. Each op named in
    // pred gains this op as successor.
    auto [lo, hi] = map_range(*obj, op.key);
    size_t at = lo;
    for (size_t i = lo; i < hi; ++i) {
      Op& t = obj->map_ops[i];
      if (t.pid == pid) return make_error("duplicate operation id");
      if (less(t.pid, pid)) at = i + 1;
      if (contains(op.pred, t.id())) add_succ(t, op.id);
    }
    // A delete is not stored; its successor links alone hide what it deletes.
    if (op.action != Action::Delete) {
      if (obj->map_ops.empty()) obj->map_ops.reserve(4);  // maps mostly hold a few keys
      Op n = make_op(op.id, op.key, op.action, false, value());
      obj->map_ops.insert(obj->map_ops.begin() + at, n);
    }
  } else {
    if (!op.elem_key) return make_error("map operation on a list");
    if (op.insert) {
      if (op.action == Action::Delete || op.action == Action::Increment) return make_error("bad insert action");
      size_t bi = 0, off = 0;
      // An elem with counter 0 inserts at the head, with pref 0; otherwise the new element goes
      // after elem's group.
      if (op.elem.counter != 0) {
        auto pos = locate(*obj, op.elem);
        if (!pos) return make_error("insert after an unknown list element");
        bi = pos->block;
        off = group_end(*obj->blocks[bi], pos->offset);
      }
      if (obj->blocks.empty()) {
        obj->blocks.push_back(std::make_unique<Block>());
      } else {
        // Skips following elements whose ids are greater by less, group by group and across
        // blocks, so among inserts at one spot the greater id comes first: if the spot is followed
        // by X then Y, where X is greater than the new id and Y is less, the new element lands
        // between them.
        for (;;) {
          size_t nbi = bi, noff = off;
          // At a block's end the next element is the first of the following block; at the end of
          // the last block the new element is appended.
          if (noff == obj->blocks[nbi]->ops.size()) {
            if (nbi + 1 >= obj->blocks.size()) break;
            ++nbi;
            noff = 0;
          }
          const Op& next = obj->blocks[nbi]->ops[noff];
          if (next.pid == pid) return make_error("duplicate operation id");
          if (!less(pid, next.pid)) break;
          bi = nbi;
          off = group_end(*obj->blocks[nbi], noff);
        }
      }
      Block& b = *obj->blocks[bi];
      Op n = make_op(op.id, op.elem.counter ? pack(op.elem) : 0, op.action, true, value());
      if (off == b.ops.size()) b.ops.push_back(n);  // typing appends
      else b.ops.insert(b.ops.begin() + off, n);
      if (obj->indexed) obj->elem_block->set(pid, &b);
      // A new element is visible; its width is that of its value.
      uint64_t w = !text ? 1 : n.kind == Op::kInlineStr && !is_make(n.action) ? utf8_length(n.inline_str())
                                                                              : elem_width(*obj, b, off, nullptr);
      adjust(*obj, b, off, 1, int64_t(w));
      // A block grown past kBlockMax is split; a text is also queued once for repacking.
      if (b.ops.size() > kBlockMax) maybe_split(*obj, bi);
      if (text && !obj->grown) {
        obj->grown = true;
        m_grown.push_back(op.obj);
      }
    } else {
      auto pos = locate(*obj, op.elem);
      if (!pos) return make_error("update of an unknown list element");
      Block& b = *obj->blocks[pos->block];
      size_t e = group_end(b, pos->offset);
      // Width and visibility are measured before and after the update so adjust gets exact deltas.
      uint64_t w0 = elem_width(*obj, b, pos->offset, nullptr);
      bool v0 = elem_visible(*obj, *pos, nullptr);
      // at starts right after the insert op and moves past each update ordered before pid; a
      // duplicate pid is refused before anything changes.
      size_t at = pos->offset + 1;
      for (size_t i = pos->offset; i < e; ++i) {
        if (b.ops[i].pid == pid) return make_error("duplicate operation id");
        if (less(b.ops[i].pid, pid)) at = i + 1;
      }
      for (size_t i = pos->offset; i < e; ++i)
        if (contains(op.pred, b.ops[i].id())) add_succ(b.ops[i], op.id);
      if (op.action != Action::Delete)
        b.ops.insert(b.ops.begin() + at, make_op(op.id, pack(op.elem), op.action, false, value()));
      uint64_t w1 = elem_width(*obj, b, pos->offset, nullptr);
      bool v1 = elem_visible(*obj, *pos, nullptr);
      // Outside text the width delta is the visibility delta, each visible element being 1 wide.
      adjust(*obj, b, pos->offset, int64_t(v1) - int64_t(v0), text ? int64_t(w1) - int64_t(w0) : int64_t(v1) - int64_t(v0));
      if (b.ops.size() > kBlockMax) maybe_split(*obj, pos->block);
    }
  }
  // The new object gets its container as parent and a stamp; its id was found free above, so add
  // cannot return null here.
  if (is_make(op.action)) {
    Object* o = objects.add(op.id);
    o->type = make_type(op.action);
    o->parent = op.obj;
    o->revision = revision_stamp();
    log_stamp(o->revision, op.id);
  }
  // max_op keeps the largest counter applied.
  touch(op.obj, *obj);
  max_op = std::max(max_op, op.id.counter);
  return {};
}

// Takes op back out: removes the stored op, its successor links and any object it made, and moves
// the cached counts back. Unknown objects and elements are ignored.
void OpSet::undo(const DocOp& op) {
  Object* obj = object(op.obj);
  if (!obj) return;
  expand(*obj);
  touch(op.obj, *obj);
  if (is_make(op.action)) erase_object(op.id);
  const uint64_t pid = pack(op.id);
  bool text = obj->type == ObjType::Text;
  if (obj->type == ObjType::Map || obj->type == ObjType::Table) {
    auto [lo, hi] = map_range(*obj, op.key);
    // Removing the op shortens the range, so hi drops before the preds lose their successor link.
    for (size_t i = lo; i < hi; ++i)
      if (obj->map_ops[i].pid == pid) {
        obj->map_ops.erase(obj->map_ops.begin() + i);
        --hi;
        break;
      }
    for (size_t i = lo; i < hi; ++i)
      if (contains(op.pred, obj->map_ops[i].id())) remove_succ(obj->map_ops[i], op.id);
    return;
  }
  // Undoing an insert removes its whole group, updates included, and drops a block left empty,
  // renumbering the blocks after it.
  if (op.insert) {
    auto pos = locate(*obj, op.id);
    if (!pos) return;
    Block& b = *obj->blocks[pos->block];
    uint64_t w = elem_width(*obj, b, pos->offset, nullptr);
    bool v = elem_visible(*obj, *pos, nullptr);
    size_t e = group_end(b, pos->offset);
    b.ops.erase(b.ops.begin() + pos->offset, b.ops.begin() + e);
    adjust(*obj, b, pos->offset, -int64_t(v), text ? -int64_t(w) : -int64_t(v));
    if (obj->indexed) obj->elem_block->erase(pid);
    if (b.ops.empty()) {
      obj->blocks.erase(obj->blocks.begin() + pos->block);
      for (size_t i = pos->block; i < obj->blocks.size(); ++i) obj->blocks[i]->index = i;
    }
    return;
  }
  // For an update the stored op is removed (a delete stored none) and its preds lose their
  // successor link.
  auto pos = locate(*obj, op.elem);
  if (!pos) return;
  Block& b = *obj->blocks[pos->block];
  uint64_t w0 = elem_width(*obj, b, pos->offset, nullptr);
  bool v0 = elem_visible(*obj, *pos, nullptr);
  size_t e = group_end(b, pos->offset);
  for (size_t i = pos->offset; i < e; ++i)
    if (b.ops[i].pid == pid) {
      b.ops.erase(b.ops.begin() + i);
      --e;
      break;
    }
  for (size_t i = pos->offset; i < e; ++i)
    if (contains(op.pred, b.ops[i].id())) remove_succ(b.ops[i], op.id);
  uint64_t w1 = elem_width(*obj, b, pos->offset, nullptr);
  bool v1 = elem_visible(*obj, *pos, nullptr);
  adjust(*obj, b, pos->offset, int64_t(v1) - int64_t(v0), text ? int64_t(w1) - int64_t(w0) : int64_t(v1) - int64_t(v0));
}

// Inserts count values with ids first.counter + i of first.actor as a chain, each after the one
// before and the first after elem; ends holds each value's end offset in all.
Status OpSet::insert_run(const OpId& obj_id, const OpId& elem, const OpId& first, std::string_view all,
                         const std::vector<size_t>& ends) {
  const size_t count = ends.size();
  if (count == 0) return {};
  // value(i) slices all between ends[i - 1] and ends[i]: with all "aéb" and ends {1, 3, 4},
  // value(1) is the two bytes of é.
  auto value = [&](size_t i) { return all.substr(i == 0 ? 0 : ends[i - 1], ends[i] - (i == 0 ? 0 : ends[i - 1])); };
  // Ids running past kMaxCounter are refused before anything is stored.
  if (first.counter + count - 1 > kMaxCounter) return make_error("operation id out of range");
  // Typing into an empty text from its start (a new text's first run): the text becomes what
  // pack_grown_texts would make of these inserts, built at once.
  if (Object* o = object(obj_id); o && o->type == ObjType::Text && o->blocks.empty() && elem.counter == 0 &&
                                  first.actor < kMaxActors) {
    // The common case, a message's text: one packed block holding one run of characters.
    bool all_pack = count >= kMinWhole && count <= kPackedMax;
    for (size_t i = 0, from = 0; all_pack && i < count; from = ends[i++])
      all_pack = ends[i] == from + 1 ? uint8_t(all[from]) < 0x80 : packs(value(i));
    if (all_pack) {
      auto p = std::make_unique<PackedText>();
      p->chars.assign(all.substr(0, ends.back()));
      p->count = uint32_t(count);
      // One run covers every character, as their ids are consecutive; pref 0 marks the head of the
      // text.
      p->runs.push_back(CharRun{pack(first), 0, p->count, uint32_t(p->chars.size())});
      auto b = std::make_unique<Block>();
      b->packed = std::move(p);
      b->visible = b->width = count;
      o->blocks.push_back(std::move(b));
      o->elem_block.reset();
      o->indexed = false;
      o->packed = true;
      o->visible = o->width = count;
      touch(obj_id, *o);
      max_op = std::max(max_op, first.counter + count - 1);
      return {};
    }
    // Otherwise the ops apply would store are built in a reused vector and handed to set_elements,
    // which packs what it can.
    std::vector<Op>& ops = m_run_ops;
    ops.clear();
    ops.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const OpId id{first.counter + i, first.actor};
      const uint64_t pref = i == 0 ? 0 : pack(OpId{id.counter - 1, id.actor});
      std::string_view v = value(i);
      Op op;
      if (v.size() <= sizeof op.val) {
        op.pid = pack(id);
        op.pref = pref;
        op.flags = Op::kInsert;
        op.kind = Op::kInlineStr;
        op.len = uint8_t(v.size());
        std::memcpy(&op.val, v.data(), v.size());
      } else {
        op = make_op(id, pref, Action::Set, true, std::string(v));
      }
      ops.push_back(op);
    }
    set_elements(*o, ops, m_pack_scratch);
    touch(obj_id, *o);
    max_op = std::max(max_op, first.counter + count - 1);
    return {};
  }
  // The first value goes where a single insert would go.
  DocOp head;
  head.obj = obj_id;
  head.id = first;
  head.elem_key = true;
  head.elem = elem;
  head.insert = true;
  head.value = std::string(value(0));
  // The first value goes through apply, which places it after elem and checks its id.
  KIVO_TRY(apply(head, true));
  if (count == 1) return {};
  // Each next value is newer than its predecessor, which is newer than the element after it,
  // so it goes right after its predecessor: the run stays together.
  Object& obj = *object(obj_id);
  // locate finds first here, since apply has just inserted it.
  auto pos = locate(obj, first);
  Block& b = *obj.blocks[pos->block];
  const size_t at = pos->offset + 1;
  // An element right after the head whose id lies in the run's range means that id is taken; the
  // head is undone and the run refused.
  if (at < b.ops.size() || pos->block + 1 < obj.blocks.size()) {
    const Op& next = at < b.ops.size() ? b.ops[at] : obj.blocks[pos->block + 1]->ops[0];
    OpId n = next.id();
    if (n.actor == first.actor && n.counter > first.counter && n.counter < first.counter + count) {
      undo(head);
      return make_error("duplicate operation id");
    }
  }
  const bool text = obj.type == ObjType::Text;
  std::vector<Op> run;
  run.reserve(count - 1);
  uint64_t width = 0;
  // The rest are built like the head without apply's checks, each naming the id before it as pref.
  for (size_t i = 1; i < count; ++i) {
    OpId id{first.counter + i, first.actor};
    std::string_view v = value(i);
    Op op;
    if (v.size() <= sizeof op.val) {
      op.pid = pack(id);
      op.pref = pack(OpId{id.counter - 1, id.actor});
      op.flags = Op::kInsert;
      op.kind = Op::kInlineStr;
      op.len = uint8_t(v.size());
      std::memcpy(&op.val, v.data(), v.size());
    } else {
      op = make_op(id, pack(OpId{id.counter - 1, id.actor}), Action::Set, true, std::string(v));
    }
    run.push_back(op);
    width += text ? utf8_length(v) : 1;
  }
  // The head was just inserted and has no updates, so at is its group end and the run goes right
  // after it in one block.
  b.ops.insert(b.ops.begin() + at, run.begin(), run.end());
  if (obj.indexed)
    for (const Op& op : run) obj.elem_block->set(op.pid, &b);
  adjust(obj, b, at, int64_t(run.size()), int64_t(width));
  // Split until the blocks holding the run are small again (a long run takes several cuts).
  for (size_t bi = pos->block, last = pos->block; bi <= last;) {
    // Worked case with one op per element: a block of 700 ops becomes 350 and 350; bi is checked
    // again and cut to 175 and 175, then the walk moves on and cuts the other 350, last rising
    // with each cut.
    size_t blocks = obj.blocks.size();
    if (obj.blocks[bi]->ops.size() > kBlockMax) maybe_split(obj, bi);
    if (obj.blocks.size() > blocks) ++last;  // look at the first half again
    else ++bi;
  }
  max_op = std::max(max_op, first.counter + count - 1);
  return {};
}

}  // namespace kivo::doc::detail
