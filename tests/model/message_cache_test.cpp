// The message cache: after any change a channel reads exactly what load_messages reads, while
// hydrating only the messages that changed, and lists already handed out never change.
#include <gtest/gtest.h>

#include <functional>

#include "model/doc_writers.h"
#include "model/hydration.h"
#include "model/message_cache.h"
#include "model/shared_messages.h"
#include "tests/model/doc_fixture.h"

namespace chat {
namespace {

using testing::TestDoc;

// Builds a message in channel "c" whose text is derived from its id. With no parent it is
// top-level; with a parent id it is a reply to that message. The last three fields stay
// default-constructed.
action::SendMessage send(const std::string& id, const std::string& author, int64_t ts,
                         std::optional<std::string> parent = std::nullopt) {
  return action::SendMessage{"c", id, author, ts, "text of " + id, parent, {}, {}, {}};
}

// A document with the channels "c" and "c_other".
struct ChannelsDoc : TestDoc {
  ChannelsDoc() {
    write([](DocWrite w) {
      write_channel(w, "c", "ws", "", "c", "", ChannelKind::Text, 1);
      write_channel(w, "c_other", "ws", "", "other", "", ChannelKind::Text, 2);
    });
  }
};

// Reads channel "c" through the cache and compares it with load_messages on the same document. It
// checks the messages, one key per message, the top-level count, and people as the sorted union of
// authors and reacting users without duplicates, which std::set provides. It expects the channel
// to hold messages, so an empty channel has to be checked directly.
void expect_same_as_full_read(MessageCache& cache, const kivo::doc::Document& doc, const std::string& step) {
  const CachedChannel& c = cache.channel(doc, "c");
  const std::vector<Message> full = load_messages(doc, "c");
  EXPECT_FALSE(full.empty()) << step;
  EXPECT_EQ(*c.messages, full) << step;
  ASSERT_EQ(c.keys.size(), full.size()) << step;
  uint64_t top = 0;
  std::set<std::string> people;
  for (const auto& m : full) {
    top += m.is_top_level();
    people.insert(m.author);
    for (const auto& r : m.reactions) people.insert(r.users.begin(), r.users.end());
  }
  EXPECT_EQ(c.top_level, top) << step;
  EXPECT_EQ(c.people, std::vector<std::string>(people.begin(), people.end())) << step;
}

// One cache follows one document through a series of changes. messages_read() is a running count,
// so each step compares its growth with the number of messages that change touched.
TEST(MessageCache, EachChangeHydratesOnlyWhatChanged) {
  ChannelsDoc t;
  // Odd i gives u_a, so m1, m3 and m5 are by u_a and m0, m2 and m4 are by u_b, stamped 100 to 105.
  for (int i = 0; i < 6; ++i) t.apply(send("m" + std::to_string(i), i % 2 ? "u_a" : "u_b", 100 + i));
  MessageCache cache;
  expect_same_as_full_read(cache, t.doc, "first read");
  EXPECT_EQ(cache.messages_read(), 6u);

  struct Step {
    const char* what;
    std::function<void(TestDoc&)> change;
    uint64_t reads;  // messages hydrated by the next read
  };
  // A delete expects 0 hydrations because the remaining messages are unchanged. The merge expects
  // 2: the peer's p1 and the local m7.
  const std::vector<Step> steps = {
      {"nothing changed", [](TestDoc&) {}, 0},
      {"a message arrives", [](TestDoc& d) { d.apply(send("m6", "u_c", 200)); }, 1},
      {"an edit", [](TestDoc& d) { d.apply(action::EditMessage{"c", "m2", "edited", 300}); }, 1},
      {"a reaction", [](TestDoc& d) { d.apply(action::AddReaction{"c", "m3", "👍", "u_d"}); }, 1},
      {"a reply", [](TestDoc& d) { d.apply(send("r1", "u_e", 310, "m1")); }, 1},
      {"a delete in the middle", [](TestDoc& d) { d.apply(action::DeleteMessage{"c", "m2"}); }, 0},
      {"a peer's concurrent message merged",
       [](TestDoc& d) {
         // The peer writes p1 on a clone while the original adds m7, so the merge joins two
         // concurrent histories.
         kivo::doc::Document peer = d.doc.clone();
         peer.set_actor(kivo::doc::ActorId(16, 0x01));
         auto tx = peer.begin();
         apply_chat_action(DocWrite{peer, tx}, send("p1", "u_f", 150));
         tx.commit("peer");
         d.apply(send("m7", "u_a", 400));
         ASSERT_TRUE(d.doc.merge(peer).ok());
       },
       2},
      {"much written elsewhere, then one edit",
       [](TestDoc& d) {
         // Sends 1500 messages to c_other. The expected count of 1 shows that neither these writes
         // nor their number makes the cache reread c.
         for (int i = 0; i < 1500; ++i)
           d.apply(action::SendMessage{"c_other", "o" + std::to_string(i), "u_a", i, "x", {}, {}, {}, {}});
         d.apply(action::EditMessage{"c", "m4", "edited late", 500});
       },
       1},
  };
  for (const Step& step : steps) {
    // Taken before the change, so the difference counts only the read inside
    // expect_same_as_full_read.
    const uint64_t before = cache.messages_read();
    step.change(t);
    expect_same_as_full_read(cache, t.doc, step.what);
    EXPECT_EQ(cache.messages_read() - before, step.reads) << step.what;
  }

  // Another document, even with the same content, is read from scratch.
  auto loaded = kivo::doc::Document::load(t.doc.save());
  // A document loaded from saved bytes holds the same messages, yet the cache must hydrate every
  // one of them again.
  ASSERT_TRUE(loaded.ok());
  const uint64_t before = cache.messages_read();
  expect_same_as_full_read(cache, loaded.value(), "another document");
  EXPECT_EQ(cache.messages_read() - before, load_messages(t.doc, "c").size());
}

// A list taken from the cache is held across an edit and a new message. The cache must build a new
// list instead of updating the held one.
TEST(MessageCache, AListHandedOutNeverChanges) {
  ChannelsDoc t;
  for (int i = 0; i < 3; ++i) t.apply(send("m" + std::to_string(i), "u_a", i));
  MessageCache cache;
  SharedMessages held(cache.channel(t.doc, "c").messages);
  const std::vector<Message> before(held.begin(), held.end());
  t.apply(action::EditMessage{"c", "m1", "changed", 10});
  t.apply(send("m3", "u_a", 11));
  expect_same_as_full_read(cache, t.doc, "after the edit");
  EXPECT_EQ(std::vector<Message>(held.begin(), held.end()), before) << "the held list was copied, not rewritten";

  // Writing through a shared list copies it first, too.
  SharedMessages mine = held;
  mine[0].text = "local";
  // held still shows the original text after mine was written.
  EXPECT_EQ(held[0].text, before[0].text);
  EXPECT_EQ(mine[0].text, "local");
}

TEST(MessageCache, ChannelsComeAndGo) {
  ChannelsDoc t;
  MessageCache cache;
  // A channel with no messages yields an empty list rather than failing. expect_same_as_full_read
  // can't be used here because it requires messages.
  EXPECT_TRUE(cache.channel(t.doc, "c").messages->empty()) << "no list yet";
  t.apply(send("m0", "u_a", 1));
  expect_same_as_full_read(cache, t.doc, "the list appears");
  // Removes the key "c" from the root messages map, which drops the channel's whole list at once.
  t.write([](DocWrite w) { ASSERT_TRUE(w.tx.delete_key(ensure_map(w, kivo::doc::ROOT, key::messages), "c").ok()); });
  EXPECT_TRUE(cache.channel(t.doc, "c").messages->empty()) << "the list is gone";
  t.apply(send("m1", "u_b", 2));
  // The list now under "c" is a new object, so nothing held for the deleted list may be reused.
  expect_same_as_full_read(cache, t.doc, "a new list under the same name");
}

}  // namespace
}  // namespace chat
