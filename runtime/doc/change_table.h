// ChangeTable: change hash -> index of the change in the history, as one flat array of slots
// probed linearly (no node per change). Hashes are SHA-256 digests, so their first bytes
// already spread them over the slots.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "runtime/doc/change_hash.h"

namespace kivo::doc::detail {

class ChangeTable {
public:
  size_t size() const { return m_size; }

  std::optional<uint32_t> find(const ChangeHash& h) const {  // the index stored for h
    if (m_size == 0) return std::nullopt;
    for (size_t i = home(h);; i = (i + 1) & m_mask) {
      const Slot& s = m_slots[i];
      if (s.index == kEmpty) return std::nullopt;
      if (s.hash == h) return s.index;
    }
  }

  uint32_t at(const ChangeHash& h) const {  // like find, for hashes that must be present
    auto i = find(h);
    if (!i) throw std::out_of_range("unknown change hash");
    return *i;
  }

  bool emplace(const ChangeHash& h, uint32_t index) {  // false (and no change) when h is present
    if ((m_size + 1) * 2 > m_slots.size()) rehash(std::max<size_t>(16, m_slots.size() * 2));
    size_t i = home(h);
    for (; m_slots[i].index != kEmpty; i = (i + 1) & m_mask)
      if (m_slots[i].hash == h) return false;
    m_slots[i] = Slot{h, index};
    ++m_size;
    return true;
  }

  void erase(const ChangeHash& h) {
    if (m_size == 0) return;
    size_t i = home(h);
    for (; m_slots[i].index != kEmpty && m_slots[i].hash != h; i = (i + 1) & m_mask) {
    }
    if (m_slots[i].index == kEmpty) return;
    // Later slots of the probe run move back into the gap when their home allows it, so
    // that every lookup still reaches its entry before an empty slot.
    for (size_t j = i;;) {
      j = (j + 1) & m_mask;
      if (m_slots[j].index == kEmpty) break;
      size_t k = home(m_slots[j].hash);
      bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (stays) continue;
      m_slots[i] = m_slots[j];
      i = j;
    }
    m_slots[i] = Slot{};
    --m_size;
  }

  void reserve(size_t n) {  // room for n entries without growing
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    if (cap > m_slots.size()) rehash(cap);
  }

private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    ChangeHash hash;
    uint32_t index = kEmpty;
  };

  size_t home(const ChangeHash& h) const {
    uint64_t v;
    std::memcpy(&v, h.bytes.data(), sizeof v);
    return size_t(v) & m_mask;
  }

  void rehash(size_t cap) {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(cap, Slot{});
    m_mask = cap - 1;
    for (const Slot& s : old) {
      if (s.index == kEmpty) continue;
      size_t i = home(s.hash);
      while (m_slots[i].index != kEmpty) i = (i + 1) & m_mask;
      m_slots[i] = s;
    }
  }

  std::vector<Slot> m_slots;
  size_t m_mask = 0;
  size_t m_size = 0;
};

}  // namespace kivo::doc::detail
