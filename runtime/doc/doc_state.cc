#include "runtime/doc/doc_state.h"

#include <algorithm>
#include <unordered_set>

namespace kivo::doc::detail {

uint32_t actor_slot(DocState& st, const ActorId& a) {
  uint32_t i = st.ops.intern_actor(a);
  if (st.actor_changes.size() <= i) st.actor_changes.resize(i + 1);
  return i;
}

bool ensure_history(const DocState& cst) {
  if (cst.unhashed == 0) return true;
  if (!cst.history_error.empty()) return false;
  // The rebuilt hashes are a cache of what the operations already determine.
  auto& st = const_cast<DocState&>(cst);
  Status s = materialize_history(st);
  if (!s.ok()) {
    st.history_error = s.error().message;
    return false;
  }
  return true;
}

std::optional<uint32_t> change_index(const DocState& st, const ChangeHash& hash) {
  if (auto i = st.by_hash.find(hash)) return i;
  if (st.unhashed == 0 || !ensure_history(st)) return std::nullopt;
  return st.by_hash.find(hash);
}

void ensure_history_for(const DocState& st, const std::vector<uint32_t>& indices) {
  if (st.unhashed == 0) return;
  for (uint32_t i : indices)
    if (i < st.unhashed) {
      ensure_history(st);
      return;
    }
}

// The map keys (or actors) met last with their interned indices: the operations of a change,
// and of the changes around it, mostly use the same few.
template <typename K>
class RecentIndex {
public:
  template <typename Intern>
  uint32_t get(const K& k, Intern&& intern) {
    for (size_t i = 0; i < m_used; ++i)
      if (m_keys[i] == k) return m_index[i];
    const uint32_t v = intern(k);
    m_keys[m_next] = k;
    m_index[m_next] = v;
    m_next = (m_next + 1) % kSize;
    m_used = std::min(m_used + 1, kSize);
    return v;
  }

private:
  static constexpr size_t kSize = 8;
  K m_keys[kSize];
  uint32_t m_index[kSize] = {};
  size_t m_used = 0, m_next = 0;
};
using RecentKeys = RecentIndex<std::string>;
using RecentActors = RecentIndex<ActorId>;

namespace {

void add_head(DocState& st, const ChangeRecord& rec) {
  Heads& heads = st.heads;
  heads.erase(std::remove_if(heads.begin(), heads.end(),
                             [&](const ChangeHash& h) {
                               for (uint32_t d : rec.deps)
                                 if (st.changes[d].hash == h) return true;
                               return false;
                             }),
              heads.end());
  heads.insert(std::upper_bound(heads.begin(), heads.end(), rec.hash), rec.hash);
}

// Operation `index` of a change, as read from its chunk, in document actor indices (idx maps
// the change's actors); its value moves into d.
void to_doc_op(DocState& st, const Change& c, uint64_t index, ChangeOp& cop, const std::vector<uint32_t>& idx,
               RecentKeys& keys, DocOp& d) {
  auto tr = [&](const OpId& id) { return OpId{id.counter, idx[id.actor]}; };
  d.obj = cop.obj.counter == 0 ? OpId{} : tr(cop.obj);
  d.id = OpId{c.start_op + index, idx[0]};
  d.elem_key = cop.elem_key;
  d.key = 0;
  if (!cop.elem_key) d.key = keys.get(cop.key, [&](const std::string& k) { return st.ops.intern_key(k); });
  d.elem = cop.elem.counter == 0 ? OpId{} : tr(cop.elem);
  d.insert = cop.insert;
  d.action = cop.action;
  d.value = std::move(cop.value);
  d.pred.clear();
  for (const auto& p : cop.pred) d.pred.push_back(tr(p));
}

// Undoes the first n operations of a change (all when n is larger), newest first.
void undo_ops(DocState& st, const Change& c, uint64_t n, const std::vector<uint32_t>& idx) {
  std::vector<DocOp> ops;
  ChangeOpReader reader(c);
  ChangeOp cop;
  RecentKeys keys;
  while (ops.size() < n && reader.next(cop)) {
    uint64_t index = ops.size();
    to_doc_op(st, c, index, cop, idx, keys, ops.emplace_back());
  }
  for (size_t k = ops.size(); k-- > 0;) st.ops.undo(ops[k]);
}

void actor_map(DocState& st, const Change& c, std::vector<uint32_t>& idx, RecentActors& actors) {
  auto slot = [&](const ActorId& a) { return actor_slot(st, a); };
  idx.clear();
  idx.push_back(actors.get(c.actor, slot));
  for (const auto& a : c.other_actors) idx.push_back(actors.get(a, slot));
}

std::vector<uint32_t> actor_map(DocState& st, const Change& c) {
  std::vector<uint32_t> idx;
  RecentActors actors;
  actor_map(st, c, idx, actors);
  return idx;
}

}  // namespace

// Buffers apply_one reuses from one change to the next.
struct ApplyScratch {
  std::vector<uint32_t> idx;
  RecentActors actors;
  RecentKeys keys;
  ChangeOp cop;
  DocOp d;
  std::string run_values;
  std::vector<size_t> run_ends;
};

namespace {

// Applies one change whose dependencies are present (their indices in deps): all of its
// operations or none.
Status apply_one(DocState& st, Change&& c, std::vector<uint32_t>& deps, ApplyScratch& sc) {
  if (st.ops.actors.size() + 1 + c.other_actors.size() > kMaxActors) return make_error("too many actors in the document");
  std::vector<uint32_t>& idx = sc.idx;
  actor_map(st, c, idx, sc.actors);
  uint32_t author = idx[0];
  auto& seqs = st.actor_changes[author];
  if (c.seq != seqs.size() + 1) return make_error("change out of sequence for its actor");
  if (!seqs.empty() && c.start_op <= st.changes[seqs.back()].max_op) return make_error("change reuses operation ids");
  uint64_t saved_max = st.ops.max_op;
  // The operations go from the chunk's columns into the operation set as they are read.
  // Strings inserted one after another, each after the one before (typed text), go in as
  // one run.
  ChangeOpReader reader(c);
  ChangeOp& cop = sc.cop;
  DocOp& d = sc.d;
  uint64_t applied = 0;
  OpId run_obj, run_elem;  // in the change's actor indices
  std::string& run_values = sc.run_values;
  std::vector<size_t>& run_ends = sc.run_ends;
  run_values.clear();
  run_ends.clear();
  auto tr = [&](const OpId& id) { return id.counter == 0 ? OpId{} : OpId{id.counter, idx[id.actor]}; };
  auto flush_run = [&]() -> Status {
    if (run_ends.empty()) return {};
    KIVO_TRY(st.ops.insert_run(tr(run_obj), tr(run_elem), OpId{c.start_op + applied, author}, run_values, run_ends));
    applied += run_ends.size();
    run_ends.clear();
    run_values.clear();
    return {};
  };
  Status s;
  while (reader.next(cop)) {
    auto* str = std::get_if<std::string>(&cop.value);
    bool typed = str && cop.insert && cop.elem_key && cop.action == Action::Set && cop.pred.empty();
    if (typed && !run_ends.empty() && cop.obj == run_obj &&
        cop.elem == OpId{c.start_op + applied + run_ends.size() - 1, 0}) {
      run_values += *str;
      run_ends.push_back(run_values.size());
      size_t each = 0;
      for (uint64_t k = reader.next_typed(run_values, each); k > 0; --k) run_ends.push_back(run_ends.back() + each);
      continue;
    }
    s = flush_run();
    if (!s.ok()) break;
    if (typed) {
      run_obj = cop.obj;
      run_elem = cop.elem;
      run_values = *str;
      run_ends.push_back(run_values.size());
      continue;
    }
    to_doc_op(st, c, applied, cop, idx, sc.keys, d);
    s = st.ops.apply(d, true);
    if (!s.ok()) break;
    ++applied;
  }
  if (s.ok()) s = flush_run();
  if (s.ok() && !reader.error().empty()) s = make_error(reader.error());
  if (!s.ok()) {
    undo_ops(st, c, applied, idx);
    st.ops.max_op = saved_max;
    return s;
  }
  ChangeRecord rec;
  rec.hash = c.hash;
  rec.actor = author;
  rec.seq = c.seq;
  rec.start_op = c.start_op;
  rec.max_op = c.start_op + applied - 1;
  rec.time = c.time;
  rec.message = std::move(c.message);
  rec.deps = std::move(deps);
  rec.extra = std::move(c.extra);
  rec.bytes = std::move(c.bytes);
  uint32_t index = uint32_t(st.changes.size());
  st.by_hash.emplace(rec.hash, index);
  seqs.push_back(index);
  st.changes.push_back(std::move(rec));
  add_head(st, st.changes.back());
  return {};
}

// The indices of a change's dependencies; false when some are missing. A change mostly
// depends on changes applied just before it, which are looked at before the hash index.
bool dep_indices(const DocState& st, const Change& c, std::vector<uint32_t>& out) {
  out.clear();
  const size_t n = st.changes.size();
  for (const auto& d : c.deps) {
    std::optional<uint32_t> found;
    // (Loaded changes not yet rebuilt have no hash: zero never names a change.)
    for (size_t i = n; d != ChangeHash{} && i-- > std::max<size_t>(n, 8) - 8;)
      if (st.changes[i].hash == d) {
        found = uint32_t(i);
        break;
      }
    if (!found) found = change_index(st, d);
    if (!found) return false;
    out.push_back(*found);
  }
  return true;
}

}  // namespace

ChangeApplier::ChangeApplier(DocState& st)
    : m_st(st),
      m_changes(st.changes.size()),
      m_heads(st.heads),
      m_max_op(st.ops.max_op),
      m_queue(st.queue),
      m_scratch(std::make_unique<ApplyScratch>()) {
  for (const auto& q : m_queue) m_queued.insert(q.hash);
}

ChangeApplier::~ChangeApplier() {
  if (!m_done) rollback();
}

Status ChangeApplier::add(Change&& c) {
  if (m_st.in_transaction) return make_error("cannot apply changes during a transaction");
  if ((may_be_known(c) && change_index(m_st, c.hash)) || m_queued.count(c.hash)) return {};
  std::vector<uint32_t> deps;
  if (!dep_indices(m_st, c, deps)) {
    KIVO_TRY(check_change_ops(c));  // what waits in the queue is known to be well formed
    m_queued.insert(c.hash);
    m_queue.push_back(std::move(c));
    return {};
  }
  KIVO_TRY(apply_one(m_st, std::move(c), deps, *m_scratch));
  // Queued changes may have been waiting for this one.
  for (bool progress = true; progress && !m_queue.empty();) {
    progress = false;
    for (size_t i = 0; i < m_queue.size(); ++i) {
      if (!dep_indices(m_st, m_queue[i], deps)) continue;
      Change q = std::move(m_queue[i]);
      m_queue.erase(m_queue.begin() + i);
      m_queued.erase(q.hash);
      KIVO_TRY(apply_one(m_st, std::move(q), deps, *m_scratch));
      progress = true;
      break;
    }
  }
  return {};
}

bool ChangeApplier::may_be_known(const Change& c) {
  // An actor's changes are numbered 1, 2, ... without gaps, so a document holds a change only
  // when it holds at least seq changes of its actor. Changes mostly come in runs of one actor.
  const OpSet& ops = m_st.ops;
  if (m_actor >= ops.actors.size() || ops.actors[m_actor] != c.actor) {
    auto it = ops.actor_index.find(std::string(c.actor.begin(), c.actor.end()));
    if (it == ops.actor_index.end()) return false;
    m_actor = it->second;
  }
  return m_actor < m_st.actor_changes.size() && m_st.actor_changes[m_actor].size() >= c.seq;
}

void ChangeApplier::commit() {
  m_st.queue = std::move(m_queue);
  m_done = true;
  m_st.ops.pack_grown_texts();  // the changes are in for good: their texts can be packed
}

void ChangeApplier::rollback() {
  // Each applied change is undone from its own chunk, newest first.
  for (size_t i = m_st.changes.size(); i-- > m_changes;) {
    auto c = decode_change_header(m_st.changes[i].bytes);
    if (!c.ok()) continue;
    undo_ops(m_st, *c, UINT64_MAX, actor_map(m_st, *c));
    m_st.by_hash.erase(m_st.changes[i].hash);
  }
  m_st.changes.resize(m_changes);
  for (auto& seqs : m_st.actor_changes)
    while (!seqs.empty() && seqs.back() >= m_changes) seqs.pop_back();
  m_st.heads = std::move(m_heads);
  m_st.ops.max_op = m_max_op;
  m_done = true;
}

Status apply_changes(DocState& st, std::vector<Change> changes) {
  ChangeApplier applier(st);
  for (auto& c : changes) KIVO_TRY(applier.add(std::move(c)));
  applier.commit();
  return {};
}

void record_change(DocState& st, Change&& c, uint64_t max_op) {
  uint32_t author = actor_slot(st, c.actor);
  ChangeRecord rec;
  rec.hash = c.hash;
  rec.actor = author;
  rec.seq = c.seq;
  rec.start_op = c.start_op;
  rec.max_op = max_op;
  rec.time = c.time;
  rec.message = std::move(c.message);
  for (const auto& d : c.deps) rec.deps.push_back(st.by_hash.at(d));
  rec.bytes = std::move(c.bytes);
  uint32_t index = uint32_t(st.changes.size());
  st.by_hash.emplace(rec.hash, index);
  st.actor_changes[author].push_back(index);
  st.changes.push_back(std::move(rec));
  add_head(st, st.changes.back());
}

std::vector<bool> ancestors(const DocState& st, const Heads& heads) {
  std::vector<bool> seen(st.changes.size());
  std::vector<uint32_t> stack;
  for (const auto& h : heads)
    if (auto i = change_index(st, h)) stack.push_back(*i);
  while (!stack.empty()) {
    uint32_t i = stack.back();
    stack.pop_back();
    if (seen[i]) continue;
    seen[i] = true;
    for (uint32_t d : st.changes[i].deps) stack.push_back(d);
  }
  return seen;
}

Clock clock_at(const DocState& st, const Heads& heads) {
  Clock c;
  c.max_op.assign(st.ops.actors.size(), 0);
  auto seen = ancestors(st, heads);
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i]) {
      const auto& r = st.changes[i];
      c.max_op[r.actor] = std::max(c.max_op[r.actor], r.max_op);
    }
  return c;
}

}  // namespace kivo::doc::detail
