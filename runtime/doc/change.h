// Change: one committed transaction as exchanged between peers, with its chunk
// encoding (columnar operations, SHA-256 hash) and decoding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/result.h"
#include "runtime/doc/change_hash.h"
#include "runtime/doc/encoding.h"
#include "runtime/doc/op_id.h"
#include "runtime/doc/value.h"

namespace kivo::doc {

// Operation actions as stored.
enum class Action : uint8_t {
  MakeMap = 0, Set = 1, MakeList = 2, Delete = 3, MakeText = 4, Increment = 5, MakeTable = 6,
};
constexpr uint64_t kMaxAction = 6;

// One operation inside a change. OpId actors index the change's actor list
// (0 = the author, i = other_actors[i - 1]).
struct ChangeOp {
  OpId obj;               // counter 0: the root map
  bool elem_key = false;  // key is a list element (elem) rather than a map key (key)
  std::string key;
  OpId elem;              // counter 0: the head of the list
  bool insert = false;
  Action action = Action::Set;
  ScalarValue value;
  std::vector<OpId> pred;  // sorted in Lamport order
};

struct Change {
  ActorId actor;
  uint64_t seq = 0;
  uint64_t start_op = 0;
  int64_t time = 0;  // milliseconds
  std::string message;
  std::vector<ChangeHash> deps;  // sorted
  std::vector<ActorId> other_actors;  // sorted, without the author
  std::vector<ChangeOp> ops;
  Bytes extra;  // trailing bytes kept as written

  // Filled by encode/decode:
  ChangeHash hash;
  Bytes bytes;  // the uncompressed change chunk

  uint64_t max_op() const { return start_op + ops.size() - 1; }
};

// Encodes the change into change.bytes and sets change.hash.
void encode_change(Change& change);

// The operation columns of a change chunk, filled one operation at a time (op, then its
// value, then its predecessors); finish_change writes the chunk of a change whose header
// fields are set and whose ops are left empty. One ChangeColumns can write many changes,
// cleared in between, and then allocates little.
struct ChangeColumns {
  RleEncoder<uint64_t> obj_actor, obj_ctr, key_actor, action, val_meta, pred_group, pred_actor;
  DeltaEncoder key_ctr, pred_ctr;
  RleEncoder<std::string> key_str;
  BoolEncoder insert;
  Bytes val_raw;
  Bytes head;  // scratch of finish_change
  void clear();
  // key: the map key unless elem_key.
  void op(const OpId& obj, bool elem_key, const std::string* key, const OpId& elem, bool insert, Action action);
  void value(const ScalarValue& v);
  void str_value(std::string_view s);
  void preds(const OpId* pred, size_t n);
  // Strings inserted one after another into the list or text obj by the change's author
  // (typed text), with no predecessors: the first after elem, each next one after the one
  // before, ids counting up from first_ctr. The same columns as adding them one at a time.
  void typed(const OpId& obj, const OpId& elem, uint64_t first_ctr, const std::string_view* values, size_t count);
};
void finish_change(Change& change, ChangeColumns& columns);
// Decodes one change chunk (type 1 or 2) from its full chunk bytes.
Result<Change> decode_change(ByteView chunk);
// Decodes a change chunk but its operations (ops left empty): they are read from change.bytes
// with a ChangeOpReader, or checked with check_change_ops.
Result<Change> decode_change_header(ByteView chunk);
Status check_change_ops(const Change& change);

// Reads the operations of a change one at a time from the columns of its chunk (change.bytes,
// as decode_change_header or encode_change left it), so that they can be applied as they are read.
class ChangeOpReader {
public:
  explicit ChangeOpReader(const Change& change);
  ChangeOpReader(const ChangeOpReader&) = delete;
  // Fills op (all fields) with the next operation; false at the end or on malformed data.
  bool next(ChangeOp& op);
  // After next() gave a string inserted right after the change's operation before it (typed
  // text), reads the operations that go on like it in one go, as far as every column holds
  // them in runs: their values, all `each` bytes long, are appended to values. Returns how
  // many were read (0: read the next operation with next()).
  uint64_t next_typed(std::string& values, size_t& each);
  // Empty unless the operations are malformed (then next() has returned false).
  const std::string& error() const { return m_error; }
  uint64_t size_hint() const;  // the operations the action column claims (bounded)

private:
  bool fail(const char* what);
  std::vector<Column> m_cols;
  RleDecoder<uint64_t> m_obj_actor, m_obj_ctr, m_key_actor, m_action, m_val_meta, m_pred_group, m_pred_actor;
  DeltaDecoder m_key_ctr, m_pred_ctr;
  RleDecoder<std::string> m_key_str;
  BoolDecoder m_insert;
  Reader m_val_raw{ByteView{}};
  uint64_t m_nactors, m_start_op, m_limit = 0, m_count = 0, m_total_preds = 0;
  std::string m_error;
};

// Chunk framing shared by changes and documents.
inline constexpr uint8_t kMagic[4] = {0x85, 0x6f, 0x4a, 0x83};
enum class ChunkType : uint8_t { Document = 0, Change = 1, Compressed = 2 };
struct ChunkView {
  ChunkType type;
  ByteView body;
  ByteView whole;     // header and body
  uint8_t checksum[4];
  ChangeHash hash;    // plain chunks: SHA-256 of type, length and body
  bool canonical = false;  // the length is written in its shortest form (whole is what frame_chunk writes)
};
// Splits the next chunk off the front of data; verifies the checksum of plain chunks.
Result<ChunkView> read_chunk(Reader& r);
// decode_change_header of a chunk read_chunk has split off (and checked) already.
Result<Change> decode_change_header(const ChunkView& chunk);
Bytes frame_chunk(ChunkType type, const Bytes& body, ChangeHash* hash_out);

// Value encoding of the value columns: metadata (length << 4 | type) and raw bytes.
void encode_value(const ScalarValue& v, RleEncoder<uint64_t>& meta, Bytes& raw);
inline void ChangeColumns::value(const ScalarValue& v) { encode_value(v, val_meta, val_raw); }
bool decode_value(uint64_t meta, Reader& raw, ScalarValue& out);

// Lamport comparison of op ids given the actor bytes they index.
inline bool lamport_less(const OpId& a, const OpId& b, const std::vector<ActorId>& actors) {
  if (a.counter != b.counter) return a.counter < b.counter;
  return actors[a.actor] < actors[b.actor];
}

// Limits that keep hostile input from exhausting memory.
inline constexpr uint64_t kMaxChunkBytes = uint64_t(1) << 30;
inline constexpr uint64_t kMaxOpsPerChunk = uint64_t(1) << 26;
inline constexpr uint64_t kMaxCounter = (uint64_t(1) << 44) - 1;  // op ids pack into 64 bits with the actor
// Operations a chunk may decode to: run-length columns make operations cheap to claim,
// so the allowance grows with the size of the chunk (real documents use well under 10 per byte).
inline uint64_t max_ops_for(size_t chunk_bytes) { return std::min<uint64_t>(kMaxOpsPerChunk, 64 * uint64_t(chunk_bytes) + 4096); }

}  // namespace kivo::doc
