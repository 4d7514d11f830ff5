// The document chunk: every operation of the document in object order with successor
// lists, plus the metadata of every change. Loading rebuilds the changes (and their
// hashes) from the operations and checks them against the stored heads.
#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "runtime/doc/doc_state.h"

namespace kivo::doc::detail {

namespace {
// Change columns, each a column id with its encoding. The dependency count and the dependency
// indices share id 4, and the extra metadata and its raw bytes share id 5. save_document and
// load_document both use these constants, so a spec written by one is found by the other.
constexpr uint32_t kChActor = column_spec(0, ColumnType::Actor);
constexpr uint32_t kChSeq = column_spec(0, ColumnType::Delta);
constexpr uint32_t kChMaxOp = column_spec(1, ColumnType::Delta);
constexpr uint32_t kChTime = column_spec(2, ColumnType::Delta);
constexpr uint32_t kChMessage = column_spec(3, ColumnType::String);
constexpr uint32_t kChDepsGroup = column_spec(4, ColumnType::Group);
constexpr uint32_t kChDepsIndex = column_spec(4, ColumnType::Delta);
constexpr uint32_t kChExtraMeta = column_spec(5, ColumnType::ValueMeta);
constexpr uint32_t kChExtraRaw = column_spec(5, ColumnType::ValueRaw);

// Operation columns. The three forms of a key (actor, counter, string) share id 1. The value meta
// and raw bytes share id 5. The successor count, actors and counters share id 8.
constexpr uint32_t kObjActor = column_spec(0, ColumnType::Actor);
constexpr uint32_t kObjCtr = column_spec(0, ColumnType::Uleb);
constexpr uint32_t kKeyActor = column_spec(1, ColumnType::Actor);
constexpr uint32_t kKeyCtr = column_spec(1, ColumnType::Delta);
constexpr uint32_t kKeyStr = column_spec(1, ColumnType::String);
constexpr uint32_t kIdActor = column_spec(2, ColumnType::Actor);
constexpr uint32_t kIdCtr = column_spec(2, ColumnType::Delta);
constexpr uint32_t kInsert = column_spec(3, ColumnType::Boolean);
constexpr uint32_t kAction = column_spec(4, ColumnType::Uleb);
constexpr uint32_t kValMeta = column_spec(5, ColumnType::ValueMeta);
constexpr uint32_t kValRaw = column_spec(5, ColumnType::ValueRaw);
constexpr uint32_t kSuccGroup = column_spec(8, ColumnType::Group);
constexpr uint32_t kSuccActor = column_spec(8, ColumnType::Actor);
constexpr uint32_t kSuccCtr = column_spec(8, ColumnType::Delta);

// Holds one encoder per operation column. row appends exactly one entry to every per-row column,
// so those columns stay aligned row by row. remap turns an in-memory actor index into its place in
// the file's sorted actor table. ops supplies key strings, values and successor lists.
struct OpWriter {
  RleEncoder<uint64_t> obj_actor, obj_ctr, key_actor, id_actor, action, val_meta, succ_group, succ_actor;
  DeltaEncoder key_ctr, id_ctr, succ_ctr;
  RleEncoder<std::string> key_str;
  BoolEncoder insert;
  Bytes val_raw;
  const std::vector<uint32_t>& remap;
  const OpSet& ops;

  // The root object (counter 0) is written as null in both object columns. The loader reads that
  // pair of nulls back as the root.
  void row(const OpId& obj, const Op& op, bool seq) {
    if (obj.counter == 0) {
      obj_actor.append_null();
      obj_ctr.append_null();
    } else {
      obj_actor.append(uint64_t(remap[obj.actor]));
      obj_ctr.append(obj.counter);
    }
    if (seq) {
      OpId elem = op.elem();
      // The head of a sequence (counter 0) has a null actor but still writes counter 0. On load, a
      // present key counter is what marks an element key, as opposed to a map key.
      if (elem.counter == 0) key_actor.append_null();
      else key_actor.append(uint64_t(remap[elem.actor]));
      key_ctr.append(int64_t(elem.counter));
      key_str.append_null();
    } else {
      key_actor.append_null();
      key_ctr.append_null();
      // A map key goes only into the string column, with nulls in the two element-key columns.
      key_str.append(ops.keys[op.key()]);
    }
    OpId id = op.id();
    id_actor.append(uint64_t(remap[id.actor]));
    id_ctr.append(int64_t(id.counter));
    insert.append(op.insert());
    action.append(uint64_t(op.action));
    encode_value(ops.value(op), val_meta, val_raw);
    // Each row writes its successor count. Then one actor and one counter per successor follow, so
    // the successor columns are as long as the sum of all counts.
    auto succ = ops.succ(op);
    succ_group.append(uint64_t(succ.size()));
    for (const auto& s : succ) {
      succ_actor.append(uint64_t(remap[s.actor]));
      succ_ctr.append(int64_t(s.counter));
    }
  }
};

}  // namespace

// Writes the body in this order: actor table, heads, change column metadata, op column metadata,
// change data, op data, and finally one change index per head. load_document reads it back in the
// same order.
Bytes save_document(const DocState& st) {
  const OpSet& ops = st.ops;
  // Only actors that authored a change go into the table, sorted by their bytes. remap gives each
  // one its position there. Entries of every other actor stay 0.
  std::vector<uint32_t> used;
  std::vector<bool> is_used(ops.actors.size());
  for (const auto& r : st.changes) is_used[r.actor] = true;
  for (uint32_t i = 0; i < is_used.size(); ++i)
    if (is_used[i]) used.push_back(i);
  std::sort(used.begin(), used.end(), [&](uint32_t a, uint32_t b) { return ops.actors[a] < ops.actors[b]; });
  std::vector<uint32_t> remap(ops.actors.size(), 0);
  for (uint32_t i = 0; i < used.size(); ++i) remap[used[i]] = i;

  Bytes body;
  write_uleb(body, used.size());
  for (uint32_t a : used) {
    write_uleb(body, ops.actors[a].size());
    write_bytes(body, ByteView(ops.actors[a]));
  }
  write_uleb(body, st.heads.size());
  // Heads are written as raw hash bytes with no length prefix. The loader takes 32 bytes per head.
  for (const auto& h : st.heads) body.insert(body.end(), h.bytes.begin(), h.bytes.end());

  RleEncoder<uint64_t> c_actor, c_deps_group, c_extra_meta;
  DeltaEncoder c_seq, c_max_op, c_time, c_deps_index;
  RleEncoder<std::string> c_message;
  Bytes c_extra_raw;
  for (const auto& r : st.changes) {
    c_actor.append(uint64_t(remap[r.actor]));
    c_seq.append(int64_t(r.seq));
    c_max_op.append(int64_t(r.max_op));
    c_time.append(r.time);
    if (r.message.empty()) c_message.append_null();
    else c_message.append(r.message);
    c_deps_group.append(uint64_t(r.deps.size()));
    // The deps are copied so that sorting them by hash leaves the record's own order untouched.
    std::vector<uint32_t> deps = r.deps;
    // Loaded changes not yet rebuilt keep the order their file gave.
    bool hashed = std::all_of(deps.begin(), deps.end(), [&](uint32_t d) { return st.changes[d].hash != ChangeHash{}; });
    if (hashed)
      std::sort(deps.begin(), deps.end(), [&](uint32_t a, uint32_t b) { return st.changes[a].hash < st.changes[b].hash; });
    // Dependencies are written as indices into st.changes. The loader maps them back through its
    // own causal reordering.
    for (uint32_t d : deps) c_deps_index.append(int64_t(d));
    // The extra bytes' length is shifted up four bits, with a tag in the low four. The loader
    // reads only em >> 4 and takes that many raw bytes.
    c_extra_meta.append(uint64_t(r.extra.size() << 4) | 7);
    c_extra_raw.insert(c_extra_raw.end(), r.extra.begin(), r.extra.end());
  }
  std::vector<Column> change_cols;
  change_cols.push_back({kChActor, c_actor.finish()});
  change_cols.push_back({kChSeq, c_seq.finish()});
  change_cols.push_back({kChMaxOp, c_max_op.finish()});
  change_cols.push_back({kChTime, c_time.finish()});
  change_cols.push_back({kChMessage, c_message.finish()});
  change_cols.push_back({kChDepsGroup, c_deps_group.finish()});
  change_cols.push_back({kChDepsIndex, c_deps_index.finish()});
  change_cols.push_back({kChExtraMeta, c_extra_meta.finish()});
  change_cols.push_back({kChExtraRaw, std::move(c_extra_raw)});

  std::vector<const Object*> objs;
  objs.reserve(ops.objects.size());
  ops.objects.for_each([&](const Object& o) { objs.push_back(&o); });
  // Objects are sorted by id counter, then by actor bytes, so the root (counter 0) comes first.
  // The loader rejects rows whose object does not come after the previous row's object.
  std::sort(objs.begin(), objs.end(), [&](const Object* x, const Object* y) {
    const OpId &a = x->id, &b = y->id;
    if (a.counter != b.counter) return a.counter < b.counter;
    if (a.counter == 0) return false;
    return ops.actors[a.actor] < ops.actors[b.actor];
  });
  OpWriter w{.remap = remap, .ops = ops};
  for (const Object* o : objs) {
    const Object& obj = *o;
    const OpId& id = obj.id;
    // An object's map operations come first, then its sequence blocks. Each packed block is
    // expanded op by op through each_packed_op, ahead of that block's loose ops.
    for (const Op& op : obj.map_ops) w.row(id, op, false);
    for (const auto& b : obj.blocks) {
      if (b->packed) each_packed_op(*b->packed, [&](const Op& op) { w.row(id, op, true); });
      for (const Op& op : b->ops) w.row(id, op, true);
    }
  }
  std::vector<Column> op_cols;
  op_cols.push_back({kObjActor, w.obj_actor.finish()});
  op_cols.push_back({kObjCtr, w.obj_ctr.finish()});
  op_cols.push_back({kKeyActor, w.key_actor.finish()});
  op_cols.push_back({kKeyCtr, w.key_ctr.finish()});
  op_cols.push_back({kKeyStr, w.key_str.finish()});
  op_cols.push_back({kIdActor, w.id_actor.finish()});
  op_cols.push_back({kIdCtr, w.id_ctr.finish()});
  op_cols.push_back({kInsert, w.insert.finish()});
  op_cols.push_back({kAction, w.action.finish()});
  op_cols.push_back({kValMeta, w.val_meta.finish()});
  op_cols.push_back({kValRaw, std::move(w.val_raw)});
  op_cols.push_back({kSuccGroup, w.succ_group.finish()});
  op_cols.push_back({kSuccActor, w.succ_actor.finish()});
  op_cols.push_back({kSuccCtr, w.succ_ctr.finish()});

  // Each write_columns call fills a metadata buffer and a data buffer. Both metadata parts precede
  // both data parts, which matches the loader calling read_column_meta twice and then
  // read_column_data twice.
  Bytes cmeta, cdata, ometa, odata;
  write_columns(cmeta, cdata, std::move(change_cols), true);
  write_columns(ometa, odata, std::move(op_cols), true);
  body.insert(body.end(), cmeta.begin(), cmeta.end());
  body.insert(body.end(), ometa.begin(), ometa.end());
  body.insert(body.end(), cdata.begin(), cdata.end());
  body.insert(body.end(), odata.begin(), odata.end());
  // Writes the change index of each head, in st.heads order. This lets the loader tie every head
  // to its change without rehashing the history.
  for (const auto& h : st.heads) write_uleb(body, st.by_hash.at(h));
  return frame_chunk(ChunkType::Document, body, nullptr);
}

// --- Loading -----------------------------------------------------------------

namespace {

// Prefixes every load error message the same way.
Status bad(const char* what) { return make_error(std::string("damaged document: ") + what); }

}  // namespace

// Checks every count, index and order as it reads the body. The operation set and actor table are
// filled while reading. The change records and heads go into st only after all the checks above
// them have passed.
Status load_document(DocState& st, ByteView body) {
  OpSet& ops = st.ops;
  Reader r(body);
  uint64_t nactors = r.uleb();
  // Each actor needs at least one length byte. Bounding the count by the remaining bytes and by
  // kMaxActors rejects a forged count before any work is done.
  if (r.failed() || nactors > r.remaining() || nactors > kMaxActors) return bad("actors");
  for (uint64_t i = 0; i < nactors; ++i) {
    uint64_t n = r.uleb();
    ByteView a = r.take(n);
    if (r.failed()) return bad("actors");
    ActorId actor(a.begin(), a.end());
    // A repeated actor would give two file indices to one actor slot, so it is rejected.
    if (ops.actor_index.count(std::string(actor.begin(), actor.end()))) return bad("duplicate actor");
    actor_slot(st, actor);
  }
  uint64_t nheads = r.uleb();
  // Bounding the head count by remaining / 32 guarantees the 32-byte takes below stay inside the
  // body.
  if (r.failed() || nheads > r.remaining() / 32) return bad("heads");
  Heads heads;
  for (uint64_t i = 0; i < nheads; ++i) {
    ByteView h = r.take(32);
    ChangeHash ch;
    std::copy(h.begin(), h.end(), ch.bytes.begin());
    heads.push_back(ch);
  }
  // stored_heads keeps the file order, which the head indices after the column data follow. heads
  // is sorted so it can be compared with computed heads and binary-searched.
  Heads stored_heads = heads;
  std::sort(heads.begin(), heads.end());
  std::vector<ColumnMeta> cmeta, ometa;
  if (!read_column_meta(r, cmeta) || !read_column_meta(r, ometa)) return bad("column metadata");
  std::vector<Column> ccols, ocols;
  if (!read_column_data(r, cmeta, ccols) || !read_column_data(r, ometa, ocols)) return bad("column data");

  // Change metadata.
  // Change metadata, as records in stored order (deps: stored indices for now).
  std::vector<ChangeRecord> metas;
  {
    // The reservation is capped both by the body size and by the number of entries in the actor
    // column. A huge stated run therefore cannot force a large allocation.
    metas.reserve(std::min<uint64_t>(max_ops_for(body.size()), rle_count(find_column(ccols, kChActor), max_ops_for(body.size()))));
    RleDecoder<uint64_t> actor(find_column(ccols, kChActor)), deps_group(find_column(ccols, kChDepsGroup)),
        extra_meta(find_column(ccols, kChExtraMeta));
    DeltaDecoder seq(find_column(ccols, kChSeq)), max_op(find_column(ccols, kChMaxOp)),
        time(find_column(ccols, kChTime)), deps_index(find_column(ccols, kChDepsIndex));
    RleDecoder<std::string> message(find_column(ccols, kChMessage));
    Reader extra_raw(find_column(ccols, kChExtraRaw));
    uint64_t total_deps = 0;
    // Rows are driven by the actor column, with every other decoder read in step. Actor, seq and
    // max_op must be present. Time, message, dependency count and extra bytes default to empty
    // when null.
    while (!actor.done()) {
      if (metas.size() >= max_ops_for(body.size())) return bad("too many changes");
      ChangeRecord m;
      auto a = actor.next();
      auto s = seq.next();
      auto mo = max_op.next();
      auto t = time.next();
      if (!a || *a >= nactors || !s || *s <= 0 || !mo || *mo < 0 || uint64_t(*mo) > kMaxCounter) return bad("change metadata");
      m.actor = uint32_t(*a);
      m.seq = uint64_t(*s);
      m.max_op = uint64_t(*mo);
      m.time = t.value_or(0);
      m.message = message.next().value_or("");
      uint64_t nd = deps_group.next().value_or(0);
      total_deps += nd;
      // The running dependency total bounds the work across all changes, not just per change.
      if (total_deps > max_ops_for(body.size())) return bad("change dependencies");
      for (uint64_t i = 0; i < nd; ++i) {
        auto d = deps_index.next();
        // Only a coarse bound is possible here, because the number of changes is unknown until the
        // loop ends. Indices are checked against metas.size() once every row has been read.
        if (!d || *d < 0 || uint64_t(*d) >= kMaxOpsPerChunk) return bad("change dependencies");
        m.deps.push_back(uint32_t(*d));
      }
      uint64_t em = extra_meta.next().value_or(0);
      ByteView e = extra_raw.take(em >> 4);
      m.extra.assign(e.begin(), e.end());
      metas.push_back(std::move(m));
    }
    // Decoder errors are checked once, after the loop, rather than on every row.
    if (actor.error() || seq.error() || max_op.error() || time.error() || message.error() || deps_group.error() ||
        deps_index.error() || extra_meta.error() || extra_raw.failed())
      return bad("change columns");
    // A dependency must name one of the stored changes. Example: with 3 changes, index 3 is
    // rejected.
    for (const auto& m : metas)
      for (uint32_t d : m.deps)
        if (d >= metas.size()) return bad("change dependencies");
  }

  // Operations, straight into the operation set in their stored order.
  const uint64_t op_limit = max_ops_for(body.size());
  // Counts every operation row, including those taken in bulk by take_chars. The total is bounded
  // by op_limit.
  uint64_t nops = 0;
  {
    RleDecoder<uint64_t> obj_actor(find_column(ocols, kObjActor)), obj_ctr(find_column(ocols, kObjCtr)),
        key_actor(find_column(ocols, kKeyActor)), id_actor(find_column(ocols, kIdActor)),
        action(find_column(ocols, kAction)), val_meta(find_column(ocols, kValMeta)),
        succ_group(find_column(ocols, kSuccGroup)), succ_actor(find_column(ocols, kSuccActor));
    DeltaDecoder key_ctr(find_column(ocols, kKeyCtr)), id_ctr(find_column(ocols, kIdCtr)),
        succ_ctr(find_column(ocols, kSuccCtr));
    RleDecoder<std::string> key_str(find_column(ocols, kKeyStr));
    BoolDecoder insert(find_column(ocols, kInsert));
    Reader val_raw(find_column(ocols, kValRaw));
    uint64_t total_succ = 0;
    // Compares packed ids in Lamport order. It is used to sort each successor list.
    auto lamport = [&](uint64_t a, uint64_t b) { return ops.less(a, b); };
    OpId current{};
    bool first = true;
    // obj and current are only placeholders until the first row sets them. first says that no
    // object has been started yet.
    Object* obj = &ops.objects[0];
    bool seq = false;
    // The ops of one object are gathered, then stored in vectors of their exact size.
    std::vector<Op> run;
    // The position in run of the latest insert. A following non-insert row of a sequence must
    // update exactly that element.
    size_t last_insert = 0;
    PackScratch scratch;
    // Map ops are copied into a vector of their exact size and run is emptied. Sequence ops are
    // handed to set_elements together with the reusable scratch.
    auto flush = [&](Object& o, bool in_seq) {
      if (in_seq) {
        ops.set_elements(o, run, scratch);
      } else {
        o.map_ops.assign(run.begin(), run.end());
        run.clear();
      }
    };
    // Typed text is stored as rows that differ only by one in their id and reference counters
    // and by their character, so every column is in a run over them: such stretches of rows are
    // taken a run at a time. Returns the rows taken (0: the next row goes the ordinary way).
    auto take_chars = [&]() -> uint64_t {
      // Each peek_run gives the length of the run at a column's front and its value. n becomes the
      // shortest of those runs. All columns must agree: same object as current, no key string, key
      // and id counters stepping by 1, insert set, action Set, an inline string of 1 to 4 bytes,
      // and no successors.
      uint64_t v, k;
      int64_t d;
      bool ins;
      if ((k = obj_actor.peek_run(v)) == 0 || v != current.actor) return 0;
      uint64_t n = k;
      if ((k = obj_ctr.peek_run(v)) == 0 || v != current.counter) return 0;
      n = std::min(n, k);
      if ((k = key_str.peek_nulls()) == 0) return 0;
      n = std::min(n, k);
      uint64_t ka, ia;
      if ((k = key_actor.peek_run(ka)) == 0 || ka >= nactors) return 0;
      n = std::min(n, k);
      if ((k = key_ctr.peek_run(d)) == 0 || d != 1 || key_ctr.last() < 0) return 0;
      n = std::min(n, k);
      if ((k = id_actor.peek_run(ia)) == 0 || ia >= nactors) return 0;
      n = std::min(n, k);
      if ((k = id_ctr.peek_run(d)) == 0 || d != 1 || id_ctr.last() < 0) return 0;
      n = std::min(n, k);
      if ((k = insert.peek_run(ins)) == 0 || !ins) return 0;
      n = std::min(n, k);
      if ((k = action.peek_run(v)) == 0 || v != uint64_t(Action::Set)) return 0;
      n = std::min(n, k);
      uint64_t vm;
      if ((k = val_meta.peek_run(vm)) == 0 || (vm & 15) != 6 || (vm >> 4) == 0 || (vm >> 4) > 4) return 0;
      n = std::min(n, k);
      if ((k = succ_group.peek_run(v)) == 0 || v != 0) return 0;
      n = std::min(n, k);
      // Example: the last key counter is 4 and the last id counter is 5, with n = 3. The
      // characters then get ids 6, 7, 8, and each has the previous character as its key: 5, 6, 7.
      const uint64_t k0 = uint64_t(key_ctr.last()), i0 = uint64_t(id_ctr.last());
      // If the stretch would pass the op limit or the counter limit, it is not taken in bulk. The
      // row path then reports the error.
      if (n > op_limit - nops || k0 + n > kMaxCounter || i0 + n > kMaxCounter) return 0;
      const size_t len = size_t(vm >> 4);
      // Every character in the stretch has the same byte length, because the value meta column is
      // in one run over them. So the raw bytes are n * len long.
      ByteView bytes = val_raw.take(n * len);
      if (val_raw.failed()) return 0;  // reported after the loop
      nops += n;
      // Every column advances by n, keeping the columns aligned. The two delta decoders skip with
      // a step of 1, so their running counters stay in step with the rows taken.
      obj_actor.skip(n);
      obj_ctr.skip(n);
      key_str.skip(n);
      key_actor.skip(n);
      key_ctr.skip(n, 1);
      id_actor.skip(n);
      id_ctr.skip(n, 1);
      insert.skip(n);
      action.skip(n);
      val_meta.skip(n);
      succ_group.skip(n);
      // One template op is reused for all characters. Its id and reference move up by kOne, which
      // is one counter step in the packed form.
      Op op;
      op.action = Action::Set;
      op.flags = Op::kInsert;
      op.kind = Op::kInlineStr;
      op.len = uint8_t(len);
      op.pid = pack(OpId{i0 + 1, uint32_t(ia)});
      op.pref = pack(OpId{k0 + 1, uint32_t(ka)});
      constexpr uint64_t kOne = uint64_t(1) << kActorBits;
      const size_t base = run.size();
      run.resize(base + n);
      Op* out = run.data() + base;
      const uint8_t* src = bytes.data();
      for (uint64_t j = 0; j < n; ++j, src += len) {
        op.val = 0;
        if (len == 1) *reinterpret_cast<uint8_t*>(&op.val) = *src;
        else std::memcpy(&op.val, src, len);
        out[j] = op;
        op.pid += kOne;
        op.pref += kOne;
      }
      // last_insert points at the last character taken, so an update row that follows is checked
      // against it.
      last_insert = run.size() - 1;
      ops.max_op = std::max(ops.max_op, i0 + n);
      return n;
    };
    while (!action.done()) {
      // The bulk path runs only for text, and only after a row has fixed current, since take_chars
      // compares the object columns against current.
      if (seq && !first && obj->type == ObjType::Text && take_chars() > 0) continue;
      if (nops++ >= op_limit) return bad("too many operations");
      OpId row_obj{};
      auto oa = obj_actor.next();
      auto oc = obj_ctr.next();
      // The object actor and counter must be both present or both null. Both null means the root.
      if (oa.has_value() != oc.has_value()) return bad("object id");
      if (oa) {
        if (*oa >= nactors || *oc == 0 || *oc > kMaxCounter) return bad("object id");
        row_obj = OpId{*oc, uint32_t(*oa)};
      }
      // A new object must come after the previous one in Lamport order, except that the root may
      // precede any other object. An object's rows must therefore be contiguous, and an equal id
      // cannot start it again.
      if (first || !(row_obj == current)) {
        if (!first && !ops.less(current, row_obj) && !(current.counter == 0 && row_obj.counter != 0))
          return bad("objects out of order");
        if (!first) flush(*obj, seq);
        first = false;
        current = row_obj;
        // The object must already exist. Apart from objects present before loading, that means an
        // earlier row's make action added it.
        obj = ops.object(row_obj);
        if (!obj) return bad("operation on an unknown object");
        seq = obj->type == ObjType::List || obj->type == ObjType::Text;
      }
      bool elem_key = false;
      uint64_t pref = 0;
      auto ka = key_actor.next();
      auto kc = key_ctr.next();
      auto ks = key_str.next();
      // There are three key forms. A map key has a string and no actor or counter. An element key
      // has a counter, plus an actor when the counter is above 0. Counter 0 is the sequence head
      // and must have no actor.
      if (ks) {
        if (ka || kc) return bad("key");
        pref = ops.intern_key(*ks);
      } else if (kc) {
        elem_key = true;
        if (*kc < 0 || uint64_t(*kc) > kMaxCounter) return bad("key");
        if (*kc > 0) {
          if (!ka || *ka >= nactors) return bad("key");
          pref = pack(OpId{uint64_t(*kc), uint32_t(*ka)});
        } else if (ka) {
          return bad("key");
        }
      } else {
        return bad("missing key");
      }
      auto ia = id_actor.next();
      auto ic = id_ctr.next();
      if (!ia || *ia >= nactors || !ic || *ic <= 0 || uint64_t(*ic) > kMaxCounter) return bad("operation id");
      const OpId id{uint64_t(*ic), uint32_t(*ia)};
      bool is_insert = insert.next();
      auto act = action.next();
      // Delete never appears as a row. Deletions exist only through successor lists, and
      // materialize_history rebuilds them from there.
      if (!act || *act > kMaxAction || *act == uint64_t(Action::Delete)) return bad("action");
      const Action a = Action(*act);
      if (is_insert && !elem_key) return bad("insert into a map");
      // A list or text needs element keys. A map needs string keys.
      if (seq != elem_key) return bad("operation key does not fit its object");
      const uint64_t vm = val_meta.next().value_or(0);
      const uint64_t vtype = vm & 15, vlen = vm >> 4;
      Op op;
      // Meta types 0, 1 and 2 with zero length become Null, False and True. Type 6 with a length
      // up to the size of op.val is stored inline. Every other value goes through decode_value and
      // make_op.
      if ((vtype <= 2 && vlen == 0) || (vtype == 6 && vlen <= sizeof op.val)) {
        // Null, booleans and short strings (a character of a text) go straight into the op.
        op.pid = pack(id);
        op.pref = pref;
        op.action = a;
        op.flags = is_insert ? Op::kInsert : 0;
        op.kind = vtype == 0 ? Op::kNull : vtype == 1 ? Op::kFalse : vtype == 2 ? Op::kTrue : Op::kInlineStr;
        if (vtype == 6) {
          ByteView b = val_raw.take(vlen);
          if (val_raw.failed()) return bad("value");
          op.len = uint8_t(vlen);
          std::memcpy(&op.val, b.data(), vlen);
        }
      } else {
        ScalarValue value;
        if (!decode_value(vm, val_raw, value)) return bad("value");
        op = ops.make_op(id, pref, a, is_insert, std::move(value));
      }
      uint64_t ns = succ_group.next().value_or(0);
      total_succ += ns;
      if (total_succ > op_limit) return bad("successors");
      if (ns > 0) {
        // Successor lists are keyed by packed id. A list that is already filled means the same id
        // appeared before with successors.
        std::vector<uint64_t>& list = ops.succs[op.pid];
        if (!list.empty()) return bad("duplicate operation id");
        for (uint64_t i = 0; i < ns; ++i) {
          auto sa = succ_actor.next();
          auto sc = succ_ctr.next();
          if (!sa || *sa >= nactors || !sc || *sc <= 0 || uint64_t(*sc) > kMaxCounter) return bad("successor");
          list.push_back(pack(OpId{uint64_t(*sc), uint32_t(*sa)}));
        }
        // Successor lists are kept in Lamport order. Later code reads them in that order.
        if (list.size() > 1) std::sort(list.begin(), list.end(), lamport);
        op.flags |= Op::kHasSucc;
      }
      if (!seq) {
        if (!run.empty()) {
          const Op& last = run.back();
          const std::string& lk = ops.keys[last.key()];
          const std::string& k = ops.keys[op.key()];
          // Map rows must be sorted by key string, and within one key by Lamport order of id. A
          // tie or a step backwards is rejected.
          if (k < lk || (k == lk && !ops.less(last.pid, op.pid))) return bad("map operations out of order");
        }
      } else if (is_insert) {
        // A non-insert sequence row must update the latest insert and come after the previous row
        // in Lamport order. Example: insert (3,A), then an update (4,B) whose reference is (3,A).
        last_insert = run.size();
      } else {
        if (run.empty()) return bad("list update before any element");
        if (run[last_insert].pid != pref || !ops.less(run.back().pid, op.pid)) return bad("list operations out of order");
      }
      run.push_back(op);
      // A make action creates the child object right away. Its parent is the current object, and
      // it gets a fresh revision stamp. A second object with the same id is rejected.
      if (is_make(a)) {
        Object* o = ops.objects.add(id);
        if (!o) return bad("duplicate object");
        o->type = make_type(a);
        o->parent = current;
        o->revision = ops.revision_stamp();
      }
      ops.max_op = std::max(ops.max_op, id.counter);
    }
    if (obj_actor.error() || obj_ctr.error() || key_actor.error() || key_ctr.error() || key_str.error() ||
        id_actor.error() || id_ctr.error() || insert.error() || action.error() || val_meta.error() ||
        succ_group.error() || succ_actor.error() || succ_ctr.error() || val_raw.failed())
      return bad("operation columns");
    // The last object's rows are still in run, so they are flushed here.
    if (!first) flush(*obj, seq);
  }
  // Swapping with an empty vector frees the memory, which clear() would keep.
  std::vector<Column>().swap(ocols);  // the inflated op columns are no longer needed

  // Change history: metadata now, hashes and chunks when first needed (materialize_history).
  size_t nchanges = metas.size();
  std::vector<std::vector<uint32_t>> by_actor(nactors);
  for (uint32_t i = 0; i < nchanges; ++i) by_actor[metas[i].actor].push_back(i);
  for (auto& list : by_actor) {
    // Usually already in order: a writer's changes are stored oldest first.
    auto by_seq = [&](uint32_t a, uint32_t b) { return metas[a].seq < metas[b].seq; };
    // Each actor's changes must have seq 1, 2, 3 and so on with no gaps, and strictly rising
    // max_op. Example: seqs 1, 2, 4 fail at the third change.
    if (!std::is_sorted(list.begin(), list.end(), by_seq)) std::sort(list.begin(), list.end(), by_seq);
    for (size_t i = 0; i < list.size(); ++i) {
      if (metas[list[i]].seq != i + 1) return bad("change sequence numbers");
      if (i > 0 && metas[list[i]].max_op <= metas[list[i - 1]].max_op) return bad("change op counters");
    }
  }
  // Order changes so that dependencies come first.
  std::vector<uint32_t> order;
  {
    // An iterative depth-first post-order puts dependencies before dependents. Mark 1 means on the
    // stack and 2 means done, so reaching a 1 again is a cycle. Example: change 0 depends on
    // change 1, giving order [1, 0].
    std::vector<uint8_t> mark(nchanges, 0);
    for (uint32_t root = 0; root < nchanges; ++root) {
      if (mark[root]) continue;
      std::vector<std::pair<uint32_t, size_t>> stack{{root, 0}};
      mark[root] = 1;
      while (!stack.empty()) {
        auto& [c, next] = stack.back();
        if (next < metas[c].deps.size()) {
          uint32_t d = uint32_t(metas[c].deps[next++]);
          if (mark[d] == 1) return bad("cyclic change dependencies");
          if (mark[d] == 0) {
            mark[d] = 1;
            stack.push_back({d, 0});
          }
        } else {
          mark[c] = 2;
          order.push_back(c);
          stack.pop_back();
        }
      }
    }
  }
  // new_index maps a stored index to its position in causal order.
  std::vector<uint32_t> new_index(nchanges);
  for (uint32_t i = 0; i < nchanges; ++i) new_index[order[i]] = i;
  // Records into causal order, in place (following the cycles of the permutation).
  std::vector<ChangeRecord>& records = metas;
  // Dependencies are rewritten to causal indices. max_op is raised to cover every change's max_op,
  // even those with no operation rows.
  for (auto& m : records) {
    for (uint32_t& d : m.deps) d = new_index[d];
    ops.max_op = std::max(ops.max_op, m.max_op);
  }
  {
    // Example: order [1, 2, 0]. Position 0 takes record 1, position 1 takes record 2, and position
    // 2 takes the saved record 0. Each cycle costs one temporary record.
    std::vector<bool> placed(nchanges);
    for (uint32_t start = 0; start < nchanges; ++start) {
      if (placed[start]) continue;
      // Position i takes the record stored at order[i].
      ChangeRecord tmp = std::move(records[start]);
      uint32_t i = start;
      while (order[i] != start) {
        records[i] = std::move(records[order[i]]);
        placed[i] = true;
        i = order[i];
      }
      records[i] = std::move(tmp);
      placed[i] = true;
    }
  }
  // Tips are the changes nothing depends on. Their count must equal the number of heads.
  std::vector<bool> has_dependent(nchanges);
  for (const auto& c : records)
    for (uint32_t d : c.deps) has_dependent[d] = true;
  std::vector<uint32_t> tips;
  for (uint32_t i = 0; i < nchanges; ++i)
    if (!has_dependent[i]) tips.push_back(i);
  if (tips.size() != heads.size()) return bad("heads do not match the changes");
  // The file names the change of each head after the column data; without that (older
  // writers) a lone head still names its change.
  std::vector<uint32_t> head_of(heads.size(), UINT32_MAX);
  {
    bool ok = true;
    std::vector<bool> taken(nchanges);
    // Reads one stored index per head. Each must be a tip not already taken. It is placed at the
    // sorted position of its head's hash. The short-circuit check on idx keeps new_index in range.
    for (size_t i = 0; i < stored_heads.size() && ok; ++i) {
      uint64_t idx = r.uleb();
      ok = !r.failed() && idx < nchanges && !has_dependent[new_index[idx]] && !taken[new_index[idx]];
      if (!ok) break;
      taken[new_index[idx]] = true;
      size_t at = size_t(std::lower_bound(heads.begin(), heads.end(), stored_heads[i]) - heads.begin());
      head_of[at] = new_index[idx];
    }
    // If any index is bad or any head is left unnamed, every pairing is dropped. With a single
    // head, the single tip is its change.
    if (!ok || std::count(head_of.begin(), head_of.end(), UINT32_MAX) != 0) {
      head_of.assign(heads.size(), UINT32_MAX);
      if (heads.size() == 1) head_of[0] = tips[0];
    }
  }
  // heads is sorted, so a duplicate is an adjacent pair.
  if (std::adjacent_find(heads.begin(), heads.end()) != heads.end()) return bad("duplicate heads");

  st.changes = std::move(records);
  // actor_changes is ordered by seq. materialize_history then finds an actor's previous change at
  // position seq - 2.
  for (uint32_t i = 0; i < st.changes.size(); ++i) st.actor_changes[st.changes[i].actor].push_back(i);
  for (auto& list : st.actor_changes)
    if (auto by_seq = [&](uint32_t a, uint32_t b) { return st.changes[a].seq < st.changes[b].seq; };
        !std::is_sorted(list.begin(), list.end(), by_seq))
      std::sort(list.begin(), list.end(), by_seq);
  // Every loaded change still lacks its hash and bytes. materialize_history rebuilds the first
  // st.unhashed of them.
  st.unhashed = nchanges;
  st.loaded_heads = heads;
  bool named = true;
  for (size_t i = 0; i < heads.size(); ++i) {
    if (head_of[i] == UINT32_MAX) {
      named = false;
      continue;
    }
    // Only the named heads get their hash and a by_hash entry now. The other changes get theirs
    // when the history is rebuilt.
    st.changes[head_of[i]].hash = heads[i];
    st.by_hash.emplace(heads[i], head_of[i]);
  }
  st.heads = std::move(heads);
  // Heads the file does not tie to changes are checked by rebuilding the history now.
  if (!named) KIVO_TRY(materialize_history(st));
  return {};
}

// Rebuilds every loaded change from the operation set: its operations are those whose ids
// fall in its range, deletions come back from successor lists, predecessors likewise.
Status materialize_history(DocState& st) {
  // Changes below index n are the ones to rebuild. Any higher index already has its hash and
  // bytes.
  const size_t n = st.unhashed;
  if (n == 0) return {};
  OpSet& ops = st.ops;
  auto& recs = st.changes;
  // The change that made an operation id: the first of its actor's changes whose max op reaches
  // it, searched in a copy of those max ops side by side. Consecutive lookups mostly hit the
  // same change: its counter range is remembered.
  std::vector<std::vector<uint64_t>> max_ops(st.actor_changes.size());
  // Each actor's max ops are in strictly rising order, so lower_bound finds the first change whose
  // max_op reaches a counter. Example: max ops [3, 7, 12] and counter 8 give change 2, covering
  // counters (7, 12].
  for (size_t a = 0; a < st.actor_changes.size(); ++a) {
    max_ops[a].reserve(st.actor_changes[a].size());
    for (uint32_t c : st.actor_changes[a]) max_ops[a].push_back(recs[c].max_op);
  }
  uint32_t hit_actor = UINT32_MAX;
  uint64_t hit_lo = 0, hit_hi = 0;
  size_t hit_k = 0;  // the change's place among its actor's
  int64_t hit = -1;
  auto find_change = [&](const OpId& id) -> int64_t {
    // A counter inside the remembered range belongs to the same change as the last lookup.
    if (id.actor == hit_actor && id.counter > hit_lo && id.counter <= hit_hi) return hit;
    if (id.actor >= max_ops.size()) return -1;
    const auto& m = max_ops[id.actor];
    const uint64_t ctr = id.counter;
    // The next lookup is mostly near the last: gallop from there before searching.
    size_t lo = 0, hi = m.size();
    // Galloping forward example: max ops [3, 7, 12, 20, 30], last hit at place 0, counter 25. lo
    // steps to 1, 2 and 4, so only [4, 5) is searched, finding 30.
    if (id.actor == hit_actor && ctr > hit_hi) {
      size_t step = 1;
      for (lo = hit_k + 1; lo + step <= m.size() && m[lo + step - 1] < ctr; step *= 2) lo += step;
      hi = std::min(lo + step, m.size());
    } else if (id.actor == hit_actor && ctr > 0) {
      size_t step = 1;
      for (hi = hit_k - 1; hi >= step && m[hi - step] >= ctr; step *= 2) hi -= step;
      lo = hi >= step ? hi - step + 1 : 0;
      hi += 1;
    }
    auto it = std::lower_bound(m.begin() + ptrdiff_t(lo), m.begin() + ptrdiff_t(hi), ctr);
    // Past the last max_op, the counter belongs to none of this actor's changes.
    if (it == m.end()) return -1;
    const size_t k = size_t(it - m.begin());
    hit_actor = id.actor;
    hit_k = k;
    // The remembered range is (previous max_op, this max_op] of the change found.
    hit_lo = k == 0 ? 0 : m[k - 1];
    hit_hi = *it;
    hit = int64_t(st.actor_changes[id.actor][k]);
    return hit;
  };
  // An operation of a change, or a stretch of packed characters (which a change may share
  // with the changes before and after it).
  struct Ref {
    OpId obj;
    Op op;                        // the op, or the first character of the stretch
    const char* chars = nullptr;  // a stretch: its characters in UTF-8
    uint32_t count = 1;           // a stretch: its characters, ids counting up from op's
    bool seq = false;             // the object is a list or text
  };
  constexpr uint64_t kOne = uint64_t(1) << kActorBits;  // one counter step of a packed id
  // Visits map ops and the loose ops of blocks. Packed characters are handled separately below.
  auto each_op = [&](auto&& f) {
    ops.objects.for_each([&](const Object& obj) {
      for (const Op& op : obj.map_ops) f(obj.id, op, false);
      for (const auto& b : obj.blocks)
        for (const Op& op : b->ops) f(obj.id, op, true);
    });
  };
  // The operations of the rebuilt changes, as found (refs, with the change of each in owner),
  // then grouped by change (sorted; those of change c start at start[c]).
  std::vector<Ref> refs;
  std::vector<uint32_t> owner;
  {
    // Each packed run counts once in the estimate. The eighth added on top leaves room for runs
    // that get split at change boundaries.
    size_t estimate = 0;
    ops.objects.for_each([&](const Object& obj) {
      estimate += obj.map_ops.size();
      for (const auto& b : obj.blocks) estimate += b->packed ? b->packed->runs.size() : b->ops.size();
    });
    refs.reserve(estimate + estimate / 8);
    owner.reserve(estimate + estimate / 8);
  }
  bool orphan = false;
  // Only ops of changes to be rebuilt are collected. An op outside every change is remembered and
  // reported after the packed pass.
  each_op([&](const OpId& oid, const Op& op, bool seq) {
    int64_t c = find_change(op.id());
    if (c < 0) {
      orphan = true;
    } else if (size_t(c) < n) {
      refs.push_back(Ref{oid, op, nullptr, 1, seq});
      owner.push_back(uint32_t(c));
    }
  });
  // Packed characters go to their changes in stretches, split where a change ends.
  for (size_t oi = 0; oi < ops.objects.size(); ++oi) {
    const Object& obj = ops.objects[oi];
    const OpId& oid = obj.id;
    if (obj.erased || !obj.packed) continue;
    for (const auto& b : obj.blocks) {
      if (!b->packed) continue;
      const PackedText& p = *b->packed;
      uint32_t at = 0;
      for (const CharRun& r : p.runs) {
        Op first = OpSet::packed_op(p, 0);  // the constant fields of a character
        first.pid = r.pid;
        first.pref = r.pref;
        for (uint32_t k = 0; k < r.count;) {
          // The first byte of a UTF-8 character gives its length.
          first.len = uint8_t(scalar_bytes(uint8_t(p.chars[at])));
          first.val = 0;
          std::memcpy(&first.val, p.chars.data() + at, first.len);
          int64_t c = find_change(first.id());
          if (c < 0) return bad("operation outside every change");
          uint32_t take = uint32_t(std::min<uint64_t>(r.count - k, hit_hi - first.id().counter + 1));
          if (size_t(c) < n) {
            refs.push_back(Ref{oid, first, p.chars.data() + at, take, true});
            owner.push_back(uint32_t(c));
          }
          for (uint32_t t = 0; t < take; ++t) at += uint32_t(scalar_bytes(uint8_t(p.chars[at])));
          k += take;
          // The next stretch's first character references the last character taken, and its id
          // follows on.
          first.pref = first.pid + (uint64_t(take) - 1) * kOne;
          first.pid += uint64_t(take) * kOne;
        }
      }
    }
  }
  if (orphan) return bad("operation outside every change");
  // A counting sort by owning change. Example: owners [1, 0, 1] with n = 2 give counts [0, 1, 2]
  // and starts [0, 1, 3].
  std::vector<uint32_t> start(n + 1, 0);
  for (uint32_t c : owner) ++start[c + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<Ref> sorted(refs.size());
  {
    std::vector<uint32_t> at(start.begin(), start.end() - 1);
    for (size_t i = 0; i < refs.size(); ++i) sorted[at[owner[i]]++] = refs[i];
  }
  std::vector<Ref>().swap(refs);
  std::vector<uint32_t>().swap(owner);
  auto bucket = [&](size_t c) { return std::span<Ref>(sorted.data() + start[c], start[c + 1] - start[c]); };
  for (size_t c = 0; c < n; ++c) {
    auto b = bucket(c);
    // All refs in a bucket share one actor, so sorting by packed id is sorting by counter. A
    // stretch that overlaps the id range of the previous stretch means some id occurs twice.
    std::sort(b.begin(), b.end(), [](const Ref& x, const Ref& y) { return x.op.pid < y.op.pid; });
    for (size_t i = 1; i < b.size(); ++i)
      if (b[i].op.pid < b[i - 1].op.pid + b[i - 1].count * kOne) return bad("duplicate operation id");
  }
  std::unordered_map<uint64_t, std::vector<OpId>> preds;  // packed op id -> its predecessors
  std::vector<std::map<uint64_t, ChangeOp>> deletes(n);
  // For each successor: if it lands inside a stretch, that is an error. If a stored op or a
  // stretch's first character has that id, the current op is its predecessor. Otherwise it is a
  // deletion of change c, keyed by counter. Ops sharing one deleting successor become preds of a
  // single delete.
  each_op([&](const OpId& oid, const Op& op, bool seq) {
    if (!op.has_succ()) return;
    for (const OpId& s : ops.succ(op)) {
      int64_t c = find_change(s);
      if (c < 0) {
        orphan = true;
        continue;
      }
      if (size_t(c) >= n) continue;
      const auto b = bucket(size_t(c));
      auto it = std::lower_bound(b.begin(), b.end(), s.counter,
                                 [](const Ref& x, uint64_t ctr) { return x.op.id().counter < ctr; });
      if (it != b.begin() && std::prev(it)->op.id().counter + std::prev(it)->count > s.counter) {
        orphan = true;  // a packed character (an insert nothing changed) cannot succeed an op
      } else if (it != b.end() && it->op.id().counter == s.counter) {
        preds[it->op.pid].push_back(op.id());
      } else {
        auto [dit, fresh] = deletes[size_t(c)].try_emplace(s.counter);
        ChangeOp& d = dit->second;
        if (fresh) {
          d.obj = oid;
          d.elem_key = seq;
          if (!seq) d.key = ops.keys[op.key()];
          // The deleted element is the op's own id when it is an insert, or else the element the
          // op updates.
          d.elem = seq ? (op.insert() ? op.id() : op.elem()) : OpId{};
          d.action = Action::Delete;
          d.value = Null{};
        }
        d.pred.push_back(op.id());
      }
    }
  });
  if (orphan) return bad("successor outside every change, or not an update");

  // Results are held apart, so the records change only once every rebuilt head has been verified.
  struct Built {
    ChangeHash hash;
    uint64_t start_op;
    Bytes bytes;
  };
  std::vector<Built> built(n);
  // An operation of the change being rebuilt: a stored one, a stretch of packed characters
  // or a deletion.
  struct Entry {
    uint64_t ctr;       // the (first) operation's counter
    Op op;              // a stored operation, or the first character of a stretch
    const Ref* ref;     // stored operations and stretches
    const ChangeOp* del;
    uint32_t count;     // operations: 1; a stretch: its characters
  };
  // Scratch of the change being rebuilt, kept across changes so that it is allocated once.
  std::vector<Entry> list;
  std::vector<std::vector<OpId>*> pred_of;
  std::vector<uint32_t> others;
  std::vector<OpId> lp;
  std::vector<std::string_view> run;
  std::vector<uint32_t> local(ops.actors.size(), 0), prev_others;  // actor -> index in the change being rebuilt
  Change ch;
  ChangeColumns cols;
  auto lamport = [&](const OpId& a, const OpId& b) { return ops.less(a, b); };
  // Changes are in causal order, so each dependency below n has already been built. Dependencies
  // at n or above keep the hash they have.
  for (uint32_t ci = 0; ci < n; ++ci) {
    const ChangeRecord& m = recs[ci];
    ch.actor = ops.actors[m.actor];
    ch.seq = m.seq;
    ch.time = m.time;
    ch.message = m.message;
    ch.extra = m.extra;
    ch.deps.clear();
    ch.other_actors.clear();
    for (uint32_t d : m.deps) ch.deps.push_back(d < n ? built[d].hash : recs[d].hash);
    std::sort(ch.deps.begin(), ch.deps.end());
    ch.deps.erase(std::unique(ch.deps.begin(), ch.deps.end()), ch.deps.end());
    // Stored operations and stretches (sorted by counter) and deletions (ordered by counter), merged.
    const auto refs_of = bucket(ci);
    list.clear();
    list.reserve(refs_of.size() + deletes[ci].size());
    uint64_t count = 0;
    {
      auto ri = refs_of.begin(), re = refs_of.end();
      auto di = deletes[ci].begin(), de = deletes[ci].end();
      // Merges two sequences that are both in counter order. A tie goes to the deletion.
      while (ri != re || di != de) {
        uint64_t rc = ri != re ? ri->op.id().counter : UINT64_MAX;
        if (di == de || rc < di->first) {
          list.push_back(Entry{rc, ri->op, &*ri, nullptr, ri->count});
          ++ri;
        } else {
          list.push_back(Entry{di->first, Op{}, nullptr, &di->second, 1});
          ++di;
        }
        count += list.back().count;
      }
    }
    // Stretches count all their characters. Example: max_op 12 with 4 operations gives start_op 9,
    // so the actor's previous change must end below 9. The operations must then cover counters 9
    // to 12 without gaps.
    if (count == 0 || count > m.max_op) return bad("change op counters");
    ch.start_op = m.max_op - count + 1;
    uint64_t prev_max = m.seq > 1 ? recs[st.actor_changes[m.actor][m.seq - 2]].max_op : 0;
    if (ch.start_op <= prev_max) return bad("change op counters");
    for (uint64_t i = 0, expect = ch.start_op; i < list.size(); expect += list[i++].count)
      if (list[i].ctr != expect) return bad("operations missing from a change");
    // Predecessors of each operation, Lamport order. (An insert has none: a stretch of
    // characters with some is damaged.)
    pred_of.assign(list.size(), nullptr);
    for (size_t i = 0; i < list.size(); ++i) {
      std::vector<OpId>* p = nullptr;
      if (list[i].ref) {
        // Without any predecessors recorded, a lookup is skipped.
        if (preds.empty()) continue;
        auto it = preds.find(list[i].op.pid);
        if (it != preds.end()) p = &it->second;
        if (p && list[i].count > 1) return bad("successor outside every change, or not an update");
      } else {
        // A deletion's preds live in deletes, which is writable. The cast only lets them be sorted
        // in place.
        p = const_cast<std::vector<OpId>*>(&list[i].del->pred);
      }
      if (p) std::sort(p->begin(), p->end(), lamport);
      pred_of[i] = p;
    }
    // Actor table of the change: author first, then the others sorted. (The characters of a
    // stretch after its first follow characters of this change.)
    others.clear();
    // Collects the other actors referenced by object ids, element references and predecessors.
    // They are sorted by actor bytes and deduplicated. local gives each its 1-based position, and
    // the author stays at 0.
    auto note = [&](const OpId& id, bool present) {
      if (present && id.actor != m.actor) others.push_back(id.actor);
    };
    for (size_t i = 0; i < list.size(); ++i) {
      if (const Ref* r = list[i].ref) {
        note(r->obj, r->obj.counter != 0);
        if (r->seq) note(list[i].op.elem(), list[i].op.pref != 0);
      } else {
        const ChangeOp& d = *list[i].del;
        note(d.obj, d.obj.counter != 0);
        note(d.elem, d.elem_key && d.elem.counter != 0);
      }
      if (pred_of[i])
        for (const auto& p : *pred_of[i]) note(p, true);
    }
    std::sort(others.begin(), others.end(), [&](uint32_t a, uint32_t b) { return ops.actors[a] < ops.actors[b]; });
    others.erase(std::unique(others.begin(), others.end()), others.end());
    // Only the previous change's entries are reset, so local is not cleared in full for every
    // change.
    for (uint32_t a : prev_others) local[a] = 0;
    prev_others = others;
    for (uint32_t i = 0; i < others.size(); ++i) {
      local[others[i]] = i + 1;
      ch.other_actors.push_back(ops.actors[others[i]]);
    }
    // Counter 0 (the root or a sequence head) stays the empty id rather than taking a local actor.
    auto loc = [&](const OpId& id) { return id.counter ? OpId{id.counter, local[id.actor]} : OpId{}; };
    cols.clear();
    // Typed entries are inserts that set an inline string in a list or text and have no
    // predecessors.
    auto typed = [&](size_t j) {
      const Op& op = list[j].op;
      return list[j].ref && list[j].ref->seq && !pred_of[j] && op.insert() && op.action == Action::Set &&
             op.kind == Op::kInlineStr;
    };
    auto add_chars = [&](const Entry& e) {  // the values of a typed entry, one per character
      if (!e.ref->chars) {
        run.push_back(e.op.inline_str());
        return;
      }
      const char* p = e.ref->chars;
      for (uint32_t k = 0; k < e.count; ++k) {
        const size_t len = scalar_bytes(uint8_t(*p));
        run.emplace_back(p, len);
        p += len;
      }
    };
    for (size_t i = 0; i < list.size();) {
      if (typed(i)) {  // characters typed one after another go into the columns a run at a time
        run.clear();
        add_chars(list[i]);
        uint64_t last = list[i].op.pid + (list[i].count - 1) * kOne;
        size_t j = i + 1;
        // The chain goes on while each entry is in the same object and references the last
        // character of the previous one. Such a chain is written as one typed run, but only when
        // it has more than one character.
        for (; j < list.size() && typed(j) && list[j].ref->obj == list[i].ref->obj && list[j].op.pref == last; ++j) {
          add_chars(list[j]);
          last = list[j].op.pid + (list[j].count - 1) * kOne;
        }
        if (run.size() > 1) {
          cols.typed(loc(list[i].ref->obj), loc(list[i].op.elem()), list[i].ctr, run.data(), run.size());
          i = j;
          continue;
        }
      }
      lp.clear();
      if (pred_of[i])
        for (const auto& p : *pred_of[i]) lp.push_back(loc(p));
      if (const Ref* r = list[i].ref) {
        const Op& op = list[i].op;
        cols.op(loc(r->obj), r->seq, r->seq ? nullptr : &ops.keys[op.key()], r->seq ? loc(op.elem()) : OpId{}, op.insert(),
                op.action);
        if (op.kind == Op::kInlineStr) cols.str_value(op.inline_str());
        else cols.value(ops.value(op));
      } else {
        const ChangeOp& d = *list[i].del;
        cols.op(loc(d.obj), d.elem_key, &d.key, loc(d.elem), false, Action::Delete);
        cols.value(Null{});
      }
      cols.preds(lp.data(), lp.size());
      ++i;
    }
    // finish_change gives the change its hash and encoded bytes.
    finish_change(ch, cols);
    built[ci] = Built{ch.hash, ch.start_op, std::move(ch.bytes)};
  }
  // The loaded heads must be the hashes of the loaded changes nothing depends on.
  std::vector<bool> has_dependent(n);
  for (size_t i = 0; i < n; ++i)
    for (uint32_t d : recs[i].deps) has_dependent[d] = true;
  Heads computed;
  for (size_t i = 0; i < n; ++i) {
    if (has_dependent[i]) continue;
    if (recs[i].hash != ChangeHash{} && recs[i].hash != built[i].hash) return bad("heads do not match the changes (wrong hash)");
    computed.push_back(built[i].hash);
  }
  std::sort(computed.begin(), computed.end());
  if (computed != st.loaded_heads) return bad("heads do not match the changes (wrong hash)");
  // Every check has passed, so the hashes, start ops and bytes are committed and registered by
  // hash.
  for (size_t i = 0; i < n; ++i) {
    recs[i].hash = built[i].hash;
    recs[i].start_op = built[i].start_op;
    recs[i].bytes = std::move(built[i].bytes);
    st.by_hash.emplace(recs[i].hash, uint32_t(i));
  }
  st.unhashed = 0;
  st.loaded_heads.clear();
  return {};
}

}  // namespace kivo::doc::detail
