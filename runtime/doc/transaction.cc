/*
 * Implements local edits through a Transaction. Each write builds a DocOp, numbers it after the
 * document's max_op, applies it to the op set at once so reads see it, and keeps it in m_ops.
 * commit() turns the kept ops into one Change (deps are the current heads, other actors are
 * renumbered locally, ops go into columns) and records it; rollback() undoes the ops in reverse
 * and restores max_op. Only one open transaction per document is allowed, guarded by
 * st.in_transaction. map_write and list_write compute pred, the visible ops a write replaces, and
 * the public methods are thin wrappers around them.
 */
#include "runtime/doc/transaction.h"

#include <algorithm>
#include <chrono>

#include "runtime/doc/doc_state.h"
#include "runtime/doc/document.h"

namespace kivo::doc {

using detail::DocOp;
using detail::Object;
using detail::Op;

namespace {
constexpr int kPut = -1;  // Set, or Make* when the value says so
// Table objects are keyed by strings like maps, so they take the map paths.
bool is_map(const Object& o) { return o.type == ObjType::Map || o.type == ObjType::Table; }
Action make_action(ObjType t) {
  switch (t) {
    case ObjType::List: return Action::MakeList;
    case ObjType::Text: return Action::MakeText;
    case ObjType::Table: return Action::MakeTable;
    default: return Action::MakeMap;
  }
}

// Splits UTF-8 text into its Unicode scalar values (one string each).
std::vector<std::string_view> scalars(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i + 1;
    while (j < s.size() && (uint8_t(s[j]) & 0xc0) == 0x80) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}
}  // namespace

Transaction::Transaction(Document& doc) : m_doc(&doc) {
  auto& st = doc.state();
  // A second transaction starts closed, so all its writes fail and its destructor does not roll
  // back the open one.
  if (st.in_transaction) {
    m_open = false;
    return;
  }
  st.in_transaction = true;
  // Op counters continue from max_op. local_op numbers ops m_start_op, m_start_op + 1 and so on,
  // which commit relies on to compute the change's last op.
  m_start_op = st.ops.max_op + 1;
}

Transaction::~Transaction() {
  // A transaction that is still open when destroyed reverts its writes. A moved-from one has a
  // null m_doc and does nothing.
  if (m_open && m_doc) rollback();
}

Transaction::Transaction(Transaction&& o) noexcept
    : m_doc(o.m_doc), m_ops(std::move(o.m_ops)), m_open(o.m_open), m_start_op(o.m_start_op), m_me(o.m_me) {
  o.m_doc = nullptr;
  o.m_open = false;
}

size_t Transaction::pending_ops() const { return m_ops.size(); }

Status Transaction::local_op(DocOp op) {
  if (!m_open) return make_error("transaction is closed (or another one is open)");
  auto& st = m_doc->state();
  // The actor slot is looked up at the first write and reused after that.
  if (m_me == UINT32_MAX) m_me = detail::actor_slot(st, st.actor);
  if (m_me >= detail::kMaxActors) return make_error("too many actors in the document");
  op.id = OpId{m_start_op + m_ops.size(), m_me};
  // The op is applied before it is kept, so an op that fails to apply is not recorded.
  KIVO_TRY(st.ops.apply(op));
  m_ops.push_back(std::move(op));
  return {};
}

Result<ObjId> Transaction::map_write(ObjId obj, std::string_view key, int action, ScalarValue value) {
  if (!m_open) return make_error("transaction is closed (or another one is open)");
  auto& ops = m_doc->state().ops;
  OpId oid{obj.counter, obj.actor};
  Object* o = ops.object(oid);
  if (!o) return make_error("unknown object");
  if (!is_map(*o)) return make_error("not a map");
  DocOp d;
  d.obj = oid;
  d.key = ops.intern_key(key);
  // The ops on this key that are still visible become pred, the values this write replaces.
  // counter records whether any of them is a counter.
  auto [lo, hi] = ops.map_range(*o, d.key);
  bool counter = false;
  for (size_t i = lo; i < hi; ++i)
    if (ops.op_visible(o->map_ops[i], o->map_ops.data() + lo, hi - lo, nullptr)) {
      d.pred.push_back(o->map_ops[i].id());
      counter = counter || ops.is_counter(o->map_ops[i]);
    }
  d.action = Action(action);
  // Deleting a key that holds nothing writes no op and returns ROOT.
  if (d.action == Action::Delete && d.pred.empty()) return ROOT;
  if (d.action == Action::Increment && !counter) return make_error("increment of a value that is not a counter");
  d.value = std::move(value);
  KIVO_TRY(local_op(std::move(d)));
  const auto& last = m_ops.back();
  // Returns the new op's id, which is the id of the created object for the Make* actions.
  return ObjId{last.id.counter, last.id.actor};
}

Result<ObjId> Transaction::list_write(ObjId obj, size_t index, bool insert, int action, ScalarValue value) {
  if (!m_open) return make_error("transaction is closed (or another one is open)");
  auto& ops = m_doc->state().ops;
  OpId oid{obj.counter, obj.actor};
  Object* o = ops.object(oid);
  if (!o) return make_error("unknown object");
  if (is_map(*o)) return make_error("not a list or text");
  ops.expand(*o);  // the element ops are read below
  DocOp d;
  d.obj = oid;
  d.elem_key = true;
  d.insert = insert;
  d.action = Action(action);
  d.value = std::move(value);
  if (insert) {
    // index == length appends. For index 0, elem stays default, which places the element at the
    // start; otherwise it is the id of the element at index - 1.
    if (index > ops.length(*o, nullptr)) return make_error("index out of range");
    if (index > 0) {
      auto pos = ops.nth(*o, index - 1, nullptr);
      if (!pos) return make_error("index out of range");
      d.elem = o->blocks[pos->block]->ops[pos->offset].id();
    }
  } else {
    auto pos = ops.nth(*o, index, nullptr);
    if (!pos) return make_error("index out of range");
    const auto& b = *o->blocks[pos->block];
    d.elem = b.ops[pos->offset].id();
    // Set, Delete and Increment target an existing element; group_end bounds the ops on that
    // element, and the visible ones become pred.
    size_t e = ops.group_end(b, pos->offset);
    bool counter = false;
    for (size_t i = pos->offset; i < e; ++i)
      if (ops.op_visible(b.ops[i], b.ops.data() + pos->offset, e - pos->offset, nullptr)) {
        d.pred.push_back(b.ops[i].id());
        counter = counter || ops.is_counter(b.ops[i]);
      }
    if (d.action == Action::Increment && !counter) return make_error("increment of a value that is not a counter");
  }
  KIVO_TRY(local_op(std::move(d)));
  const auto& last = m_ops.back();
  return ObjId{last.id.counter, last.id.actor};
}

Status Transaction::put(ObjId obj, std::string_view key, ScalarValue value) {
  KIVO_TRY(map_write(obj, key, int(Action::Set), std::move(value)));
  return {};
}

Result<ObjId> Transaction::put_object(ObjId obj, std::string_view key, ObjType type) {
  return map_write(obj, key, int(make_action(type)), Null{});
}

Status Transaction::put(ObjId list, size_t index, ScalarValue value) {
  KIVO_TRY(list_write(list, index, false, int(Action::Set), std::move(value)));
  return {};
}

Result<ObjId> Transaction::put_object(ObjId list, size_t index, ObjType type) {
  return list_write(list, index, false, int(make_action(type)), Null{});
}

Status Transaction::insert(ObjId list, size_t index, ScalarValue value) {
  KIVO_TRY(list_write(list, index, true, int(Action::Set), std::move(value)));
  return {};
}

Result<ObjId> Transaction::insert_object(ObjId list, size_t index, ObjType type) {
  return list_write(list, index, true, int(make_action(type)), Null{});
}

Status Transaction::delete_key(ObjId obj, std::string_view key) {
  KIVO_TRY(map_write(obj, key, int(Action::Delete), Null{}));
  return {};
}

Status Transaction::delete_index(ObjId list, size_t index) {
  KIVO_TRY(list_write(list, index, false, int(Action::Delete), Null{}));
  return {};
}

Status Transaction::increment(ObjId obj, std::string_view key, int64_t by) {
  KIVO_TRY(map_write(obj, key, int(Action::Increment), by));
  return {};
}

Status Transaction::increment(ObjId list, size_t index, int64_t by) {
  KIVO_TRY(list_write(list, index, false, int(Action::Increment), by));
  return {};
}

Status Transaction::splice_text(ObjId text_obj, size_t pos, size_t del, std::string_view text) {
  if (!m_open) return make_error("transaction is closed (or another one is open)");
  auto& ops = m_doc->state().ops;
  OpId oid{text_obj.counter, text_obj.actor};
  Object* o = ops.object(oid);
  if (!o) return make_error("unknown object");
  if (o->type != ObjType::Text) return make_error("not a text object");
  ops.expand(*o);  // the element ops are read below
  size_t len = ops.length(*o, nullptr);
  if (pos > len) return make_error("text position out of range");
  // del is clamped to the scalars present: length 5, pos 3 and del 10 give del 2.
  del = std::min(del, len - pos);
  auto parts = scalars(text);
  // Like the reference: insert the new text first, then delete the old text after it.
  auto delete_after = [&]() -> Status {
    // The old text now sits after the inserted scalars, and each delete shifts the next one down
    // into the same index. With pos 2 and 3 scalars inserted, all deletes go to index 5.
    for (size_t i = 0; i < del; ++i) KIVO_TRY(delete_index(text_obj, pos + parts.size()));
    return {};
  };
  if (parts.empty()) return delete_after();
  DocOp d;
  d.obj = oid;
  d.elem_key = true;
  d.insert = true;
  // The first scalar goes after the element at pos - 1, and each later one after the scalar before
  // it, as d.elem advances.
  if (pos > 0) {
    auto p = ops.nth(*o, pos - 1, nullptr);
    if (!p) return make_error("text position out of range");
    d.elem = o->blocks[p->block]->ops[p->offset].id();
  }
  for (auto s : parts) {
    DocOp op = d;
    op.value = std::string(s);
    KIVO_TRY(local_op(std::move(op)));
    d.elem = m_ops.back().id;
  }
  return delete_after();
}

Status Transaction::splice_text_diffed(ObjId text_obj, std::string_view new_text) {
  // The current text already includes this transaction's earlier writes.
  std::string old = m_doc->text(text_obj);
  auto a = scalars(old);
  auto b = scalars(new_text);
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  // The suffix is limited so it cannot overlap the prefix. "cat" to "cart" gives prefix 2 and
  // suffix 1, so del is 0, ins is "r", and the splice happens at 2.
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  size_t del = a.size() - prefix - suffix;
  std::string ins;
  for (size_t i = prefix; i < b.size() - suffix; ++i) ins += b[i];
  if (del == 0 && ins.empty()) return {};
  return splice_text(text_obj, prefix, del, ins);
}

std::optional<ChangeHash> Transaction::commit(std::string_view message, std::optional<int64_t> time) {
  if (!m_open) return std::nullopt;
  auto& st = m_doc->state();
  // The transaction is closed before the empty check, so a commit with no ops still ends it.
  m_open = false;
  st.in_transaction = false;
  if (m_ops.empty()) return std::nullopt;
  const auto& actors = st.ops.actors;
  uint32_t me = detail::actor_slot(st, st.actor);
  Change c;
  c.actor = st.actor;
  // seq is one more than the number of changes recorded for this actor.
  c.seq = st.actor_changes[me].size() + 1;
  c.start_op = m_start_op;
  c.time = time ? *time
                : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  c.message = std::string(message);
  c.deps = st.heads;
  std::vector<uint32_t> others;
  // Collects the slots of actors other than ours that the ops refer to. A zero counter stands for
  // the root or the head of a list, which names no actor.
  auto note = [&](const OpId& id, bool present) {
    if (present && id.actor != me) others.push_back(id.actor);
  };
  for (const auto& op : m_ops) {
    note(op.obj, op.obj.counter != 0);
    note(op.elem, op.elem_key && op.elem.counter != 0);
    for (const auto& p : op.pred) note(p, true);
  }
  // Other actors are ordered by their actor ids, then deduplicated. In the change, local index 0
  // is the author and the others are numbered 1, 2 and so on in that order.
  std::sort(others.begin(), others.end(), [&](uint32_t a, uint32_t b) { return actors[a] < actors[b]; });
  others.erase(std::unique(others.begin(), others.end()), others.end());
  std::vector<uint32_t> local(actors.size(), 0);
  for (uint32_t i = 0; i < others.size(); ++i) {
    local[others[i]] = i + 1;
    c.other_actors.push_back(actors[others[i]]);
  }
  auto loc = [&](const OpId& id) { return id.counter ? OpId{id.counter, local[id.actor]} : OpId{}; };
  // The operations go straight into the change's columns.
  ChangeColumns cols;
  std::vector<OpId> pred;
  std::vector<std::string_view> run;
  auto typed = [](const DocOp& o) {
    // Plain inserts of a string value with no pred, such as typed text.
    return o.insert && o.elem_key && o.action == Action::Set && o.pred.empty() && std::holds_alternative<std::string>(o.value);
  };
  for (size_t i = 0; i < m_ops.size(); ++i) {
    auto& op = m_ops[i];
    if (typed(op)) {  // typed text goes into the columns a run at a time
      size_t j = i + 1;
      while (j < m_ops.size() && typed(m_ops[j]) && m_ops[j].obj == op.obj && m_ops[j].elem == m_ops[j - 1].id) ++j;
      // A lone typed op goes through the general path below.
      if (j - i > 1) {
        run.clear();
        for (size_t k = i; k < j; ++k) run.push_back(std::get<std::string>(m_ops[k].value));
        cols.typed(loc(op.obj), loc(op.elem), op.id.counter, run.data(), run.size());
        i = j - 1;
        continue;
      }
    }
    cols.op(loc(op.obj), op.elem_key, op.elem_key ? nullptr : &st.ops.keys[op.key], op.elem_key ? loc(op.elem) : OpId{},
            op.insert, op.action);
    if (auto str = std::get_if<std::string>(&op.value)) cols.str_value(*str);
    else cols.value(op.value);
    pred = op.pred;
    // Preds are sorted in the op set's order while they still carry document slots, and only then
    // mapped to local numbers.
    std::sort(pred.begin(), pred.end(), [&](const OpId& x, const OpId& y) { return st.ops.less(x, y); });
    for (auto& p : pred) p = loc(p);
    cols.preds(pred.data(), pred.size());
  }
  uint64_t max_op = m_start_op + m_ops.size() - 1;
  m_ops.clear();
  // finish_change fills in c.hash, which is read on the next line.
  finish_change(c, cols);
  ChangeHash h = c.hash;
  detail::record_change(st, std::move(c), max_op);
  return h;
}

void Transaction::rollback() {
  if (!m_open) return;
  auto& st = m_doc->state();
  // Ops are undone newest first, and max_op is reset, so the next transaction reuses the same
  // counters.
  for (auto it = m_ops.rbegin(); it != m_ops.rend(); ++it) st.ops.undo(*it);
  m_ops.clear();
  st.ops.max_op = m_start_op - 1;
  m_open = false;
  st.in_transaction = false;
}

}  // namespace kivo::doc
