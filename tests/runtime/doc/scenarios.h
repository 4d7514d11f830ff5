// The interop scenarios of interop/ref.mjs, replayed through our API with the same
// actors, times and operations, so that change hashes can be compared.
#pragma once

#include "runtime/doc/change.h"
#include "runtime/doc/document.h"
#include "runtime/doc/transaction.h"

namespace kivo::doc::test {

// Hex-decodes h into the raw actor bytes, so "aa01" gives the two bytes 0xaa and 0x01.
inline ActorId actor_hex(const std::string& h) {
  std::vector<uint8_t> b;
  from_hex(h, b);
  return b;
}

// Unwraps a result, turning a failure into the id with counter ~0ull and actor index 0, so a
// failed creation does not stop the scenario.
inline ObjId must(Result<ObjId> r) { return r.ok() ? r.value() : ObjId{~0ull, 0}; }

// A well-formed change chunk (actor 0c, seq 1) that writes into an object nobody created:
// applying it must fail and leave the document as it was.
inline Bytes change_into_missing_object() {
  Change bad;
  bad.actor = actor_hex("0c");
  bad.seq = 1;
  bad.start_op = 1;
  ChangeOp op;
  // Counter 77 is not among this change's own operations (it holds one, numbered from 1), so the
  // target must already exist in the receiving document.
  op.obj = OpId{77, 0};
  op.key = "k";
  op.value = int64_t(1);
  bad.ops.push_back(op);
  // Fills bad.bytes, which is all that is returned.
  encode_change(bad);
  return bad.bytes;
}

// Between commits, objects are found again by key or index through the document rather than by
// keeping the ids their transaction returned.
inline Document chat_scenario() {
  Document d;
  d.set_actor(actor_hex("aa01"));
  {
    auto tx = d.begin();
    must(tx.put_object(ROOT, "channels", ObjType::Map));
    ObjId title = must(tx.put_object(ROOT, "title", ObjType::Text));
    (void)tx.splice_text(title, 0, 0, "Kivo");
    (void)tx.put(ROOT, "n", int64_t(1));
    tx.commit("init", 1000);
  }
  ObjId channels = d.get(ROOT, "channels")->object()->id;
  {
    auto tx = d.begin();
    must(tx.put_object(channels, "general", ObjType::List));
    tx.commit("", 2000);
  }
  ObjId general = d.get(channels, "general")->object()->id;
  {
    auto tx = d.begin();
    ObjId m = must(tx.insert_object(general, 0, ObjType::Map));
    // The reference's JavaScript layer writes an object literal's keys in sorted
    // order and fills its text objects afterwards.
    ObjId author = must(tx.put_object(m, "author", ObjType::Text));
    (void)tx.put(m, "likes", Counter{1});
    ObjId text = must(tx.put_object(m, "text", ObjType::Text));
    (void)tx.put(m, "ts", Timestamp{5000});
    (void)tx.splice_text(author, 0, 0, "ann");
    (void)tx.splice_text(text, 0, 0, "héllo 😀 wörld");
    tx.commit("", 3000);
  }
  ObjId m = d.get(general, size_t(0))->object()->id;
  ObjId text = d.get(m, "text")->object()->id;
  {
    auto tx = d.begin();
    (void)tx.splice_text(text, 6, 1, "🎉");
    (void)tx.increment(m, "likes", 2);
    (void)tx.delete_key(ROOT, "n");
    (void)tx.put(ROOT, "flag", true);
    (void)tx.put(ROOT, "f", 2.5);
    (void)tx.put(ROOT, "u", uint64_t(7));
    (void)tx.put(ROOT, "bytes", std::vector<uint8_t>{1, 2, 3});
    (void)tx.put(ROOT, "nul", Null{});
    (void)tx.put(ROOT, "raw", std::string("imm"));
    (void)tx.put(ROOT, "neg", int64_t(-42));
    tx.commit("edit", 4000);
  }
  ObjId title = d.get(ROOT, "title")->object()->id;
  {
    // Inserts 7 and 8 ahead of the message, then deletes index 1 (the 8), leaving general as [7,
    // message]; title "Kivo" gets " Chat" at 4, then its first character is replaced, giving "kivo
    // Chat".
    auto tx = d.begin();
    (void)tx.insert(general, 0, int64_t(7));
    (void)tx.insert(general, 1, int64_t(8));
    (void)tx.delete_index(general, 1);
    (void)tx.splice_text(title, 4, 0, " Chat");
    (void)tx.splice_text(title, 0, 1, "k");
    tx.commit("", 5000);
  }
  return d;
}

// a writes the base, b and c merge it, then all three edit the same key, list slot, text position
// and counter concurrently before a merges everything.
inline Document conflicts_scenario() {
  Document a;
  a.set_actor(actor_hex("aa"));
  {
    auto tx = a.begin();
    (void)tx.put(ROOT, "k", int64_t(1));
    ObjId l = must(tx.put_object(ROOT, "l", ObjType::List));
    (void)tx.insert(l, 0, int64_t(1));
    ObjId t = must(tx.put_object(ROOT, "t", ObjType::Text));
    (void)tx.splice_text(t, 0, 0, "abc");
    (void)tx.put(ROOT, "c", Counter{10});
    tx.commit("", 1);
  }
  Document b;
  b.set_actor(actor_hex("bb"));
  (void)b.merge(a);
  Document c;
  c.set_actor(actor_hex("cc"));
  (void)c.merge(a);
  // A zero k deletes "k" instead of writing it; time also picks extra steps: 3 deletes "t2", a key
  // no commit here puts, and 4 deletes list index 0.
  auto edit = [](Document& d, int64_t k, int64_t item, const char* ins, size_t del, int64_t inc, int64_t time) {
    ObjId l = d.get(ROOT, "l")->object()->id;
    ObjId t = d.get(ROOT, "t")->object()->id;
    auto tx = d.begin();
    if (k) (void)tx.put(ROOT, "k", k);
    else (void)tx.delete_key(ROOT, "k");
    (void)tx.insert(l, 1, item);
    (void)tx.splice_text(t, 1, del, ins);
    (void)tx.increment(ROOT, "c", inc);
    if (time == 3) (void)tx.delete_key(ROOT, "t2");
    if (time == 4) (void)tx.delete_index(l, 0);
    tx.commit("", time);
  };
  edit(a, 2, 2, "A", 0, 1, 2);
  edit(b, 3, 3, "B", 0, 2, 3);
  // c deletes "k" and replaces the "b" of "abc" with "C".
  edit(c, 0, 4, "C", 1, 3, 4);
  (void)a.merge(b);
  (void)a.merge(c);
  (void)b.merge(a);
  // Each call overwrites "m" with a fresh text object holding s.
  auto put_m = [](Document& d, const char* s, int64_t time) {
    auto tx = d.begin();
    ObjId m = must(tx.put_object(ROOT, "m", ObjType::Text));
    (void)tx.splice_text(m, 0, 0, s);
    tx.commit("", time);
  };
  put_m(b, "x", 5);
  // c never merged b, so its "m" is concurrent with b's and a ends holding both as a conflict.
  put_m(c, "y", 6);
  (void)a.merge(b);
  (void)a.merge(c);
  return a;
}

}  // namespace kivo::doc::test
