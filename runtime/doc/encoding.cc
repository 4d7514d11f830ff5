/*
 * Implements the storage format's byte codecs: LEB128 writers, a bounds-checked Reader,
 * run-length, delta and boolean column codecs, raw DEFLATE through zlib, and the column layout of
 * metadata followed by data. Encoders hold the pending run in a small state machine and write it
 * only on flush or finish. Decoders pull one run header at a time and record malformed input in a
 * sticky error flag rather than reading past the end.
 */
#include "runtime/doc/encoding.h"

#include <zlib.h>

#include <algorithm>

namespace kivo::doc {

// Each byte carries 7 bits, least significant first, with the high bit set while more bytes
// follow: 300 gives 0xAC 0x02, and 0 gives a single 0x00.
void write_uleb(Bytes& out, uint64_t value) {
  do {
    uint8_t b = value & 0x7f;
    value >>= 7;
    if (value) b |= 0x80;
    out.push_back(b);
  } while (value);
}

// Stops once the rest is all sign bits and bit 6 of the last byte agrees with the sign. That makes
// -1 give 0x7F, while 64 needs 0xC0 0x00 because 0x40 alone would decode as -64.
void write_sleb(Bytes& out, int64_t value) {
  bool more = true;
  while (more) {
    uint8_t b = value & 0x7f;
    value >>= 7;  // arithmetic shift
    if ((value == 0 && !(b & 0x40)) || (value == -1 && (b & 0x40)))
      more = false;
    else
      b |= 0x80;
    out.push_back(b);
  }
}

void write_bytes(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The tenth byte (shift 63) has room for bit 0 only, so any of bits 1 to 6 means more than 64
// bits. A continuation bit there runs out the loop and also fails.
uint64_t Reader::uleb_slow() {
  uint64_t result = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (m_failed || m_pos >= m_data.size()) {
      m_failed = true;
      return 0;
    }
    uint8_t b = m_data[m_pos++];
    if (shift == 63 && (b & 0x7e)) {  // overflow beyond 64 bits
      m_failed = true;
      return 0;
    }
    result |= uint64_t(b & 0x7f) << shift;
    if (!(b & 0x80)) return result;
  }
  m_failed = true;
  return 0;
}

// At shift 63 only 0x00 or 0x7F fit, and both end the number. If bit 6 of the last byte is set,
// the bits from shift upward are filled with ones: 0xC0 0x7F gives 0x3FC0, which is extended to
// -64.
int64_t Reader::sleb_slow() {
  int64_t result = 0;
  int shift = 0;
  for (;;) {
    if (m_failed || m_pos >= m_data.size() || shift >= 70) {
      m_failed = true;
      return 0;
    }
    uint8_t b = m_data[m_pos++];
    if (shift == 63 && b != 0 && b != 0x7f) {
      m_failed = true;
      return 0;
    }
    result |= int64_t(uint64_t(b & 0x7f) << shift);
    shift += 7;
    if (!(b & 0x80)) {
      if (shift < 64 && (b & 0x40)) result |= int64_t(~uint64_t(0) << shift);
      return result;
    }
  }
}

uint8_t Reader::byte() {
  if (m_failed || m_pos >= m_data.size()) {
    m_failed = true;
    return 0;
  }
  return m_data[m_pos++];
}

// The check is written as n > size - pos so that a huge n cannot overflow the sum.
ByteView Reader::take(uint64_t n) {
  if (m_failed || n > m_data.size() - m_pos) {
    m_failed = true;
    return {};
  }
  ByteView v = m_data.subspan(m_pos, n);
  m_pos += n;
  return v;
}

// --- RLE ---------------------------------------------------------------------

namespace {
void put_value(Bytes& out, uint64_t v) { write_uleb(out, v); }
void put_value(Bytes& out, int64_t v) { write_sleb(out, v); }
void put_value(Bytes& out, const std::string& v) {
  write_uleb(out, v.size());
  write_bytes(out, v);
}
bool get_value(Reader& r, uint64_t& v) {
  v = r.uleb();
  return !r.failed();
}
bool get_value(Reader& r, int64_t& v) {
  v = r.sleb();
  return !r.failed();
}
bool get_value(Reader& r, std::string& v) {
  uint64_t n = r.uleb();
  ByteView b = r.take(n);
  if (r.failed()) return false;
  v.assign(reinterpret_cast<const char*>(b.data()), b.size());
  return true;
}
}  // namespace

template <typename T>
void RleEncoder<T>::write_value(const T& v) {
  put_value(m_out, v);
}

template <typename T>
void RleEncoder<T>::flush() {
  // Writes the pending state: nulls as (0, count), a lone value as (-1, value), a run as (count,
  // value), a literal as (-length, values...). The encoder then returns to Empty.
  switch (m_state) {
    case State::Empty: break;
    case State::Nulls:
      write_sleb(m_out, 0);
      write_uleb(m_out, m_count);
      break;
    case State::Lone:
      write_sleb(m_out, -1);
      write_value(m_last);
      break;
    case State::Run:
      write_sleb(m_out, int64_t(m_count));
      write_value(m_last);
      break;
    case State::Literal:
      write_sleb(m_out, -int64_t(m_literal.size()));
      for (const T& v : m_literal) write_value(v);
      m_literal.clear();
      break;
  }
  m_state = State::Empty;
}

template <typename T>
void RleEncoder<T>::append_slow(const T& v) {
  // In Literal state, m_last is the newest value and is not yet in m_literal, so it can still open
  // a run. For 1, 2, 2, the literal [1] is flushed as (-1, 1) and 2, 2 becomes a run of 2. Any
  // non-null value clears m_only_nulls.
  m_only_nulls = false;
  switch (m_state) {
    case State::Empty:
      m_state = State::Lone;
      m_last = v;
      break;
    case State::Nulls:
      flush();
      m_state = State::Lone;
      m_last = v;
      break;
    case State::Lone:
      if (m_last == v) {
        m_state = State::Run;
        m_count = 2;
      } else {
        m_literal.clear();
        m_literal.push_back(m_last);
        m_last = v;
        m_state = State::Literal;
      }
      break;
    case State::Run:
      if (m_last == v) {
        ++m_count;
      } else {
        flush();
        m_state = State::Lone;
        m_last = v;
      }
      break;
    case State::Literal:
      if (m_last == v) {
        flush();
        m_state = State::Run;
        m_count = 2;
        m_last = v;
      } else {
        m_literal.push_back(m_last);
        m_last = v;
      }
      break;
  }
}

template <typename T>
void RleEncoder<T>::append_null_slow() {
  switch (m_state) {
    case State::Empty:
      m_state = State::Nulls;
      m_count = 1;
      break;
    case State::Nulls: ++m_count; break;
    case State::Literal:
      // The pending m_last joins the literal so it is written before the nulls.
      m_literal.push_back(m_last);
      flush();
      m_state = State::Nulls;
      m_count = 1;
      break;
    case State::Lone:
    case State::Run:
      flush();
      m_state = State::Nulls;
      m_count = 1;
      break;
  }
}

template <typename T>
Bytes RleEncoder<T>::finish() {
  // A column with no non-null value gives no bytes at all, so write_columns leaves it out.
  if (m_only_nulls) return {};
  finish_view();
  return std::move(m_out);
}

template <typename T>
ByteView RleEncoder<T>::finish_view() {
  if (m_only_nulls) return {};  // a column of nulls only is left out
  if (m_state == State::Literal) m_literal.push_back(m_last);
  flush();
  return m_out;
}

template <typename T>
void RleEncoder<T>::clear() {
  m_state = State::Empty;
  m_last = T{};
  m_count = 0;
  m_literal.clear();
  m_out.clear();
  m_only_nulls = true;
}

template <typename T>
bool RleDecoder<T>::read_value(T& out) {
  return get_value(m_reader, out);
}

template <typename T>
bool RleDecoder<T>::start_run() {
  // A positive count starts a run of one value, a negative count starts a literal of that many
  // values, and zero starts a null run whose length follows and must be non-zero. INT64_MIN is
  // clamped because its negation does not fit in int64_t.
  if (m_error || m_reader.done()) return false;
  int64_t count = m_reader.sleb();
  if (m_reader.failed()) {
    m_error = true;
    return false;
  }
  if (count > 0) {
    m_mode = Mode::Run;
    m_left = uint64_t(count);
    if (!read_value(m_value)) {
      m_error = true;
      m_left = 0;
      return false;
    }
  } else if (count < 0) {
    m_mode = Mode::Literal;
    m_left = count == INT64_MIN ? uint64_t(INT64_MAX) : uint64_t(-count);
  } else {
    m_mode = Mode::Nulls;
    m_left = m_reader.uleb();
    if (m_reader.failed() || m_left == 0) {
      m_error = true;
      m_left = 0;
      return false;
    }
  }
  return true;
}

template <typename T>
std::optional<T> RleDecoder<T>::next_slow() {
  // A null run started here falls to the default case and yields nullopt. A literal reads each
  // value only as it is consumed.
  if (m_error) return std::nullopt;
  if (m_left == 0 && !start_run()) return std::nullopt;
  --m_left;
  switch (m_mode) {
    case Mode::Run: return m_value;
    case Mode::Literal:
      if (!read_value(m_value)) {
        m_error = true;
        return std::nullopt;
      }
      return m_value;
    default: return std::nullopt;
  }
}

// The member definitions live in this file, so each element type used by the columns is
// instantiated here.
template class RleEncoder<uint64_t>;
template class RleEncoder<int64_t>;
template class RleEncoder<std::string>;
template class RleDecoder<uint64_t>;
template class RleDecoder<int64_t>;
template class RleDecoder<std::string>;

// The first append always reaches this function because m_any is false. If the first value is
// true, a zero-length false run is written first, so true, true, false encodes as 0, 2, 1.
void BoolEncoder::append_slow(bool v) {
  m_any = true;
  if (v == m_last) {
    ++m_count;
  } else {
    write_uleb(m_out, m_count);
    m_last = v;
    m_count = 1;
  }
}

Bytes BoolEncoder::finish() {
  finish_view();
  return std::move(m_out);
}

ByteView BoolEncoder::finish_view() {
  if (m_count > 0) write_uleb(m_out, m_count);
  m_count = 0;
  return m_out;
}

void BoolEncoder::clear() {
  m_last = false;
  m_count = 0;
  m_out.clear();
  m_any = false;
}

// m_value starts true, so the first run read flips it to false, matching the encoder's leading
// false run. Zero-length runs just loop again.
bool BoolDecoder::next_slow() {
  if (m_error) return false;
  while (m_left == 0) {
    if (m_reader.done()) return false;
    m_left = m_reader.uleb();
    if (m_reader.failed()) {
      m_error = true;
      return false;
    }
    m_value = !m_value;
  }
  --m_left;
  return m_value;
}

// --- Columns -----------------------------------------------------------------

uint64_t rle_count(ByteView data, uint64_t limit) {
  // Reads run headers and skips values without storing them. The scan stops once n passes limit,
  // so the result may exceed limit.
  Reader r(data);
  uint64_t n = 0;
  while (!r.done() && !r.failed() && n <= limit) {
    int64_t count = r.sleb();
    if (count > 0) {
      r.uleb();
      n += uint64_t(count);
    } else if (count < 0 && count > -(int64_t(1) << 40)) {
      for (int64_t i = 0; i < -count && !r.failed(); ++i) r.uleb();
      n += uint64_t(-count);
    } else {
      n += r.uleb();
    }
  }
  return n;
}

bool deflate_raw(ByteView in, Bytes& out) {
  z_stream zs{};
  // Window bits -15 select raw DEFLATE with no zlib header or checksum. The output is sized by
  // deflateBound so that one Z_FINISH call completes the stream.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END;
}

bool inflate_raw(ByteView in, Bytes& out, size_t limit) {
  z_stream zs{};
  // Inflates 16 KiB at a time and fails once the output would pass limit. A call that produces
  // nothing after all input is consumed is treated as a truncated stream.
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  out.clear();
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  uint8_t buf[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    size_t got = sizeof buf - zs.avail_out;
    if (out.size() + got > limit) {
      rc = Z_MEM_ERROR;
      break;
    }
    out.insert(out.end(), buf, buf + got);
    if (rc == Z_OK && got == 0 && zs.avail_in == 0) {
      rc = Z_DATA_ERROR;  // truncated stream
      break;
    }
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

void write_columns(Bytes& meta_out, Bytes& data_out, std::vector<Column> columns, bool compress) {
  // Columns are written in ascending specifier order, which read_column_meta checks for. The count
  // covers only non-empty columns.
  std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.specifier < b.specifier; });
  size_t n = 0;
  for (const auto& c : columns) n += !c.data.empty();
  write_uleb(meta_out, n);
  for (auto& c : columns) {
    if (c.data.empty()) continue;
    uint32_t specifier = c.specifier;
    // Only columns over 256 bytes that are not Group columns are compressed. The deflated form is
    // kept only when it is smaller, and kDeflateBit then marks it in the specifier.
    if (compress && c.data.size() > 256 && (c.specifier & 7) != uint32_t(ColumnType::Group)) {
      Bytes z;
      if (deflate_raw(c.data, z) && z.size() < c.data.size()) {
        c.data = std::move(z);
        specifier |= kDeflateBit;
      }
    }
    write_uleb(meta_out, specifier);
    write_uleb(meta_out, c.data.size());
    write_bytes(data_out, c.data);
  }
}

bool read_column_meta(Reader& r, std::vector<ColumnMeta>& out) {
  uint64_t n = r.uleb();
  // Each entry takes at least two bytes, so a count above half the remaining bytes is rejected
  // before anything is reserved.
  if (r.failed() || n > r.remaining() / 2) return false;
  out.clear();
  out.reserve(n);
  uint32_t last = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t specifier = r.uleb();
    uint64_t len = r.uleb();
    if (r.failed() || specifier > 0xffffffffu) return false;
    uint32_t s = uint32_t(specifier);
    // Specifiers must strictly increase, ignoring the deflate bit, which also rejects duplicates.
    if (i > 0 && (s & ~kDeflateBit) <= (last & ~kDeflateBit)) return false;
    last = s;
    out.push_back({s, len});
  }
  return true;
}

bool read_column_data(Reader& r, const std::vector<ColumnMeta>& meta, std::vector<Column>& out) {
  out.clear();
  out.reserve(meta.size());
  for (const auto& m : meta) {
    ByteView data = r.take(m.length);
    if (r.failed()) return false;
    Column c;
    c.specifier = m.specifier & ~kDeflateBit;
    bool inflated = m.specifier & kDeflateBit;
    if (inflated && !inflate_raw(data, c.data, size_t(1) << 30)) return false;
    out.push_back(std::move(c));
    // view is set only after the column is in out, so it refers to the stored element's buffer and
    // not to the moved-from local.
    out.back().view = inflated ? ByteView(out.back().data) : data;
  }
  return true;
}

// Stored specifiers have the deflate bit cleared, so callers pass the plain specifier; the first
// match is returned.
ByteView find_column(const std::vector<Column>& columns, uint32_t specifier) {
  for (const auto& c : columns)
    if (c.specifier == specifier) return c.view;
  return {};
}

}  // namespace kivo::doc
