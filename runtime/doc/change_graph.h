// Walks over the change graph of a document (changes in causal order, each naming its
// dependencies by index): which changes a peer that has some heads is missing.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/doc/change_hash.h"

namespace kivo::doc::detail {

struct DocState;

// Indices of the changes that are not ancestors of heads, ascending (causal order); heads
// this document does not have are ignored. The walk goes down from the newest changes and
// stops once only ancestors of heads are left, so it costs about as much as the changes it
// finds rather than the whole history.
std::vector<uint32_t> changes_missing(const DocState& st, const Heads& heads);

}  // namespace kivo::doc::detail
