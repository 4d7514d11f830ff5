/*
 * Implements the document sync protocol: the byte formats of Bloom filters, sync messages and
 * saved sync state, and the two steps each peer runs. generate_sync_message reads what the last
 * received message left in SyncState (their heads, needs and haves), chooses the change chunks to
 * send, and records what it sent in last_sent_heads, sent_hashes and in_flight.
 * receive_sync_message applies a message's chunks, then updates shared_heads and stores the peer's
 * heads, needs and haves for the next generate call. A message holds, in order: a type byte, our
 * heads, the hashes we need, one or more Have entries (last-sync heads plus a filter), and
 * length-prefixed change chunks.
 */
#include "runtime/doc/sync.h"

#include <algorithm>
#include <bit>

#include "runtime/doc/change_graph.h"
#include "runtime/doc/doc_state.h"

namespace kivo::doc {

namespace {
constexpr uint8_t kMessageType = 0x42;
constexpr uint8_t kStateType = 0x43;
// Caps the count in any hash list read from input, so a bad count cannot make read_hashes allocate
// a huge vector.
constexpr uint64_t kMaxHashes = uint64_t(1) << 22;

// The three probe seeds of a hash are its bytes 0-3, 4-7 and 8-11, each read little-endian.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Visits the bit positions a hash sets in a filter of `modulo` bits.
template <typename F>
void for_each_probe(uint64_t modulo, uint64_t num_probes, const ChangeHash& h, F&& f) {
  // A filter with no bits has nothing to probe, and returning here avoids a modulo by zero. The
  // walk adds y to x and z to y at each step: with modulo 10 and seeds 3, 4, 5 the probes are 3, 7
  // (y becomes 9), then 6. A callback that returns false ends the walk early.
  if (modulo == 0) return;
  uint64_t x = le32(&h.bytes[0]) % modulo, y = le32(&h.bytes[4]) % modulo, z = le32(&h.bytes[8]) % modulo;
  if (!f(x)) return;
  for (uint64_t i = 1; i < num_probes; ++i) {
    x = (x + y) % modulo;
    y = (y + z) % modulo;
    if (!f(x)) return;
  }
}

// The format is a uleb count followed by the raw 32-byte hashes, with no separators.
void write_hashes(Bytes& out, const std::vector<ChangeHash>& hashes) {
  write_uleb(out, hashes.size());
  for (const auto& h : hashes) out.insert(out.end(), h.bytes.begin(), h.bytes.end());
}

bool read_hashes(Reader& r, std::vector<ChangeHash>& out) {
  uint64_t n = r.uleb();
  // Rejects a count that the rest of the input cannot hold at 32 bytes per hash, before resize
  // allocates for it.
  if (r.failed() || n > kMaxHashes || n > r.remaining() / 32) return false;
  out.resize(n);
  for (auto& h : out) {
    ByteView b = r.take(32);
    if (r.failed()) return false;
    std::copy(b.begin(), b.end(), h.bytes.begin());
  }
  return true;
}

// The changes that are not ancestors of heads, with their hashes and chunks at hand.
std::vector<uint32_t> changes_since(const detail::DocState& st, const Heads& heads) {
  auto out = detail::changes_missing(st, heads);
  detail::ensure_history_for(st, out);
  return out;
}

// Sorts and drops duplicates, so heads can be compared with == and used as a set.
Heads sorted_unique(Heads h) {
  std::sort(h.begin(), h.end());
  h.erase(std::unique(h.begin(), h.end()), h.end());
  return h;
}

bool contains(const Heads& v, const ChangeHash& h) { return std::find(v.begin(), v.end(), h) != v.end(); }

}  // namespace

BloomFilter BloomFilter::from_hashes(const std::vector<ChangeHash>& hashes) {
  BloomFilter f;
  f.num_entries = hashes.size();
  // The filter has num_entries * bits_per_entry bits, rounded up to whole bytes: 3 hashes at 10
  // bits each take 30 bits, which is 4 bytes.
  f.bits.assign((f.num_entries * f.bits_per_entry + 7) / 8, 0);
  for (const auto& h : hashes) f.add(h);
  return f;
}

void BloomFilter::add(const ChangeHash& h) {
  // Probes are taken modulo the real bit count, 8 * bits.size(). This can exceed num_entries *
  // bits_per_entry by up to 7 bits, and contains() uses the same modulo so the two agree.
  for_each_probe(8 * bits.size(), num_probes, h, [&](uint64_t p) {
    bits[p >> 3] |= uint8_t(1 << (p & 7));
    return true;
  });
}

bool BloomFilter::contains(const ChangeHash& h) const {
  // An empty filter holds nothing, so in generate_sync_message every change checked against it
  // counts as missing on the peer's side.
  if (num_entries == 0) return false;
  bool all = true;
  // `all` keeps the value of the last probed bit. A clear bit returns false, which stops the walk
  // with `all` false.
  for_each_probe(8 * bits.size(), num_probes, h, [&](uint64_t p) { return all = (bits[p >> 3] >> (p & 7)) & 1; });
  return all;
}

Bytes BloomFilter::encode() const {
  Bytes out;
  // An empty filter encodes as zero bytes, and decode() turns empty input back into an empty
  // filter.
  if (num_entries == 0) return out;
  write_uleb(out, num_entries);
  write_uleb(out, bits_per_entry);
  write_uleb(out, num_probes);
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

Result<BloomFilter> BloomFilter::decode(ByteView bytes) {
  BloomFilter f;
  if (bytes.empty()) {
    f.num_entries = 0;
    return f;
  }
  Reader r(bytes);
  f.num_entries = r.uleb();
  f.bits_per_entry = r.uleb();
  f.num_probes = r.uleb();
  // These limits keep the bit length below 2^38, so computing len cannot overflow.
  if (r.failed() || f.bits_per_entry > 64 || f.num_probes > 64 || f.num_entries > (uint64_t(1) << 32))
    return make_error("bad Bloom filter");
  uint64_t len = (f.num_entries * f.bits_per_entry + 7) / 8;
  ByteView b = r.take(len);
  if (r.failed()) return make_error("truncated Bloom filter");
  f.bits.assign(b.begin(), b.end());
  return f;
}

namespace {

// A sync message as read, its changes still views into the message bytes.
struct MessageView {
  Heads heads;
  std::vector<ChangeHash> need;
  std::vector<Have> have;
  // These views point into the caller's message bytes, so they stay valid only while those bytes
  // do. decode_sync_message copies them; receive_sync_message applies them in place.
  std::vector<ByteView> changes;
};

// Everything of a message before its changes.
Bytes encode_message_head(const Heads& heads, const std::vector<ChangeHash>& need, const std::vector<Have>& have,
                          size_t change_bytes) {
  Bytes out;
  // Only a size hint: one type byte, some room for counts and filters, and 32 bytes per hash.
  // change_bytes is the callers' estimate for the chunks.
  out.reserve(1 + 64 + 32 * (heads.size() + need.size()) + change_bytes);
  out.push_back(kMessageType);
  write_hashes(out, heads);
  write_hashes(out, need);
  write_uleb(out, have.size());
  for (const auto& h : have) {
    write_hashes(out, h.last_sync);
    Bytes bloom = h.bloom.encode();
    // Each filter is prefixed with its length, so the reader can find the next Have without
    // parsing the filter.
    write_uleb(out, bloom.size());
    out.insert(out.end(), bloom.begin(), bloom.end());
  }
  return out;
}

void append_change(Bytes& out, ByteView change) {
  write_uleb(out, change.size());
  out.insert(out.end(), change.begin(), change.end());
}

Result<MessageView> read_message(ByteView bytes) {
  Reader r(bytes);
  uint8_t type = r.byte();
  if (r.failed() || type != kMessageType) return make_error("not a sync message");
  MessageView m;
  if (!read_hashes(r, m.heads) || !read_hashes(r, m.need)) return make_error("bad sync message heads");
  uint64_t nhave = r.uleb();
  // Each Have takes at least one byte, so a count larger than the bytes left cannot be valid; the
  // check also bounds the loop.
  if (r.failed() || nhave > r.remaining()) return make_error("bad sync message");
  for (uint64_t i = 0; i < nhave; ++i) {
    Have h;
    if (!read_hashes(r, h.last_sync)) return make_error("bad sync message");
    uint64_t n = r.uleb();
    ByteView b = r.take(n);
    if (r.failed()) return make_error("truncated sync message");
    KIVO_TRY_ASSIGN(bloom, BloomFilter::decode(b));
    h.bloom = std::move(bloom);
    m.have.push_back(std::move(h));
  }
  uint64_t nchanges = r.uleb();
  // The same bound applies to the chunk count, which also limits the reserve below.
  if (r.failed() || nchanges > r.remaining()) return make_error("bad sync message");
  m.changes.reserve(nchanges);
  for (uint64_t i = 0; i < nchanges; ++i) {
    uint64_t n = r.uleb();
    ByteView b = r.take(n);
    if (r.failed()) return make_error("truncated sync message");
    m.changes.push_back(b);
  }
  return m;
}

}  // namespace

Bytes encode_sync_message(const SyncMessage& m) {
  size_t change_bytes = 0;
  // Each chunk gets 5 extra bytes for its uleb length prefix, which is enough for lengths below
  // 2^35.
  for (const auto& c : m.changes) change_bytes += c.size() + 5;
  Bytes out = encode_message_head(m.heads, m.need, m.have, change_bytes);
  write_uleb(out, m.changes.size());
  for (const auto& c : m.changes) append_change(out, c);
  return out;
}

Result<SyncMessage> decode_sync_message(ByteView bytes) {
  KIVO_TRY_ASSIGN(v, read_message(bytes));
  SyncMessage m;
  m.heads = std::move(v.heads);
  m.need = std::move(v.need);
  m.have = std::move(v.have);
  m.changes.reserve(v.changes.size());
  for (ByteView c : v.changes) m.changes.emplace_back(c.begin(), c.end());
  return m;
}

Bytes encode_sync_state(const SyncState& s) {
  // Only the type byte and shared_heads are saved; the other SyncState fields are not written.
  Bytes out{kStateType};
  write_hashes(out, s.shared_heads);
  return out;
}

Result<SyncState> decode_sync_state(ByteView bytes) {
  Reader r(bytes);
  if (r.byte() != kStateType || r.failed()) return make_error("not a sync state");
  SyncState s;
  if (!read_hashes(r, s.shared_heads)) return make_error("bad sync state");
  return s;
}

std::optional<Bytes> generate_sync_message(const Document& doc, SyncState& state) {
  const auto& st = doc.state();
  Heads our_heads = doc.heads();
  // Before the peer's first message, their_heads is unset and an empty head list is passed
  // instead.
  std::vector<ChangeHash> our_need = doc.missing_deps(state.their_heads.value_or(Heads{}));
  std::vector<Have> our_have;
  bool all_known = true;
  if (state.their_heads)
    for (const auto& h : our_need) all_known = all_known && contains(*state.their_heads, h);
  // A filter of our changes since shared_heads is sent only before any heads are known from the
  // peer, or when every hash we need is one of their heads. Otherwise no Have goes out, and the
  // peer takes the have.empty() branch below and sends just the hashes we name.
  if (!state.their_heads || all_known) {
    std::vector<ChangeHash> hashes;
    for (uint32_t i : changes_since(st, state.shared_heads)) hashes.push_back(st.changes[i].hash);
    our_have.push_back(Have{state.shared_heads, BloomFilter::from_hashes(hashes)});
  }
  // If the peer's last_sync names a change we do not hold, the two sides disagree about their
  // shared state. The reply is a reset: our heads plus one Have with empty last_sync and an empty
  // filter. On the peer's side, that makes every change count as missing.
  if (state.their_have && !state.their_have->empty()) {
    const auto& last_sync = state.their_have->front().last_sync;
    bool known = true;
    for (const auto& h : last_sync) known = known && doc.has_change(h);
    if (!known) {
      SyncMessage reset;
      reset.heads = our_heads;
      reset.have.push_back(Have{});
      return encode_sync_message(reset);
    }
  }
  std::vector<uint32_t> to_send;
  // Both are set only after receive_sync_message has stored a message from the peer.
  if (state.their_have && state.their_need) {
    const auto& have = *state.their_have;
    const auto& need = *state.their_need;
    if (have.empty()) {
      for (const auto& h : need)
        if (auto i = detail::change_index(st, h)) to_send.push_back(*i);
    } else {
      Heads last_sync;
      for (const auto& h : have) last_sync.insert(last_sync.end(), h.last_sync.begin(), h.last_sync.end());
      // The changes since their last sync (causal order) that no filter of theirs holds, and
      // every change depending on one of those.
      auto since = changes_since(st, sorted_unique(last_sync));
      // send[k] is the decision for since[k]. sent() finds a change by binary search, so it relies
      // on since being sorted by change index.
      std::vector<uint8_t> send(since.size(), 0);
      auto sent = [&](uint32_t change) {
        auto it = std::lower_bound(since.begin(), since.end(), change);
        return it != since.end() && *it == change && send[size_t(it - since.begin())];
      };
      for (size_t k = 0; k < since.size(); ++k) {
        const auto& rec = st.changes[since[k]];
        bool in_any = false;
        for (const auto& h : have) in_any = in_any || h.bloom.contains(rec.hash);
        bool dep_sent = false;
        for (uint32_t d : rec.deps) dep_sent = dep_sent || sent(d);
        // A change is sent if no filter holds it, or if one of its deps is sent. A peer that lacks
        // a dep cannot hold the change, so a filter hit for it is a false positive. Deps come
        // earlier in causal order, so they are decided first.
        send[k] = !in_any || dep_sent;
      }
      // Needed hashes that the filter pass did not pick go first, followed by the filter-chosen
      // changes in causal order.
      for (const auto& h : need) {
        auto i = detail::change_index(st, h);
        if (i && !sent(*i)) to_send.push_back(*i);
      }
      for (size_t k = 0; k < since.size(); ++k)
        if (send[k]) to_send.push_back(since[k]);
    }
  }
  // No message is produced when our heads have not moved since the last send and either both sides
  // have the same heads with nothing to send, or an earlier message still awaits a reply.
  bool heads_unchanged = state.last_sent_heads == our_heads;
  bool heads_equal = state.their_heads && *state.their_heads == our_heads;
  if (heads_unchanged) {
    if (heads_equal && to_send.empty()) return std::nullopt;
    if (state.in_flight) return std::nullopt;
  }
  std::vector<const Bytes*> changes;
  size_t change_bytes = 0;
  for (uint32_t i : to_send) {
    const auto& rec = st.changes[i];
    // A change is skipped if it has no chunk bytes or if its hash is already in sent_hashes. The
    // insert records it, so each change goes at most once until receive_sync_message clears
    // sent_hashes.
    if (rec.bytes.empty() || !state.sent_hashes.insert(rec.hash).second) continue;
    changes.push_back(&rec.bytes);
    change_bytes += rec.bytes.size() + 5;
  }
  // The chunks go from the history straight into the message.
  Bytes out = encode_message_head(our_heads, our_need, our_have, change_bytes);
  write_uleb(out, changes.size());
  for (const Bytes* c : changes) append_change(out, *c);
  state.last_sent_heads = our_heads;
  // Stays set until the next receive_sync_message, which keeps heads-unchanged calls from
  // repeating a message.
  state.in_flight = true;
  return out;
}

namespace {
// Applies the changes of a message: all of them or, on error, none.
Status apply_message_changes(Document& doc, const std::vector<ByteView>& changes) {
  detail::ChangeApplier applier(doc.state());
  // by_hash is sized for every change in the message up front.
  doc.state().by_hash.reserve(doc.state().changes.size() + changes.size());
  // Room for a large batch at once, rounded up to a power of two as growing one change at a
  // time would leave it: the next small messages do not move the whole history again.
  auto& history = doc.state().changes;
  // Example: 1000 changes stored with capacity 1024 and a batch of 100 gives need 1100, so 2048
  // are reserved.
  if (const size_t need = history.size() + changes.size(); need > history.capacity())
    history.reserve(std::bit_ceil(need));
  for (ByteView b : changes) {
    KIVO_TRY_ASSIGN(c, decode_change_header(b));
    KIVO_TRY(applier.add(std::move(c)));
  }
  applier.commit();
  return {};
}
}  // namespace

Status receive_sync_message(Document& doc, SyncState& state, ByteView bytes) {
  KIVO_TRY_ASSIGN(m, read_message(bytes));
  Heads before = doc.heads();
  // A bad chunk returns before any SyncState field changes, so the state stays as it was.
  if (!m.changes.empty()) KIVO_TRY(apply_message_changes(doc, m.changes));
  // Any well-formed message ends the wait for a reply, even one without changes.
  state.in_flight = false;
  // The new shared heads are the heads their changes created plus the old shared heads that are
  // still heads. Example: before {A}, after {B} with B depending on A, and shared {A}: next is
  // {B}.
  if (!m.changes.empty()) {
    Heads after = doc.heads();
    Heads next;
    for (const auto& h : after)
      if (!contains(before, h)) next.push_back(h);
    for (const auto& h : state.shared_heads)
      if (contains(after, h)) next.push_back(h);
    state.shared_heads = sorted_unique(std::move(next));
  }
  // An empty message whose heads equal ours shows the peer is level with us. Recording those heads
  // as sent lets the next generate call find nothing new.
  if (m.changes.empty() && m.heads == before) state.last_sent_heads = m.heads;
  Heads known;
  for (const auto& h : m.heads)
    if (doc.has_change(h)) known.push_back(h);
  // When all their heads are known here, they become the shared heads. Empty heads mean the peer
  // starts from nothing, so sent_hashes and last_sent_heads are cleared and every change can be
  // sent again.
  if (known.size() == m.heads.size()) {
    state.shared_heads = m.heads;
    if (m.heads.empty()) {
      state.last_sent_heads.clear();
      state.sent_hashes.clear();
    }
  } else {
    // Otherwise the known subset of their heads is kept, together with the previous shared heads.
    known.insert(known.end(), state.shared_heads.begin(), state.shared_heads.end());
    state.shared_heads = sorted_unique(std::move(known));
  }
  // The peer's haves, heads and needs are kept for the next generate_sync_message.
  state.their_have = std::move(m.have);
  state.their_heads = std::move(m.heads);
  state.their_need = std::move(m.need);
  return {};
}

}  // namespace kivo::doc
