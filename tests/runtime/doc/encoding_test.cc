// Column codecs: LEB128 edge values, and run-length encodings byte-for-byte as the
// reference writes them.
#include <gtest/gtest.h>

#include "runtime/doc/encoding.h"

namespace kivo::doc {
namespace {

// 127 and 128 sit on either side of the one-to-two-byte boundary, since each byte carries seven
// bits. UINT64_MAX takes the most bytes. done() shows every byte was consumed.
TEST(Encoding, LebRoundTripsEdgeValues) {
  for (uint64_t v : {uint64_t(0), uint64_t(1), uint64_t(127), uint64_t(128), uint64_t(1) << 63, UINT64_MAX}) {
    Bytes b;
    write_uleb(b, v);
    Reader r(b);
    EXPECT_EQ(r.uleb(), v);
    EXPECT_FALSE(r.failed());
    EXPECT_TRUE(r.done());
  }
  // -64 to 63 fit in one signed byte, so 63/64 and -64/-65 sit on each side of that boundary.
  // INT64_MIN and INT64_MAX test the extremes.
  for (int64_t v : {int64_t(0), int64_t(-1), int64_t(63), int64_t(64), int64_t(-64), int64_t(-65), INT64_MAX, INT64_MIN}) {
    Bytes b;
    write_sleb(b, v);
    Reader r(b);
    EXPECT_EQ(r.sleb(), v) << v;
    EXPECT_FALSE(r.failed());
  }
}

TEST(Encoding, LebRejectsTruncatedAndOverlong) {
  // Each input either ends while a byte still signals that more follow, or carries more bits than
  // a uint64_t holds. failed() must report both cases.
  for (Bytes b : {Bytes{0x80}, Bytes{0xff, 0xff}, Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
                  Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}}) {
    Reader r(b);
    r.uleb();
    EXPECT_TRUE(r.failed());
  }
}

// Values and the bytes the reference writes for them (taken from its change chunks).
TEST(Encoding, RleMatchesReferenceBytes) {
  // Both columns mix repeated and lone values, so the output must combine runs with literals.
  std::vector<std::optional<uint64_t>> actors = {std::nullopt, std::nullopt, 0, 0, 0, 0, 0, std::nullopt,
                                                 0, 0, 0, std::nullopt, 0};
  RleEncoder<uint64_t> e;
  for (auto v : actors) e.append(v);
  EXPECT_EQ(e.finish(), (Bytes{0x00, 0x02, 0x05, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x01, 0x7f, 0x00}));

  std::vector<uint64_t> actions = {1, 4, 1, 1, 1, 1, 1, 2, 1, 1, 1, 4, 1};
  RleEncoder<uint64_t> a;
  for (auto v : actions) a.append(v);
  EXPECT_EQ(a.finish(), (Bytes{0x7e, 0x01, 0x04, 0x05, 0x01, 0x7f, 0x02, 0x03, 0x01, 0x7e, 0x04, 0x01}));

  RleEncoder<uint64_t> nulls;
  nulls.append_null();
  nulls.append_null();
  EXPECT_TRUE(nulls.finish().empty()) << "an all-null column is omitted";
}

TEST(Encoding, RoundTrips) {
  // Mixes repeats, single and double nulls, and a negative step, so both encoders cross each kind
  // of boundary.
  std::vector<std::optional<int64_t>> values = {5, 5, 6, std::nullopt, -3, 100, 100, 100, std::nullopt, std::nullopt, 7};
  DeltaEncoder d;
  RleEncoder<int64_t> r;
  for (auto v : values) {
    d.append(v);
    r.append(v);
  }
  Bytes db = d.finish(), rb = r.finish();
  DeltaDecoder dd(db);
  RleDecoder<int64_t> rd(rb);
  for (auto v : values) {
    // Each decoder hands back the values in order, nulls included.
    EXPECT_EQ(dd.next(), v);
    EXPECT_EQ(rd.next(), v);
  }
  // done() after the last value shows the delta decoder consumed exactly its bytes.
  EXPECT_TRUE(dd.done());
  EXPECT_FALSE(dd.error() || rd.error());

  std::vector<bool> bools = {true, true, false, true, false, false, false};
  BoolEncoder be;
  for (bool b : bools) be.append(b);
  Bytes bb = be.finish();
  EXPECT_EQ(bb, (Bytes{0, 2, 1, 1, 3}));
  BoolDecoder bd(bb);
  for (bool b : bools) EXPECT_EQ(bd.next(), b);

  // Strings are run-length encoded too, and a trailing null survives the round trip.
  RleEncoder<std::string> s;
  s.append(std::string("a"));
  s.append(std::string("a"));
  s.append(std::string("b"));
  s.append_null();
  Bytes sb = s.finish();
  RleDecoder<std::string> sd(sb);
  EXPECT_EQ(sd.next(), "a");
  EXPECT_EQ(sd.next(), "a");
  EXPECT_EQ(sd.next(), "b");
  EXPECT_EQ(sd.next(), std::nullopt);
}

TEST(Encoding, DecodersFlagMalformedData) {
  // A null run of length zero is flagged as an error on the first read.
  Bytes zero_null_run{0x00, 0x00};
  RleDecoder<uint64_t> a(zero_null_run);
  a.next();
  EXPECT_TRUE(a.error());
  Bytes short_literal{0x7d, 0x01};  // three literal values, one present
  RleDecoder<uint64_t> b(short_literal);
  b.next();
  b.next();
  EXPECT_TRUE(b.error());
  // The delta values are 2, then a step of INT64_MAX. 2 + INT64_MAX exceeds int64_t, so the second
  // read must set error().
  Bytes overflow;
  write_sleb(overflow, 2);
  write_sleb(overflow, INT64_MAX);
  DeltaDecoder c(overflow);
  c.next();
  c.next();
  EXPECT_TRUE(c.error());
}

TEST(Encoding, InflateRespectsLimit) {
  // 1 << 20 is 1 MiB of one repeated byte; 2 << 20 is 2 MiB.
  Bytes big(1 << 20, 'x'), z, out;
  ASSERT_TRUE(deflate_raw(big, z));
  // Inflating needs the full MiB, so a limit of 1000 bytes fails.
  EXPECT_FALSE(inflate_raw(z, out, 1000));
  EXPECT_TRUE(inflate_raw(z, out, 2 << 20));
  EXPECT_EQ(out, big);
  z.resize(z.size() / 2);
  // Half of the compressed stream cannot inflate fully, so this fails.
  EXPECT_FALSE(inflate_raw(z, out, 2 << 20));
}

}  // namespace
}  // namespace kivo::doc

namespace kivo::doc {
namespace {

// Appending a run at once writes the same bytes as appending its values one at a time, after
// whatever the encoder was in the middle of (nothing, nulls, a lone value, a run, literals).
TEST(Encoding, RunsAppendLikeTheirValues) {
  using Seq = std::vector<std::optional<uint64_t>>;
  // The prefixes leave the encoders empty, after nulls, after a lone 5, after a run, after
  // literals, after a lone 7 that matches the run value, and after literals ending in 7.
  const Seq prefixes[] = {{}, {std::nullopt, std::nullopt}, {5}, {5, 5, 5}, {1, 2, 3}, {7}, {1, 7}};
  for (const auto& prefix : prefixes)
    for (uint64_t n : {0, 1, 2, 3, 10})
      for (std::optional<uint64_t> suffix : {std::optional<uint64_t>(), std::optional<uint64_t>(7), std::optional<uint64_t>(8)}) {
        RleEncoder<uint64_t> at_once, one_by_one, nulls_at_once, nulls_one_by_one;
        DeltaEncoder steps_at_once, steps_one_by_one;
        BoolEncoder bools_at_once, bools_one_by_one;
        // Holds the last non-null value sent to the delta encoders. The one-by-one steps continue
        // from it, abs + 1 to abs + n, to match append_steps(1, n).
        int64_t abs = 0;
        for (auto v : prefix) {
          for (auto* e : {&at_once, &one_by_one, &nulls_at_once, &nulls_one_by_one}) e->append(v);
          for (auto* e : {&steps_at_once, &steps_one_by_one}) e->append(v ? std::optional<int64_t>(int64_t(*v)) : std::nullopt);
          abs = v ? int64_t(*v) : abs;
          // Booleans get the value's parity; a null counts as 0, which is false.
          for (auto* e : {&bools_at_once, &bools_one_by_one}) e->append(v.value_or(0) % 2);
        }
        at_once.append_run(7, n);
        nulls_at_once.append_nulls(n);
        steps_at_once.append_steps(1, n);
        bools_at_once.append_run(true, n);
        for (uint64_t i = 0; i < n; ++i) {
          one_by_one.append(uint64_t(7));
          nulls_one_by_one.append_null();
          steps_one_by_one.append(abs + int64_t(i) + 1);
          bools_one_by_one.append(true);
        }
        // The suffix is null, 7 (which extends the run) or 8 (which ends it). n of 0 checks that
        // an empty run changes nothing.
        for (auto* e : {&at_once, &one_by_one, &nulls_at_once, &nulls_one_by_one}) e->append(suffix);
        std::string what = "prefix of " + std::to_string(prefix.size()) + ", run of " + std::to_string(n);
        EXPECT_EQ(at_once.finish(), one_by_one.finish()) << what;
        EXPECT_EQ(nulls_at_once.finish(), nulls_one_by_one.finish()) << what;
        EXPECT_EQ(steps_at_once.finish(), steps_one_by_one.finish()) << what;
        EXPECT_EQ(bools_at_once.finish(), bools_one_by_one.finish()) << what;
      }
}

}  // namespace
}  // namespace kivo::doc
