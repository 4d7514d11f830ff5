/*
 * Wraps a DocState behind the public Document API for reads, history queries, storage and merging.
 * Each read builds a View, which is either the current state or a clock of what the given heads
 * reach, and passes that clock to OpSet queries that decide op visibility. Loading, applying and
 * merging feed decoded changes through a ChangeApplier or detail::apply_changes, and a
 * ChangeApplier changes the state only at commit(). saved_upto counts the change records already
 * covered by a save, and save_incremental emits only the records after it.
 */
#include "runtime/doc/document.h"

#include <sodium.h>

#include <algorithm>

#include "runtime/doc/change_graph.h"
#include "runtime/doc/doc_state.h"
#include "runtime/doc/transaction.h"

namespace kivo::doc {

using detail::Clock;
using detail::DocState;
using detail::Object;
using detail::Op;

namespace {

// Fills a 16-byte actor id from libsodium's random generator; sodium_init() is called first
// because libsodium must be initialized before its random functions are used.
ActorId random_actor() {
  if (sodium_init() < 0) {
  }
  ActorId a(16);
  randombytes_buf(a.data(), a.size());
  return a;
}

// The state a read sees: the whole document, or the part reachable from some heads.
struct View {
  const DocState& st;
  std::optional<Clock> clock;
  const Clock* c() const { return clock ? &*clock : nullptr; }
  // Objects are looked up by the op that created them; with a clock, an object whose creating op
  // lies outside it reads as absent, so objects made after the requested heads are hidden. An id
  // with counter 0 skips that check.
  const Object* object(ObjId id) const {
    OpId oid{id.counter, id.actor};
    const Object* o = st.ops.object(oid);
    if (!o) return nullptr;
    if (clock && id.counter != 0 && !clock->covers(oid)) return nullptr;
    return o;
  }
};

// With at null the clock stays empty, c() returns null, and visibility checks see the current
// state.
View make_view(const DocState& st, const Heads* at) {
  View v{st, std::nullopt};
  if (at) v.clock = detail::clock_at(st, *at);
  return v;
}

bool is_map(const Object& o) { return o.type == ObjType::Map || o.type == ObjType::Table; }

// A make op yields a reference to the object it created, whose id is the op's own id. A counter op
// yields a total that counter_value derives from the group and the view's clock. Any other op
// yields its stored scalar.
Value materialize(const View& v, const Op& op, const Op* group, size_t n) {
  if (detail::is_make(op.action)) {
    OpId id = op.id();
    return Value{ObjectRef{ObjId{id.counter, id.actor}, detail::make_type(op.action)}};
  }
  if (v.st.ops.is_counter(op)) return Value{ScalarValue{Counter{v.st.ops.counter_value(op, group, n, v.c())}}};
  return Value{v.st.ops.value(op)};
}

// Visible values of one group of ops (a map key or a list element), Lamport order.
std::vector<Value> group_values(const View& v, const Op* group, size_t n, bool winner_only) {
  // With winner_only, only the last visible op is materialized, so the latest in Lamport order
  // wins: if ops 0 and 2 of a three-op group are visible, the result is op 2's value. Otherwise
  // each visible op is returned as a conflict.
  std::vector<Value> out;
  const Op* winner = nullptr;
  for (size_t i = 0; i < n; ++i)
    if (v.st.ops.op_visible(group[i], group, n, v.c())) {
      if (winner_only) winner = &group[i];
      else out.push_back(materialize(v, group[i], group, n));
    }
  if (winner) out.push_back(materialize(v, *winner, group, n));
  return out;
}

// Lists and text, unknown objects, and key strings never interned in the op set all give an empty
// result. map_range gives the slice [lo, hi) of map_ops holding this key.
std::vector<Value> key_values(const View& v, ObjId obj, std::string_view key, bool winner_only) {
  const Object* o = v.object(obj);
  if (!o || !is_map(*o)) return {};
  auto k = v.st.ops.find_key(key);
  if (!k) return {};
  auto [lo, hi] = v.st.ops.map_range(*o, *k);
  return group_values(v, o->map_ops.data() + lo, hi - lo, winner_only);
}

// nth maps the index to the block and offset of the index-th visible element under the clock.
// group sets n to the size of that element's op group; scratch is passed to group and stays in
// scope while g is read.
std::vector<Value> index_values(const View& v, ObjId obj, size_t index, bool winner_only) {
  const Object* o = v.object(obj);
  if (!o || is_map(*o)) return {};
  auto pos = v.st.ops.nth(*o, index, v.c());
  if (!pos) return {};
  Op scratch;
  size_t n;
  const Op* g = v.st.ops.group(*o->blocks[pos->block], pos->offset, n, scratch);
  return group_values(v, g, n, winner_only);
}

}  // namespace

Document::Document() : m_state(std::make_unique<DocState>()) { m_state->actor = random_actor(); }
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const ActorId& Document::actor() const { return m_state->actor; }
void Document::set_actor(ActorId actor) { m_state->actor = std::move(actor); }

namespace {
// Feeds every change of a document chunk loaded on its own to the applier.
Status add_document_changes(detail::ChangeApplier& applier, ByteView body, const Document* skip_known) {
  // The chunk is parsed into a separate Document whose history is rebuilt, then each change record
  // is decoded and added. With skip_known, hashes that document already holds are skipped. Any
  // error returns before the caller commits.
  Document other;
  KIVO_TRY(detail::load_document(other.state(), body));
  if (!detail::ensure_history(other.state())) return make_error(other.state().history_error);
  for (const auto& rec : other.state().changes) {
    if (skip_known && skip_known->has_change(rec.hash)) continue;
    KIVO_TRY_ASSIGN(c, decode_change_header(rec.bytes));
    KIVO_TRY(applier.add(std::move(c)));
  }
  return {};
}
}  // namespace

// Only a Document chunk that comes before every other chunk is loaded straight into the new state,
// and the applier is created after it so it builds on that state. Each later chunk goes through
// the applier. For chunks [doc, change, change], the doc is loaded and the two changes are then
// applied.
Result<Document> Document::load(ByteView bytes) {
  Document doc;
  Reader r(bytes);
  std::optional<detail::ChangeApplier> applier;
  while (!r.done()) {
    KIVO_TRY_ASSIGN(chunk, read_chunk(r));
    if (chunk.type == ChunkType::Document && !applier) {
      KIVO_TRY(detail::load_document(*doc.m_state, chunk.body));
      applier.emplace(*doc.m_state);
      continue;
    }
    if (!applier) applier.emplace(*doc.m_state);
    if (chunk.type == ChunkType::Document) {
      KIVO_TRY(add_document_changes(*applier, chunk.body, nullptr));
    } else {
      KIVO_TRY_ASSIGN(c, decode_change_header(chunk));
      KIVO_TRY(applier->add(std::move(c)));
    }
  }
  if (applier) applier->commit();
  // Marks all loaded changes as saved, so a following save_incremental returns only newer ones.
  doc.m_state->saved_upto = doc.m_state->changes.size();
  return doc;
}

// A document chunk here never replaces the state; its changes are added, minus those already held.
// Any failure returns before commit().
Status Document::load_incremental(ByteView bytes) {
  Reader r(bytes);
  detail::ChangeApplier applier(*m_state);
  while (!r.done()) {
    KIVO_TRY_ASSIGN(chunk, read_chunk(r));
    if (chunk.type == ChunkType::Document) {
      KIVO_TRY(add_document_changes(applier, chunk.body, this));
    } else {
      KIVO_TRY_ASSIGN(c, decode_change_header(chunk));
      KIVO_TRY(applier.add(std::move(c)));
    }
  }
  applier.commit();
  return {};
}

// Round-trips through save() and load(), then copies the queue of waiting changes and the actor,
// which the fresh Document would otherwise pick at random.
Document Document::clone() const {
  auto loaded = load(save());
  Document doc = loaded.ok() ? std::move(loaded).value() : Document();
  doc.m_state->queue = m_state->queue;
  doc.m_state->actor = m_state->actor;
  return doc;
}

std::optional<Value> Document::get(ObjId obj, std::string_view key, const Heads* at) const {
  auto v = key_values(make_view(*m_state, at), obj, key, true);
  if (v.empty()) return std::nullopt;
  return std::move(v.back());
}

std::optional<Value> Document::get(ObjId obj, size_t index, const Heads* at) const {
  auto v = index_values(make_view(*m_state, at), obj, index, true);
  if (v.empty()) return std::nullopt;
  return std::move(v.back());
}

std::vector<Value> Document::get_all(ObjId obj, std::string_view key, const Heads* at) const {
  return key_values(make_view(*m_state, at), obj, key, false);
}

std::vector<Value> Document::get_all(ObjId obj, size_t index, const Heads* at) const {
  return index_values(make_view(*m_state, at), obj, index, false);
}

// Each run of adjacent ops with the same key index is treated as one key. A key is listed once if
// any of its ops is visible, so deleted keys drop out. Output follows map_ops order.
std::vector<std::string> Document::keys(ObjId obj, const Heads* at) const {
  View v = make_view(*m_state, at);
  std::vector<std::string> out;
  const Object* o = v.object(obj);
  if (!o || !is_map(*o)) return out;
  const auto& ops = o->map_ops;
  for (size_t i = 0; i < ops.size();) {
    size_t e = i + 1;
    while (e < ops.size() && ops[e].key() == ops[i].key()) ++e;
    for (size_t j = i; j < e; ++j)
      if (m_state->ops.op_visible(ops[j], ops.data() + i, e - i, v.c())) {
        out.push_back(m_state->ops.keys[ops[i].key()]);
        break;
      }
    i = e;
  }
  return out;
}

// A map's length is its visible key count from a full keys() scan. Lists and text ask the op set
// for the visible length under the clock.
size_t Document::length(ObjId obj, const Heads* at) const {
  View v = make_view(*m_state, at);
  const Object* o = v.object(obj);
  if (!o) return 0;
  if (is_map(*o)) return keys(obj, at).size();
  return m_state->ops.length(*o, v.c());
}

std::string Document::text(ObjId obj, const Heads* at) const {
  View v = make_view(*m_state, at);
  const Object* o = v.object(obj);
  if (!o || o->type != ObjType::Text) return {};
  return m_state->ops.text(*o, v.c());
}

// No View is built here or in revision, so both see only the current state.
std::optional<ObjType> Document::object_type(ObjId obj) const {
  const Object* o = m_state->ops.object(OpId{obj.counter, obj.actor});
  if (!o) return std::nullopt;
  return o->type;
}

uint64_t Document::revision(ObjId obj) const {
  const Object* o = m_state->ops.object(OpId{obj.counter, obj.actor});
  return o ? m_state->ops.observe_revision(*o) : 0;
}

std::optional<std::vector<ObjId>> Document::changed_since(uint64_t revision) const {
  auto ids = m_state->ops.stamped_since(revision);
  if (!ids) return std::nullopt;
  std::vector<ObjId> out;
  out.reserve(ids->size());
  for (const OpId& id : *ids) out.push_back(ObjId{id.counter, id.actor});
  return out;
}

// Always reads the current state. Blocks with no visible ops are skipped whole. group sets n so i
// steps from one element's op group to the next, and index counts only elements that have a
// visible value.
void Document::for_each_element(ObjId list, const std::function<void(size_t, const Value&)>& f) const {
  View v = make_view(*m_state, nullptr);
  const Object* o = v.object(list);
  if (!o || is_map(*o)) return;
  size_t index = 0;
  for (const auto& b : o->blocks) {
    if (b->visible == 0) continue;
    Op scratch;
    for (size_t i = 0, n = 0; i < detail::OpSet::block_size(*b); i += n) {
      const Op* g = m_state->ops.group(*b, i, n, scratch);
      auto vals = group_values(v, g, n, true);
      if (!vals.empty()) f(index++, vals.back());
    }
  }
}

void Document::for_each_entry(ObjId map, const std::function<void(const std::string&, const Value&)>& f) const {
  View v = make_view(*m_state, nullptr);
  const Object* o = v.object(map);
  if (!o || !is_map(*o)) return;
  const auto& ops = o->map_ops;
  for (size_t i = 0; i < ops.size();) {
    size_t e = i + 1;
    while (e < ops.size() && ops[e].key() == ops[i].key()) ++e;
    auto vals = group_values(v, ops.data() + i, e - i, true);
    if (!vals.empty()) f(m_state->ops.keys[ops[i].key()], vals.back());
    i = e;
  }
}

Heads Document::heads() const { return m_state->heads; }

// Dependency indexes are turned into hashes and sorted, so their order does not depend on storage
// order.
std::vector<ChangeInfo> Document::changes() const {
  detail::ensure_history(*m_state);
  std::vector<ChangeInfo> out;
  for (const auto& r : m_state->changes) {
    ChangeInfo i;
    i.hash = r.hash;
    i.actor = m_state->ops.actors[r.actor];
    i.seq = r.seq;
    i.start_op = r.start_op;
    i.max_op = r.max_op;
    i.time = r.time;
    i.message = r.message;
    for (uint32_t d : r.deps) i.deps.push_back(m_state->changes[d].hash);
    std::sort(i.deps.begin(), i.deps.end());
    out.push_back(std::move(i));
  }
  return out;
}

// Records with empty bytes are left out, so the result can have fewer entries than missing.
std::vector<Bytes> Document::get_changes(const Heads& have_heads) const {
  auto missing = detail::changes_missing(*m_state, have_heads);
  detail::ensure_history_for(*m_state, missing);
  std::vector<Bytes> out;
  out.reserve(missing.size());
  for (uint32_t i : missing)
    if (!m_state->changes[i].bytes.empty()) out.push_back(m_state->changes[i].bytes);
  return out;
}

std::optional<Bytes> Document::get_change(const ChangeHash& hash) const {
  auto i = detail::change_index(*m_state, hash);
  if (!i || m_state->changes[*i].bytes.empty()) return std::nullopt;
  return m_state->changes[*i].bytes;
}

bool Document::has_change(const ChangeHash& hash) const { return detail::change_index(*m_state, hash).has_value(); }

// A queued change's dependency is missing only if it is neither held nor queued itself; heads that
// are not held are added too. Sort plus unique reports each hash once, so two queued changes that
// both need X give X once.
std::vector<ChangeHash> Document::missing_deps(const Heads& heads) const {
  std::vector<ChangeHash> out;
  std::vector<ChangeHash> queued;
  for (const auto& q : m_state->queue) queued.push_back(q.hash);
  for (const auto& q : m_state->queue)
    for (const auto& d : q.deps)
      if (!has_change(d) && std::find(queued.begin(), queued.end(), d) == queued.end()) out.push_back(d);
  for (const auto& h : heads)
    if (!has_change(h)) out.push_back(h);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Transaction Document::begin() { return Transaction(*this); }

// Although const, this moves saved_upto to the end because the bytes cover every change, so a
// following save_incremental is empty.
Bytes Document::save() const {
  Bytes out = detail::save_document(*m_state);
  m_state->saved_upto = m_state->changes.size();
  return out;
}

// Concatenates the stored bytes of records from saved_upto on, in record order, then marks them
// saved; a second call in a row returns nothing.
Bytes Document::save_incremental() {
  Bytes out;
  for (size_t i = m_state->saved_upto; i < m_state->changes.size(); ++i) {
    const auto& b = m_state->changes[i].bytes;
    out.insert(out.end(), b.begin(), b.end());
  }
  m_state->saved_upto = m_state->changes.size();
  return out;
}

Status Document::apply_changes(const std::vector<Bytes>& changes) {
  detail::ChangeApplier applier(*m_state);
  for (const auto& b : changes) {
    KIVO_TRY_ASSIGN(c, decode_change_header(b));
    KIVO_TRY(applier.add(std::move(c)));
  }
  applier.commit();
  return {};
}

// Collects the other document's changes that this one lacks, plus its queued changes, and applies
// them in one call. If the other document's history cannot be rebuilt, its history_error is
// returned.
Status Document::merge(const Document& other) {
  if (!detail::ensure_history(*other.m_state)) return make_error(other.m_state->history_error);
  std::vector<Change> decoded;
  for (const auto& rec : other.m_state->changes) {
    if (has_change(rec.hash)) continue;
    KIVO_TRY_ASSIGN(c, decode_change_header(rec.bytes));
    decoded.push_back(std::move(c));
  }
  for (const auto& q : other.m_state->queue) decoded.push_back(q);
  return detail::apply_changes(*m_state, std::move(decoded));
}

}  // namespace kivo::doc
