// SHA-256 of change chunks: both engines (the SHA instructions, where present, and the portable
// one) give the standard digests whatever the input length and however it is fed.
#include <gtest/gtest.h>
#include <sodium.h>

#include <random>

#include "runtime/doc/sha256.h"

namespace kivo::doc {
namespace {

ChangeHash digest(Sha256::Engine engine, const std::string& s) {
  Sha256 h(engine);
  h.update(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return h.finish();
}

TEST(Sha256, StandardDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (auto engine : {Sha256::Engine::Best, Sha256::Engine::Portable})
    for (const auto& c : cases) EXPECT_EQ(digest(engine, c.input).hex(), c.hex) << c.input.size() << " bytes";
}

// Every length around the block and padding boundaries, fed in random pieces, matches libsodium.
TEST(Sha256, PiecewiseInputMatchesLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937 rng(11);
  std::vector<uint8_t> data(300);
  for (auto& b : data) b = uint8_t(rng());
  for (size_t len = 0; len <= data.size(); ++len) {
    ChangeHash expected;
    crypto_hash_sha256(expected.bytes.data(), data.data(), len);
    EXPECT_EQ(sha256(data.data(), len), expected) << len;
    for (auto engine : {Sha256::Engine::Best, Sha256::Engine::Portable}) {
      Sha256 h(engine);
      for (size_t at = 0; at < len;) {
        size_t n = std::min<size_t>(len - at, rng() % 80);
        h.update(data.data() + at, n);
        at += n;
      }
      EXPECT_EQ(h.finish(), expected) << len;
    }
  }
}

}  // namespace
}  // namespace kivo::doc
