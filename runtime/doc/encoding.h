// Byte-level codecs of the Automerge storage format: LEB128, and the run-length,
// delta and boolean column encodings. Decoders never read past their input and
// report malformed data through a sticky error flag.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::doc {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

void write_uleb(Bytes& out, uint64_t value);
void write_sleb(Bytes& out, int64_t value);
void write_bytes(Bytes& out, ByteView bytes);
inline void write_bytes(Bytes& out, std::string_view s) {
  write_bytes(out, ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Sequential reader over a byte span; any malformed or truncated read sets failed().
class Reader {
public:
  explicit Reader(ByteView data) : m_data(data) {}
  uint64_t uleb() {
    if (!m_failed && m_pos < m_data.size() && m_data[m_pos] < 0x80) return m_data[m_pos++];
    return uleb_slow();
  }
  int64_t sleb() {
    if (!m_failed && m_pos < m_data.size() && m_data[m_pos] < 0x80) {
      uint8_t b = m_data[m_pos++];
      return (b & 0x40) ? int64_t(b) - 128 : int64_t(b);
    }
    return sleb_slow();
  }
  uint8_t byte();
  ByteView take(uint64_t n);  // empty and failed when fewer than n bytes remain
  bool done() const { return m_pos >= m_data.size(); }
  bool failed() const { return m_failed; }
  void fail() { m_failed = true; }
  size_t pos() const { return m_pos; }
  size_t remaining() const { return m_failed ? 0 : m_data.size() - m_pos; }
  ByteView rest() const { return m_data.subspan(std::min(m_pos, m_data.size())); }

private:
  uint64_t uleb_slow();
  int64_t sleb_slow();
  ByteView m_data;
  size_t m_pos = 0;
  bool m_failed = false;
};

// --- Encoders ---------------------------------------------------------------
// Run-length encoder over values of T. Runs of equal values become (count, value),
// lone values are grouped into literal runs (-count, values...), nulls into (0, count).
template <typename T>
class RleEncoder {
public:
  void append(const T& v) {
    if (m_state == State::Run && m_last == v) {  // the common case, kept inline
      ++m_count;
      return;
    }
    append_slow(v);
  }
  void append_null() {
    if (m_state == State::Nulls) {
      ++m_count;
      return;
    }
    append_null_slow();
  }
  void append(const std::optional<T>& v) { v ? append(*v) : append_null(); }
  // n copies of v (n nulls): the same bytes as appending them one at a time.
  void append_run(const T& v, uint64_t n) {
    for (uint64_t i = 0; i < n && i < 2; ++i) append(v);
    if (n > 2) m_count += n - 2;  // two equal values in a row always leave a run open
  }
  void append_nulls(uint64_t n) {
    if (n == 0) return;
    append_null();
    m_count += n - 1;
  }
  Bytes finish();
  // Ends the column like finish() but keeps it (until clear()): a view of its bytes.
  ByteView finish_view();
  void clear();  // starts over, keeping the memory for the next column
  bool empty() const { return m_state == State::Empty && m_out.empty(); }

private:
  void append_slow(const T& v);
  void append_null_slow();
  enum class State { Empty, Nulls, Lone, Run, Literal };
  void flush();
  void write_value(const T& v);
  State m_state = State::Empty;
  T m_last{};
  uint64_t m_count = 0;
  std::vector<T> m_literal;
  Bytes m_out;
  bool m_only_nulls = true;
};

// Delta encoder: stores differences of successive non-null values as signed RLE.
class DeltaEncoder {
public:
  void append(int64_t v) { m_rle.append(v - m_abs); m_abs = v; }
  void append_null() { m_rle.append_null(); }
  void append(const std::optional<int64_t>& v) { v ? append(*v) : append_null(); }
  void append_steps(int64_t step, uint64_t n) {  // n values, each step more than the one before
    m_rle.append_run(step, n);
    m_abs += step * int64_t(n);
  }
  void append_nulls(uint64_t n) { m_rle.append_nulls(n); }
  Bytes finish() { return m_rle.finish(); }
  ByteView finish_view() { return m_rle.finish_view(); }
  void clear() {
    m_rle.clear();
    m_abs = 0;
  }

private:
  RleEncoder<int64_t> m_rle;
  int64_t m_abs = 0;
};

// Boolean encoder: alternating run lengths, starting with a run of false.
class BoolEncoder {
public:
  void append(bool v) {
    if (v == m_last && m_any) {
      ++m_count;
      return;
    }
    append_slow(v);
  }
  void append_run(bool v, uint64_t n) {  // n copies of v
    if (n == 0) return;
    append(v);
    m_count += n - 1;
  }
  Bytes finish();
  ByteView finish_view();
  void clear();

private:
  void append_slow(bool v);
  bool m_last = false;
  uint64_t m_count = 0;
  Bytes m_out;
  bool m_any = false;
};

// --- Decoders ---------------------------------------------------------------
// Decoders yield std::nullopt for nulls and past the end of their data (a missing
// column reads as all nulls). error() is set on malformed data.
template <typename T>
class RleDecoder {
public:
  RleDecoder() : m_reader(ByteView{}) {}
  explicit RleDecoder(ByteView data) : m_reader(data) {}
  std::optional<T> next() {
    if (m_left > 0 && m_mode == Mode::Run) {  // the common case, kept inline
      --m_left;
      return m_value;
    }
    if (m_left > 0 && m_mode == Mode::Nulls) {
      --m_left;
      return std::nullopt;
    }
    return next_slow();
  }
  bool error() const { return m_error; }
  bool done() const { return m_left == 0 && m_reader.done(); }
  // Values left in the current run of one repeated value, and that value; 0 when the next
  // values are literals or nulls, or at the end. Starts the next run when the last one is used up.
  uint64_t peek_run(T& value) {
    if (m_left == 0 && !start_run()) return 0;
    if (m_mode != Mode::Run) return 0;
    value = m_value;
    return m_left;
  }
  uint64_t peek_nulls() {  // like peek_run, for a run of nulls
    if (m_left == 0 && !start_run()) return 0;
    return m_mode == Mode::Nulls ? m_left : 0;
  }
  void skip(uint64_t n) { m_left -= n; }  // skips n values of the run peeked at (n <= its count)

private:
  std::optional<T> next_slow();
  bool start_run();
  bool read_value(T& out);
  Reader m_reader;
  enum class Mode { None, Run, Literal, Nulls } m_mode = Mode::None;
  uint64_t m_left = 0;
  T m_value{};
  bool m_error = false;
};

class DeltaDecoder {
public:
  DeltaDecoder() = default;
  explicit DeltaDecoder(ByteView data) : m_rle(data) {}
  std::optional<int64_t> next() {
    auto d = m_rle.next();
    if (!d) return std::nullopt;
    int64_t out;
    if (__builtin_add_overflow(m_abs, *d, &out)) {
      m_error = true;
      return std::nullopt;
    }
    m_abs = out;
    return out;
  }
  bool error() const { return m_rle.error() || m_error; }
  bool done() const { return m_rle.done(); }
  int64_t last() const { return m_abs; }  // the last value read
  // Values left in the current run of one repeated difference, and that difference (see RleDecoder).
  uint64_t peek_run(int64_t& delta) { return m_rle.peek_run(delta); }
  // Skips n values of the run peeked at; the caller has made sure last() + n * delta does not overflow.
  void skip(uint64_t n, int64_t delta) {
    m_rle.skip(n);
    m_abs += int64_t(n) * delta;
  }

private:
  RleDecoder<int64_t> m_rle;
  int64_t m_abs = 0;
  bool m_error = false;
};

class BoolDecoder {
public:
  BoolDecoder() : m_reader(ByteView{}) {}
  explicit BoolDecoder(ByteView data) : m_reader(data) {}
  bool next() {  // false past the end
    if (m_left > 0) {
      --m_left;
      return m_value;
    }
    return next_slow();
  }
  bool error() const { return m_error; }
  bool done() const { return m_left == 0 && m_reader.done(); }
  // Values left in the current run and its value (0 at the end).
  uint64_t peek_run(bool& value) {
    while (m_left == 0) {
      if (m_error || m_reader.done()) return 0;
      m_left = m_reader.uleb();
      if (m_reader.failed()) {
        m_error = true;
        m_left = 0;
        return 0;
      }
      m_value = !m_value;
    }
    value = m_value;
    return m_left;
  }
  void skip(uint64_t n) { m_left -= n; }  // n <= the count peek_run gave

private:
  bool next_slow();
  Reader m_reader;
  bool m_value = true;
  uint64_t m_left = 0;
  bool m_error = false;
};

// Column types, the low three bits of a column specifier.
enum class ColumnType : uint8_t {
  Group = 0, Actor = 1, Uleb = 2, Delta = 3, Boolean = 4, String = 5, ValueMeta = 6, ValueRaw = 7,
};
constexpr uint32_t column_spec(uint32_t id, ColumnType type) { return (id << 4) | uint32_t(type); }
constexpr uint32_t kDeflateBit = 8;

// One column as stored: its specifier and (decompressed) bytes.
struct Column {
  uint32_t specifier = 0;
  Bytes data;     // written columns; inflated read columns
  ByteView view;  // read columns: the data (into the input unless inflated)
};

// Writes column metadata (count, specifier, length) then the data, skipping empty columns.
// With compress set, columns longer than the threshold are DEFLATE-compressed.
void write_columns(Bytes& meta_out, Bytes& data_out, std::vector<Column> columns, bool compress);
// Reads column metadata; returns false on malformed or unordered metadata.
struct ColumnMeta {
  uint32_t specifier;
  uint64_t length;
};
bool read_column_meta(Reader& r, std::vector<ColumnMeta>& out);
// Slices (and inflates, where flagged) the column data that follows the metadata. Plain
// columns stay views into r's data, which must outlive them.
bool read_column_data(Reader& r, const std::vector<ColumnMeta>& meta, std::vector<Column>& out);
// The data of the column with the given specifier (deflate bit ignored), or empty.
ByteView find_column(const std::vector<Column>& columns, uint32_t specifier);

bool deflate_raw(ByteView in, Bytes& out);
// Number of values in a run-length column, without decoding them (stops past `limit`).
uint64_t rle_count(ByteView data, uint64_t limit);
bool inflate_raw(ByteView in, Bytes& out, size_t limit);

}  // namespace kivo::doc
