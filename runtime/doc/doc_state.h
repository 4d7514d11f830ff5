// DocState: everything a Document holds (operation set, change history, heads, queue),
// shared by the storage, transaction and sync code of this library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/doc/change.h"
#include "runtime/doc/change_table.h"
#include "runtime/doc/op_set.h"

namespace kivo::doc::detail {

struct ChangeRecord {
  ChangeHash hash;
  uint32_t actor = 0;  // OpSet actor index
  uint64_t seq = 0, start_op = 0, max_op = 0;
  int64_t time = 0;
  std::string message;
  std::vector<uint32_t> deps;  // indices into DocState::changes
  Bytes extra;
  Bytes bytes;  // the change chunk
};

struct DocState {
  OpSet ops;
  ActorId actor;
  std::vector<ChangeRecord> changes;  // causal order
  ChangeTable by_hash;
  std::vector<std::vector<uint32_t>> actor_changes;  // per actor index: change indices by seq
  Heads heads;
  std::vector<Change> queue;  // changes waiting for their dependencies
  mutable size_t saved_upto = 0;  // changes covered by the last save
  bool in_transaction = false;
  // Changes [0, unhashed) came from a loaded document chunk with their metadata only: their
  // hashes and chunks are rebuilt from the operations when first needed (ensure_history).
  // Until then by_hash holds just the heads the file named, for the changes it named them for.
  size_t unhashed = 0;
  Heads loaded_heads;         // the heads the loaded document chunk stored, checked by the rebuild
  std::string history_error;  // why the rebuild failed (those changes then stay unavailable)
};

struct ApplyScratch;

// Applies decoded changes one at a time, queueing those whose dependencies are missing until
// they arrive. Only commit() keeps them (and packs the texts they typed into): an applier
// dropped without it (after an error) undoes every change it applied, so the document,
// history and queue are as before.
class ChangeApplier {
public:
  explicit ChangeApplier(DocState& st);
  ~ChangeApplier();
  ChangeApplier(const ChangeApplier&) = delete;
  Status add(Change&& change);
  void commit();

private:
  void rollback();
  // False when the change is certainly not in the document (its hash need not be looked up).
  bool may_be_known(const Change& c);
  DocState& m_st;
  size_t m_changes;
  Heads m_heads;
  uint64_t m_max_op;
  std::vector<Change> m_queue;
  std::unordered_set<ChangeHash, ChangeHashHash> m_queued;
  bool m_done = false;
  std::unique_ptr<ApplyScratch> m_scratch;
  uint32_t m_actor = UINT32_MAX;  // the actor index may_be_known found last
};

// Applies decoded changes through a ChangeApplier: all of them or, on error, none.
Status apply_changes(DocState& st, std::vector<Change> changes);
// Records a change whose operations are already applied (a local commit); its chunk is
// in change.bytes (change.ops may be left empty), max_op its last operation.
void record_change(DocState& st, Change&& change, uint64_t max_op);
// The clock of everything reachable from heads.
Clock clock_at(const DocState& st, const Heads& heads);
// Indices of all changes reachable from heads.
std::vector<bool> ancestors(const DocState& st, const Heads& heads);

// Rebuilds the hashes and chunks of loaded changes if some are pending. False when the
// loaded operations do not reproduce the stored heads; the document stays readable.
bool ensure_history(const DocState& st);
// The index of the change with that hash, rebuilding loaded changes when needed.
std::optional<uint32_t> change_index(const DocState& st, const ChangeHash& hash);
// Rebuilds loaded changes when any of the given change indices is still pending.
void ensure_history_for(const DocState& st, const std::vector<uint32_t>& indices);

// Document chunk codec.
Bytes save_document(const DocState& st);
Status load_document(DocState& st, ByteView body);
Status materialize_history(DocState& st);

uint32_t actor_slot(DocState& st, const ActorId& a);

}  // namespace kivo::doc::detail
