// Sha256: incremental SHA-256 for change hashes and chunk checksums. It uses the x86 SHA
// instructions when the processor has them and a portable implementation otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/doc/change_hash.h"

namespace kivo::doc {

class Sha256 {
public:
  enum class Engine { Best, Portable };  // Portable: never the SHA instructions (for tests)
  explicit Sha256(Engine engine = Engine::Best);
  void update(const uint8_t* data, size_t size);
  ChangeHash finish();  // the hasher is spent afterwards

private:
  using Blocks = void (*)(uint32_t* state, const uint8_t* data, size_t blocks);
  uint32_t m_state[8];
  uint8_t m_buf[64];
  size_t m_buffered = 0;
  uint64_t m_total = 0;
  Blocks m_blocks;
};

// Whether this processor has the SHA instructions (Sha256 then uses them).
bool sha256_in_hardware();

}  // namespace kivo::doc
