/*
 * Computes SHA-256 digests, either in one call through sha256 or incrementally through Sha256's
 * update and finish. update gathers input into 64-byte blocks, keeping a partial block buffered
 * between calls, and passes whole blocks to a block function chosen at construction. That function
 * is blocks_portable, or blocks_x86 when Engine::Best is asked for and the CPU has the SHA
 * instructions. finish pads the message, hashes the last one or two blocks and writes the state
 * out as the ChangeHash.
 */
#include "runtime/doc/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KIVO_SHA_X86 1
#endif

namespace kivo::doc {

namespace {

// Aligned to 16 bytes because blocks_x86 reads four constants at a time with _mm_load_si128, which
// needs an aligned address.
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Runs the 64 rounds on each 64-byte block in turn and adds each block's result into state; data
// must hold 64 * blocks bytes.
void blocks_portable(uint32_t* state, const uint8_t* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(data + 4 * t);
    for (int t = 16; t < 64; ++t) {
      uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef KIVO_SHA_X86
// The SHA instructions keep the working variables in two registers, lanes high to low:
// (a, b, e, f) and (c, d, g, h). Each sha256rnds2 runs two rounds and returns the new
// (a, b, e, f); the old one is then the (c, d, g, h) of the next two rounds.
__attribute__((target("sha,sse4.1"))) void blocks_x86(uint32_t* state, const uint8_t* data, size_t blocks) {
  const __m128i byteswap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Rearranges the state from its (a..d), (e..h) memory order into the (a, b, e, f) and (c, d, g,
  // h) registers the round instructions use; the stores after the loop undo this.
  __m128i badc = _mm_shuffle_epi32(abcd, 0xb1);
  __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1b);
  __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xf0);
  for (; blocks > 0; --blocks, data += 64) {
    // Kept so each block's result is added to the state it started from, as the portable path
    // does.
    const __m128i abef_in = abef, cdgh_in = cdgh;
    __m128i w[4];  // message schedule, four words per group; group g lives in w[g % 4]
    for (int g = 0; g < 16; ++g) {
      __m128i cur;
      if (g < 4) {
        cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byteswap);
      } else {
        // From group 4 on, each group of schedule words is derived from the four before it, which
        // w holds as a ring of four: w[g & 3] still holds group g - 4 until it is overwritten
        // below.
        cur = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
        cur = _mm_add_epi32(cur, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        cur = _mm_sha256msg2_epu32(cur, w[(g + 3) & 3]);
      }
      w[g & 3] = cur;
      __m128i wk = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      // sha256rnds2 reads only the low two words of its message argument, so the shuffle moves
      // words 2 and 3 of wk down for the second pair of rounds.
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0e));
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }
  __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// SSSE3 and SSE4.1 are required besides SHA because blocks_x86 also uses byte shuffles and blends;
// leaf 7 is queried only when the CPU reports having it.
bool detect_sha_instructions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  bool sha = b & (1u << 29);
  return sha && ssse3 && sse41;
}
#endif

}  // namespace

bool sha256_in_hardware() {
#ifdef KIVO_SHA_X86
  static const bool has = detect_sha_instructions();
  return has;
#else
  return false;
#endif
}

// Starts on the portable path, which runs on any CPU; engines other than Best keep it.
Sha256::Sha256(Engine engine) : m_blocks(blocks_portable) {
  std::memcpy(m_state, kInitial, sizeof m_state);
#ifdef KIVO_SHA_X86
  if (engine == Engine::Best && sha256_in_hardware()) m_blocks = blocks_x86;
#else
  (void)engine;
#endif
}

void Sha256::update(const uint8_t* data, size_t size) {
  if (size == 0) return;
  m_total += size;
  // Tops up a partly filled buffer first; unless that fills it to 64 bytes, the input is used up
  // and update returns.
  if (m_buffered > 0) {
    size_t take = std::min(size, 64 - m_buffered);
    std::memcpy(m_buf + m_buffered, data, take);
    m_buffered += take;
    data += take;
    size -= take;
    if (m_buffered < 64) return;
    m_blocks(m_state, m_buf, 1);
    m_buffered = 0;
  }
  // Whole blocks are hashed straight from the caller's data; for example, 150 bytes give two
  // blocks (128 bytes) and leave 22 for the buffer.
  if (size >= 64) {
    m_blocks(m_state, data, size / 64);
    data += size & ~size_t(63);
    size &= 63;
  }
  if (size > 0) {
    std::memcpy(m_buf, data, size);
    m_buffered = size;
  }
}

ChangeHash Sha256::finish() {
  const uint64_t bits = m_total * 8;
  m_buf[m_buffered++] = 0x80;
  // When the 0x80 marker leaves no room for the 8-byte bit length, this block is zero-filled and
  // hashed and the length goes into an extra block; for example, 60 bytes buffered become 61 with
  // the marker, so two blocks are hashed.
  if (m_buffered > 56) {
    std::memset(m_buf + m_buffered, 0, 64 - m_buffered);
    m_blocks(m_state, m_buf, 1);
    m_buffered = 0;
  }
  std::memset(m_buf + m_buffered, 0, 56 - m_buffered);
  for (int i = 0; i < 8; ++i) m_buf[56 + i] = uint8_t(bits >> (56 - 8 * i));
  m_blocks(m_state, m_buf, 1);
  ChangeHash h;
  // The digest is the eight state words written big-endian.
  for (int i = 0; i < 8; ++i) {
    h.bytes[4 * i] = uint8_t(m_state[i] >> 24);
    h.bytes[4 * i + 1] = uint8_t(m_state[i] >> 16);
    h.bytes[4 * i + 2] = uint8_t(m_state[i] >> 8);
    h.bytes[4 * i + 3] = uint8_t(m_state[i]);
  }
  return h;
}

ChangeHash sha256(const uint8_t* data, size_t size) {
  Sha256 h;
  h.update(data, size);
  return h.finish();
}

}  // namespace kivo::doc
