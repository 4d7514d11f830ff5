/*
 * Builds and parses change chunks: a frame of magic bytes, a four-byte checksum taken from the
 * SHA-256 of type, length and body, and a body holding the header fields and then columnar
 * operation data. Encoding fills a ChangeColumns one operation at a time, with op, value and
 * preds, or a whole run at once with typed; finish_change then writes c.bytes and c.hash in one
 * pass. Decoding splits a chunk off with read_chunk, inflates compressed bodies, reads the header
 * and keeps the column data unparsed in c.bytes. ChangeOpReader later reparses that framed body
 * and yields validated operations one by one.
 */
#include "runtime/doc/change.h"

#include <algorithm>
#include <cstring>

namespace kivo::doc {

// Each byte becomes two lowercase digits, high nibble first, so 0xA5 gives "a5" and the result is
// always twice size long.
std::string to_hex(const uint8_t* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    s.push_back(digits[data[i] >> 4]);
    s.push_back(digits[data[i] & 15]);
  }
  return s;
}

// Accepts both letter cases. An odd length returns false before out is cleared, while a bad digit
// returns false with out holding the bytes decoded before it.
bool from_hex(const std::string& hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2) return false;
  out.clear();
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    int h = nib(hex[i]), l = nib(hex[i + 1]);
    if (h < 0 || l < 0) return false;
    out.push_back(uint8_t(h * 16 + l));
  }
  return true;
}

std::string ChangeHash::hex() const { return to_hex(bytes.data(), bytes.size()); }

// Only exactly 64 hex digits, 32 bytes, give a hash; any other valid hex length gives nullopt.
std::optional<ChangeHash> ChangeHash::from_hex(const std::string& hex) {
  std::vector<uint8_t> b;
  if (!kivo::doc::from_hex(hex, b) || b.size() != 32) return std::nullopt;
  ChangeHash h;
  std::copy(b.begin(), b.end(), h.bytes.begin());
  return h;
}

// Unsigned values above INT64_MAX give nullopt rather than wrapping; non-scalar values and the
// remaining scalar types also give nullopt.
std::optional<int64_t> Value::as_int() const {
  const ScalarValue* s = scalar();
  if (!s) return std::nullopt;
  if (auto p = std::get_if<int64_t>(s)) return *p;
  if (auto p = std::get_if<uint64_t>(s)) return *p <= uint64_t(INT64_MAX) ? std::optional<int64_t>(int64_t(*p)) : std::nullopt;
  if (auto p = std::get_if<Counter>(s)) return p->value;
  if (auto p = std::get_if<Timestamp>(s)) return p->millis;
  return std::nullopt;
}

// --- Chunks ------------------------------------------------------------------

Bytes frame_chunk(ChunkType type, const Bytes& body, ChangeHash* hash_out) {
  // The header is 4 magic, 4 checksum, 1 type and at most 10 bytes of uleb length, so 20 extra
  // bytes cover it.
  Bytes out;
  out.reserve(body.size() + 20);
  out.insert(out.end(), kMagic, kMagic + 4);
  out.insert(out.end(), 4, 0);  // checksum, filled in below
  out.push_back(uint8_t(type));
  write_uleb(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  // The hash covers type, length and body; its first four bytes are the checksum.
  ChangeHash h = sha256(out.data() + 8, out.size() - 8);
  // The hash starts at offset 8, so the zero placeholder never enters it; its first four bytes
  // then overwrite the placeholder.
  std::memcpy(out.data() + 4, h.bytes.data(), 4);
  if (hash_out) *hash_out = h;
  return out;
}

Result<ChunkView> read_chunk(Reader& r) {
  // start is kept so that whole can span from the magic through the end of the body.
  size_t start = r.pos();
  ByteView magic = r.take(4);
  if (r.failed() || std::memcmp(magic.data(), kMagic, 4) != 0) return make_error("not an Automerge chunk (bad magic bytes)");
  ChunkView c{};
  ByteView sum = r.take(4);
  uint8_t type = r.byte();
  size_t len_start = r.pos();
  uint64_t len = r.uleb();
  if (r.failed()) return make_error("truncated chunk header");
  if (type > 2) return make_error("unknown chunk type " + std::to_string(type));
  // The length is bounded before take, so a huge claimed length fails here rather than reaching
  // the reader.
  if (len > kMaxChunkBytes) return make_error("chunk too large");
  c.body = r.take(len);
  if (r.failed()) return make_error("truncated chunk");
  std::memcpy(c.checksum, sum.data(), 4);
  c.type = ChunkType(type);
  ByteView all = ByteView(magic.data(), r.pos() - start);
  c.whole = all;
  // A compressed chunk's checksum is not checked here; decode_change_header checks it after
  // inflating.
  if (c.type != ChunkType::Compressed) {
    // checksum covers type, length and body
    ByteView hashed = all.subspan(8);
    c.hash = sha256(hashed.data(), hashed.size());
    if (std::memcmp(c.hash.bytes.data(), c.checksum, 4) != 0) return make_error("chunk checksum mismatch");
  }
  Bytes len_bytes;
  write_uleb(len_bytes, len);
  // True only if the length field used its shortest uleb form. For example, len 5 written as 0x85
  // 0x00 consumes 2+5 bytes against 1+5, so whole differs from what frame_chunk writes.
  c.canonical = r.pos() - len_start == len_bytes.size() + len;
  return c;
}

// --- Values ------------------------------------------------------------------

void encode_value(const ScalarValue& v, RleEncoder<uint64_t>& meta, Bytes& raw) {
  // The length placed in the metadata is the number of raw bytes this one value adds.
  size_t before = raw.size();
  uint64_t type = 0;
  // Null and booleans write no raw bytes (length 0). A double's 8 bytes are copied in memory
  // order, and UnknownValue keeps its own type code.
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) type = 0;
        else if constexpr (std::is_same_v<T, bool>) type = x ? 2 : 1;
        else if constexpr (std::is_same_v<T, uint64_t>) { type = 3; write_uleb(raw, x); }
        else if constexpr (std::is_same_v<T, int64_t>) { type = 4; write_sleb(raw, x); }
        else if constexpr (std::is_same_v<T, double>) {
          type = 5;
          uint8_t b[8];
          std::memcpy(b, &x, 8);
          raw.insert(raw.end(), b, b + 8);
        } else if constexpr (std::is_same_v<T, std::string>) { type = 6; write_bytes(raw, x); }
        else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) { type = 7; write_bytes(raw, ByteView(x)); }
        else if constexpr (std::is_same_v<T, Counter>) { type = 8; write_sleb(raw, x.value); }
        else if constexpr (std::is_same_v<T, Timestamp>) { type = 9; write_sleb(raw, x.millis); }
        else if constexpr (std::is_same_v<T, UnknownValue>) { type = x.type_code; write_bytes(raw, ByteView(x.bytes)); }
      },
      v);
  // For example, uint64 300 takes 2 uleb bytes, giving metadata (2 << 4) | 3 = 35.
  meta.append(uint64_t((raw.size() - before) << 4) | type);
}

// Exactly len bytes are taken for every type, unknown ones included, so the raw column stays in
// step with the metadata. Null and booleans need length 0, doubles need 8, and LEB types must use
// up their whole slice.
bool decode_value(uint64_t meta, Reader& raw, ScalarValue& out) {
  uint64_t len = meta >> 4;
  uint64_t type = meta & 15;
  ByteView b = raw.take(len);
  if (raw.failed()) return false;
  // When out already holds a string its buffer is reused, so decoding text character by character
  // does not allocate each time.
  if (type == 6) {  // strings (text characters above all) are filled in place
    const char* p = reinterpret_cast<const char*>(b.data());
    if (auto* s = std::get_if<std::string>(&out)) s->assign(p, b.size());
    else out.emplace<std::string>(p, b.size());
    return true;
  }
  Reader r(b);
  switch (type) {
    case 0: out = Null{}; return len == 0;
    case 1: out = false; return len == 0;
    case 2: out = true; return len == 0;
    case 3: out = r.uleb(); break;
    case 4: out = r.sleb(); break;
    case 5: {
      if (len != 8) return false;
      double d;
      std::memcpy(&d, b.data(), 8);
      out = d;
      return true;
    }
    case 7: out = std::vector<uint8_t>(b.begin(), b.end()); return true;
    case 8: out = Counter{r.sleb()}; break;
    case 9: out = Timestamp{r.sleb()}; break;
    // Type codes 10 to 15 are kept as opaque bytes with their code, so encode_value writes them
    // back unchanged.
    default: out = UnknownValue{uint8_t(type), std::vector<uint8_t>(b.begin(), b.end())}; return true;
  }
  return !r.failed() && r.done();
}

// --- Change encoding ---------------------------------------------------------

namespace {
// Each specifier pairs a column id with its encoding: 0 object, 1 key, 3 insert, 4 action, 5
// value, 7 predecessors. Columns sharing an id belong together.
constexpr uint32_t kObjActor = column_spec(0, ColumnType::Actor);
constexpr uint32_t kObjCtr = column_spec(0, ColumnType::Uleb);
constexpr uint32_t kKeyActor = column_spec(1, ColumnType::Actor);
constexpr uint32_t kKeyCtr = column_spec(1, ColumnType::Delta);
constexpr uint32_t kKeyStr = column_spec(1, ColumnType::String);
constexpr uint32_t kInsert = column_spec(3, ColumnType::Boolean);
constexpr uint32_t kAction = column_spec(4, ColumnType::Uleb);
constexpr uint32_t kValMeta = column_spec(5, ColumnType::ValueMeta);
constexpr uint32_t kValRaw = column_spec(5, ColumnType::ValueRaw);
constexpr uint32_t kPredGroup = column_spec(7, ColumnType::Group);
constexpr uint32_t kPredActor = column_spec(7, ColumnType::Actor);
constexpr uint32_t kPredCtr = column_spec(7, ColumnType::Delta);
}  // namespace

// Every call adds exactly one entry to each object, key, insert and action column, which keeps
// them row-aligned. key is dereferenced only for map keys, so it must be non-null then.
void ChangeColumns::op(const OpId& obj, bool elem_key, const std::string* key, const OpId& elem, bool ins, Action act) {
  // The root object, counter 0, is stored as nulls in both object columns.
  if (obj.counter == 0) {
    obj_actor.append_null();
    obj_ctr.append_null();
  } else {
    obj_actor.append(uint64_t(obj.actor));
    obj_ctr.append(obj.counter);
  }
  if (elem_key) {
    // The list head, counter 0, has a null actor but its counter 0 is still written, which tells
    // it apart from a map key.
    if (elem.counter == 0) key_actor.append_null();
    else key_actor.append(uint64_t(elem.actor));
    key_ctr.append(int64_t(elem.counter));
    key_str.append_null();
  } else {
    key_actor.append_null();
    key_ctr.append_null();
    key_str.append(*key);
  }
  insert.append(ins);
  action.append(uint64_t(act));
}

void ChangeColumns::str_value(std::string_view s) {
  write_bytes(val_raw, s);
  // Gives the same columns as encode_value for a string, without going through the variant.
  val_meta.append(uint64_t(s.size() << 4) | 6);
}

// The group column holds one count per operation, but the actor and counter columns get entries
// only for actual predecessors, so they are not row-aligned with the rest.
void ChangeColumns::preds(const OpId* p, size_t n) {
  pred_group.append(uint64_t(n));
  for (size_t i = 0; i < n; ++i) {
    pred_actor.append(uint64_t(p[i].actor));
    pred_ctr.append(int64_t(p[i].counter));
  }
}

// For count 3, elem (5, actor a) and first_ctr 10, the keys become actors a,0,0 with counters
// 5,10,11. Each insert after the first hangs off the id of the one before it.
void ChangeColumns::typed(const OpId& obj, const OpId& elem, uint64_t first_ctr, const std::string_view* values,
                          size_t count) {
  // The early return is needed because the loop below reads values[0].
  if (count == 0) return;
  obj_actor.append_run(uint64_t(obj.actor), count);
  obj_ctr.append_run(obj.counter, count);
  if (elem.counter == 0) key_actor.append_null();
  else key_actor.append(uint64_t(elem.actor));
  // After the first key, each key is the author's own previous insert, which is actor index 0.
  key_actor.append_run(0, count - 1);
  key_ctr.append(int64_t(elem.counter));
  if (count > 1) {
    key_ctr.append(int64_t(first_ctr));
    // After first_ctr come count-2 further counters, each one up from the last.
    key_ctr.append_steps(1, count - 2);
  }
  key_str.append_nulls(count);
  insert.append_run(true, count);
  action.append_run(uint64_t(Action::Set), count);
  // Values that lie one after another in memory (packed text) are copied in one piece.
  const char* from = values[0].data();
  const char* to = from;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view v = values[i];
    val_meta.append(uint64_t(v.size() << 4) | 6);
    if (v.data() != to) {
      write_bytes(val_raw, std::string_view(from, size_t(to - from)));
      from = v.data();
    }
    to = v.data() + v.size();
  }
  write_bytes(val_raw, std::string_view(from, size_t(to - from)));
  // Zero predecessors per operation, and no entries in the predecessor actor or counter columns.
  pred_group.append_run(0, count);
}

void ChangeColumns::clear() {
  // head is not cleared here; finish_change clears it before use.
  for (auto* e : {&obj_actor, &obj_ctr, &key_actor, &action, &val_meta, &pred_group, &pred_actor}) e->clear();
  key_ctr.clear();
  pred_ctr.clear();
  key_str.clear();
  insert.clear();
  val_raw.clear();
}

// Each op adds one row to every row-aligned column, followed by its value and its predecessors.
void encode_change(Change& c) {
  ChangeColumns cols;
  for (const ChangeOp& op : c.ops) {
    cols.op(op.obj, op.elem_key, &op.key, op.elem, op.insert, op.action);
    cols.value(op.value);
    cols.preds(op.pred.data(), op.pred.size());
  }
  finish_change(c, cols);
}

void finish_change(Change& c, ChangeColumns& w) {
  // Columns in specifier order, as the chunk lists them; empty ones are left out.
  struct Out {
    uint32_t specifier;
    ByteView data;
  } cols[] = {
      {kObjActor, w.obj_actor.finish_view()},   {kObjCtr, w.obj_ctr.finish_view()},
      {kKeyActor, w.key_actor.finish_view()},   {kKeyCtr, w.key_ctr.finish_view()},
      {kKeyStr, w.key_str.finish_view()},       {kInsert, w.insert.finish_view()},
      {kAction, w.action.finish_view()},        {kValMeta, w.val_meta.finish_view()},
      {kValRaw, w.val_raw},                     {kPredGroup, w.pred_group.finish_view()},
      {kPredActor, w.pred_actor.finish_view()}, {kPredCtr, w.pred_ctr.finish_view()},
  };
  // head is the columns' own scratch buffer, so writing many changes with one ChangeColumns reuses
  // its allocation.
  Bytes& head = w.head;
  head.clear();
  head.reserve(64 + 32 * c.deps.size() + c.message.size());
  // The field order here must match read_change_header and skip_change_header exactly.
  write_uleb(head, c.deps.size());
  for (const auto& d : c.deps) head.insert(head.end(), d.bytes.begin(), d.bytes.end());
  write_uleb(head, c.actor.size());
  write_bytes(head, ByteView(c.actor));
  write_uleb(head, c.seq);
  write_uleb(head, c.start_op);
  write_sleb(head, c.time);
  write_uleb(head, c.message.size());
  write_bytes(head, c.message);
  write_uleb(head, c.other_actors.size());
  for (const auto& a : c.other_actors) {
    write_uleb(head, a.size());
    write_bytes(head, ByteView(a));
  }
  // The metadata lists only non-empty columns. The data loop below writes all of them, which lines
  // up because empty columns add no bytes.
  size_t present = 0, data_size = 0;
  for (const auto& col : cols)
    if (!col.data.empty()) {
      ++present;
      data_size += col.data.size();
    }
  write_uleb(head, present);
  for (const auto& col : cols)
    if (!col.data.empty()) {
      write_uleb(head, col.specifier);
      write_uleb(head, col.data.size());
    }
  // The chunk is written once: header, then body parts in place.
  const size_t body_size = head.size() + data_size + c.extra.size();
  Bytes& out = c.bytes;
  out.clear();
  out.reserve(body_size + 20);
  out.insert(out.end(), kMagic, kMagic + 4);
  out.insert(out.end(), 4, 0);  // checksum, filled in below
  out.push_back(uint8_t(ChunkType::Change));
  write_uleb(out, body_size);
  out.insert(out.end(), head.begin(), head.end());
  for (const auto& col : cols) out.insert(out.end(), col.data.begin(), col.data.end());
  out.insert(out.end(), c.extra.begin(), c.extra.end());
  c.hash = sha256(out.data() + 8, out.size() - 8);
  std::memcpy(out.data() + 4, c.hash.bytes.data(), 4);
}

namespace {

// The header of a change body (everything before the columns); r is left at the column metadata.
Status read_change_header(Reader& r, Change& c) {
  // A dependency count that cannot fit 32 bytes each in the remaining input is rejected before
  // resize, so a small chunk cannot force a large allocation.
  uint64_t ndeps = r.uleb();
  if (r.failed() || ndeps > r.remaining() / 32) return make_error("bad change dependencies");
  c.deps.resize(ndeps);
  for (auto& d : c.deps) {
    ByteView h = r.take(32);
    std::copy(h.begin(), h.end(), d.bytes.begin());
  }
  uint64_t alen = r.uleb();
  ByteView actor = r.take(alen);
  c.actor.assign(actor.begin(), actor.end());
  c.seq = r.uleb();
  c.start_op = r.uleb();
  c.time = r.sleb();
  uint64_t mlen = r.uleb();
  ByteView msg = r.take(mlen);
  c.message.assign(reinterpret_cast<const char*>(msg.data()), msg.size());
  uint64_t nother = r.uleb();
  // Each actor needs at least one length byte, so more actors than remaining bytes is impossible
  // and rejected before resize.
  if (r.failed() || nother > r.remaining()) return make_error("truncated change header");
  c.other_actors.resize(nother);
  for (auto& a : c.other_actors) {
    uint64_t n = r.uleb();
    ByteView b = r.take(n);
    a.assign(b.begin(), b.end());
  }
  if (r.failed()) return make_error("truncated change header");
  // seq and start_op must be at least 1, and start_op must stay within kMaxCounter.
  if (c.seq == 0 || c.start_op == 0 || c.start_op > kMaxCounter) return make_error("bad change sequence or start op");
  return {};
}

// Moves r past the header of a change body without keeping it (see read_change_header).
bool skip_change_header(Reader& r) {
  // Applies the same dependency bound as read_change_header, but not its seq or start_op checks.
  uint64_t ndeps = r.uleb();
  if (ndeps > r.remaining() / 32) return false;
  r.take(32 * ndeps);
  r.take(r.uleb());  // actor
  r.uleb();          // seq
  r.uleb();          // start op
  r.sleb();          // time
  r.take(r.uleb());  // message
  // The loop stops once the reader has failed, so a huge bogus count on bad input does not keep
  // looping.
  for (uint64_t n = r.uleb(); n > 0 && !r.failed(); --n) r.take(r.uleb());
  return !r.failed();
}

// The body of a plain change chunk as framed by frame_chunk (no checks: the bytes came from it).
ByteView framed_body(const Bytes& chunk) {
  // Skips 4 magic, 4 checksum and 1 type byte to reach the length.
  Reader r(chunk);
  r.take(9);
  uint64_t len = r.uleb();
  return r.take(len);
}

}  // namespace

// m_nactors counts the author plus the other actors; next() rejects actor indexes at or above it.
ChangeOpReader::ChangeOpReader(const Change& change)
    : m_nactors(1 + change.other_actors.size()), m_start_op(change.start_op) {
  ByteView body = framed_body(change.bytes);
  // For example, a 100-byte body allows 64*100+4096 = 10496 operations.
  m_limit = max_ops_for(body.size());
  Reader r(body);
  std::vector<ColumnMeta> meta;
  // On failure m_error is set and the decoders stay default, so next() returns false at once.
  if (!skip_change_header(r) || !read_column_meta(r, meta) || !read_column_data(r, meta, m_cols)) {
    m_error = "bad change columns";
    return;
  }
  m_obj_actor = RleDecoder<uint64_t>(find_column(m_cols, kObjActor));
  m_obj_ctr = RleDecoder<uint64_t>(find_column(m_cols, kObjCtr));
  m_key_actor = RleDecoder<uint64_t>(find_column(m_cols, kKeyActor));
  m_key_ctr = DeltaDecoder(find_column(m_cols, kKeyCtr));
  m_key_str = RleDecoder<std::string>(find_column(m_cols, kKeyStr));
  m_insert = BoolDecoder(find_column(m_cols, kInsert));
  m_action = RleDecoder<uint64_t>(find_column(m_cols, kAction));
  m_val_meta = RleDecoder<uint64_t>(find_column(m_cols, kValMeta));
  m_val_raw = Reader(find_column(m_cols, kValRaw));
  m_pred_group = RleDecoder<uint64_t>(find_column(m_cols, kPredGroup));
  m_pred_actor = RleDecoder<uint64_t>(find_column(m_cols, kPredActor));
  m_pred_ctr = DeltaDecoder(find_column(m_cols, kPredCtr));
}

// The result is the action column's entry count, capped at m_limit, for use in reserving.
uint64_t ChangeOpReader::size_hint() const {
  return std::min(m_limit, rle_count(find_column(m_cols, kAction), m_limit));
}

bool ChangeOpReader::fail(const char* what) {
  m_error = std::string("bad change operation: ") + what;
  return false;
}

bool ChangeOpReader::next(ChangeOp& op) {
  // An error is sticky: once set, every later call returns false.
  if (!m_error.empty()) return false;
  // The action column decides where the operations end. At that point every column is checked for
  // errors, so malformed data anywhere in them is still reported.
  if (m_action.done()) {
    if (m_obj_actor.error() || m_obj_ctr.error() || m_key_actor.error() || m_key_ctr.error() || m_key_str.error() ||
        m_insert.error() || m_action.error() || m_val_meta.error() || m_pred_group.error() || m_pred_actor.error() ||
        m_pred_ctr.error() || m_val_raw.failed())
      m_error = "malformed change columns";
    return false;
  }
  if (m_count >= m_limit) {
    m_error = "too many operations in change";
    return false;
  }
  // The id of this op is m_start_op + m_count and must stay below kMaxCounter; for example, start
  // 1 and count 0 give id 1.
  if (m_start_op + m_count >= kMaxCounter) {
    m_error = "bad change start op";
    return false;
  }
  auto oa = m_obj_actor.next();
  auto oc = m_obj_ctr.next();
  // The object actor and counter must be both present or both null; null means the root.
  if (oa.has_value() != oc.has_value()) return fail("object id");
  op.obj = OpId{};
  if (oa) {
    if (*oa >= m_nactors || *oc == 0 || *oc > kMaxCounter) return fail("object id");
    op.obj = OpId{*oc, uint32_t(*oa)};
  }
  auto ka = m_key_actor.next();
  auto kc = m_key_ctr.next();
  auto ks = m_key_str.next();
  op.elem_key = false;
  op.elem = OpId{};
  // An operation has exactly one of a string key or an element counter. Element counter 0 is the
  // list head with a null actor; any other counter needs an actor in range.
  if (ks) {
    if (ka || kc) return fail("key");
    op.key = std::move(*ks);
  } else if (kc) {
    op.elem_key = true;
    op.key.clear();
    if (*kc < 0 || uint64_t(*kc) > kMaxCounter) return fail("key");
    if (*kc == 0) {
      if (ka) return fail("key");
    } else {
      if (!ka || *ka >= m_nactors) return fail("key");
      op.elem = OpId{uint64_t(*kc), uint32_t(*ka)};
    }
  } else {
    return fail("missing key");
  }
  op.insert = m_insert.next();
  auto act = m_action.next();
  if (!act || *act > kMaxAction) return fail("action");
  op.action = Action(*act);
  auto vm = m_val_meta.next();
  // A missing metadata entry counts as 0, which decodes as Null with no raw bytes.
  if (!decode_value(vm.value_or(0), m_val_raw, op.value)) return fail("value");
  uint64_t n = m_pred_group.next().value_or(0);
  // Predecessors are bounded in total across the change, not just per operation.
  m_total_preds += n;
  if (m_total_preds > m_limit) return fail("predecessors");
  op.pred.clear();
  for (uint64_t i = 0; i < n; ++i) {
    auto pa = m_pred_actor.next();
    auto pc = m_pred_ctr.next();
    if (!pa || !pc || *pa >= m_nactors || *pc <= 0 || uint64_t(*pc) > kMaxCounter) return fail("predecessor");
    op.pred.push_back(OpId{uint64_t(*pc), uint32_t(*pa)});
  }
  // Inserts are valid only with element keys.
  if (op.insert && !op.elem_key) return fail("insert into a map");
  ++m_count;
  return true;
}

uint64_t ChangeOpReader::next_typed(std::string& values, size_t& each) {
  // Needs m_count > 0, because the checks below refer to the operation next() just returned.
  if (!m_error.empty() || m_count == 0) return 0;
  // The second bound equals kMaxCounter - (m_start_op + m_count), the number of ids still allowed
  // by next()'s limit.
  uint64_t k = std::min(m_limit - m_count, kMaxCounter - 1 - (m_start_op + m_count - 1));
  uint64_t v;
  int64_t delta;
  bool b;
  // Same object, key the previous operation (author's id, counter one up), an insert of a
  // string of one length with no predecessors.
  k = std::min({k, m_obj_actor.peek_run(v), m_obj_ctr.peek_run(v)});
  if (m_key_actor.peek_run(v) == 0 || v != 0) return 0;
  k = std::min(k, m_key_actor.peek_run(v));
  // The last key counter plus one must equal the id of the previous op. For example, start 10 and
  // count 3 give previous id 12 with key 11, so the next key is 12, the previous op itself.
  if (m_key_ctr.peek_run(delta) == 0 || delta != 1 || m_key_ctr.last() + 1 != int64_t(m_start_op + m_count - 1)) return 0;
  k = std::min({k, m_key_ctr.peek_run(delta), m_key_str.peek_nulls()});
  if (m_insert.peek_run(b) == 0 || !b) return 0;
  k = std::min(k, m_insert.peek_run(b));
  if (m_action.peek_run(v) == 0 || v != uint64_t(Action::Set)) return 0;
  k = std::min(k, m_action.peek_run(v));
  // All k values share one metadata entry, so each is a non-empty string of the same length.
  if (m_val_meta.peek_run(v) == 0 || (v & 15) != 6 || (v >> 4) == 0) return 0;
  k = std::min(k, m_val_meta.peek_run(v));
  each = size_t(v >> 4);
  // Having no predecessors may show as a run of nulls or a run of zeros.
  uint64_t no_preds = m_pred_group.peek_nulls();
  if (m_pred_group.peek_run(v) > 0 && v == 0) no_preds = m_pred_group.peek_run(v);
  k = std::min({k, no_preds, m_val_raw.remaining() / each});
  if (k == 0) return 0;
  // Only the row-aligned columns advance; the predecessor actor and counter columns hold nothing
  // for these operations.
  ByteView raw = m_val_raw.take(k * each);
  values.append(reinterpret_cast<const char*>(raw.data()), raw.size());
  m_obj_actor.skip(k);
  m_obj_ctr.skip(k);
  m_key_actor.skip(k);
  m_key_ctr.skip(k, 1);
  m_key_str.skip(k);
  m_insert.skip(k);
  m_action.skip(k);
  m_val_meta.skip(k);
  m_pred_group.skip(k);
  m_count += k;
  return k;
}

// Only the first chunk in the bytes is read; anything after it is ignored.
Result<Change> decode_change_header(ByteView chunk) {
  Reader r(chunk);
  KIVO_TRY_ASSIGN(view, read_chunk(r));
  return decode_change_header(view);
}

Result<Change> decode_change_header(const ChunkView& view) {
  if (view.type == ChunkType::Document) return make_error("expected a change chunk, found a document");
  Bytes inflated;
  ByteView body = view.body;
  if (view.type == ChunkType::Compressed) {
    // The inflated size is capped at kMaxChunkBytes, like plain bodies.
    if (!inflate_raw(view.body, inflated, kMaxChunkBytes)) return make_error("bad compressed change");
    body = inflated;
  }
  Change c;
  Reader br(body);
  KIVO_TRY(read_change_header(br, c));
  std::vector<ColumnMeta> meta;
  if (!read_column_meta(br, meta)) return make_error("bad change column metadata");
  // The column data is only stepped over here; ChangeOpReader reads (and inflates) it.
  for (const auto& m : meta) br.take(m.length);
  if (br.failed()) return make_error("bad change column data");
  ByteView rest = br.rest();
  c.extra.assign(rest.begin(), rest.end());
  // A canonical plain chunk keeps its bytes and hash. Any other chunk is re-framed with the
  // shortest length, so c.bytes always has the layout framed_body expects.
  if (view.type == ChunkType::Change && view.canonical) {
    c.hash = view.hash;
    c.bytes.assign(view.whole.begin(), view.whole.end());
    return c;
  }
  Bytes b(body.begin(), body.end());
  c.bytes = frame_chunk(ChunkType::Change, b, &c.hash);
  // A compressed chunk's checksum passes if it matches either the re-framed plain chunk's hash or
  // the hash of the compressed chunk itself.
  if (view.type == ChunkType::Compressed && std::memcmp(c.hash.bytes.data(), view.checksum, 4) != 0) {
    ChangeHash h = sha256(view.whole.data() + 8, view.whole.size() - 8);
    if (std::memcmp(h.bytes.data(), view.checksum, 4) != 0) return make_error("chunk checksum mismatch");
  }
  return c;
}

// Reads every operation only to validate it; the operations themselves are discarded.
Status check_change_ops(const Change& change) {
  ChangeOpReader reader(change);
  ChangeOp op;
  while (reader.next(op)) {
  }
  if (!reader.error().empty()) return make_error(reader.error());
  return {};
}

Result<Change> decode_change(ByteView chunk) {
  KIVO_TRY_ASSIGN(c, decode_change_header(chunk));
  ChangeOpReader reader(c);
  c.ops.reserve(reader.size_hint());
  for (;;) {
    // Each op is decoded in place in the vector. The entry added for the failing or final call is
    // popped after the loop, and there is always one.
    ChangeOp& op = c.ops.emplace_back();
    if (!reader.next(op)) break;
  }
  c.ops.pop_back();
  if (!reader.error().empty()) return make_error(reader.error());
  return c;
}

}  // namespace kivo::doc
