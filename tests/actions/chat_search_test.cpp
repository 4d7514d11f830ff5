// The search provider "Chat": the documents of every kind, queries over them, paging limits and
// the way back from a hit to the resource that opens it.
#include <gtest/gtest.h>

#include "actions/chat_search.h"
#include "actions/resource_tree.h"

namespace chat {
namespace {

using kivo_actions::ActionAddress;
using kivo_actions::OperationType;
using namespace kivo_ui::search::provider;

// Test helpers that fill only the fields the search reads. The kind defaults to Text and ts to 0.
Channel channel(std::string id, std::string workspace, std::string name, std::string topic = {},
                ChannelKind kind = ChannelKind::Text) {
  Channel c;
  c.id = id;
  c.workspace = workspace;
  c.name = name;
  c.topic = topic;
  c.kind = kind;
  return c;
}
Message message(std::string id, std::string channel, std::string author, std::string text, int64_t ts = 0) {
  Message m;
  m.id = id;
  m.channel = channel;
  m.author = author;
  m.text = text;
  m.ts = ts;
  return m;
}

// The sample is built around edge cases: a topic of only spaces, a voice channel, a channel whose
// workspace is absent, a padded reply with a parent, a message with no text but a file, an author
// missing from people, a 200-character text, and a message in a channel that does not exist.
SearchInput sample() {
  SearchInput in;
  in.workspaces = {Workspace{"ws_a", "Acme", "A", 0, 0}};
  in.channels = {channel("c_design", "ws_a", "design", "Crits and reviews"), channel("c_blank", "ws_a", "blank", "   "),
                 channel("c_voice", "ws_a", "Lounge", "", ChannelKind::Voice), channel("c_lost", "ws_gone", "lost")};
  in.categories = {Category{"cat_a", "ws_a", "Text", 0, true}};
  Message reply = message("m_reply", "c_design", "u_ana", "  Résumé attached  ", 20);
  reply.parent = "m_root";
  Message file = message("m_file", "c_design", "u_bot", "", 30);
  file.attachment = attachment::File{"report.pdf", std::string(64, 'a'), 1};
  in.messages = {message("m_root", "c_design", "u_ana", "Design review at noon", 10), reply, file,
                 message("m_blank", "c_design", "u_gone", " ", 5), message("m_long", "c_design", "u_ana", std::string(200, 'y'), 1),
                 message("m_orphan", "c_missing", "u_ana", "orphan text", 2)};
  in.people = {Person{"u_ana", "Ana Lima", "AL", 0, Presence::Online, false},
               Person{"u_bot", "Builder", "B", 0, Presence::Online, true}};
  return in;
}

// Documents come in insertion order by kind: workspaces, conversations, categories, messages,
// people. Titles show the fallbacks. An unknown workspace reads "Workspace" and an unknown author
// shows the user id. An empty message uses its file name or "Attachment". Message titles are
// trimmed and cut to 96 characters, while the indexed text keeps the raw padding.
TEST(SearchDocuments, EveryKindWithTitleSubtitleAndIndexedText) {
  auto docs = chat_search_documents(sample());
  struct Case {
    std::string key, section, title;
    std::optional<std::string> subtitle, kind;
    std::string text;
  };
  const Case cases[] = {
      {"chat.workspace:ws_a", "Workspaces", "Acme", std::nullopt, "Workspace", "Acme"},
      {"chat.channel:c_design", "Conversations", "#design", "Acme · Crits and reviews", std::nullopt,
       "design Crits and reviews Acme"},
      {"chat.channel:c_blank", "Conversations", "#blank", "Acme", std::nullopt, "blank     Acme"},
      {"chat.channel:c_voice", "Conversations", "🔊Lounge", "Acme", std::nullopt, "Lounge  Acme"},
      {"chat.channel:c_lost", "Conversations", "#lost", "Workspace", std::nullopt, "lost  Workspace"},
      {"chat.category:cat_a", "Categories", "Text", "Acme · collapsed", std::nullopt, "Text Acme"},
      {"chat.message:m_root", "Messages", "Design review at noon", "Ana Lima · #design · Acme", std::nullopt,
       "Ana Lima Design review at noon "},
      {"chat.message:m_reply", "Messages", "Résumé attached", "Ana Lima · #design · Acme", std::nullopt,
       "Ana Lima   Résumé attached   "},
      {"chat.message:m_file", "Messages", "report.pdf", "Builder · #design · Acme", std::nullopt, "Builder  report.pdf"},
      {"chat.message:m_blank", "Messages", "Attachment", "u_gone · #design · Acme", std::nullopt, "u_gone   "},
      {"chat.message:m_long", "Messages", std::string(96, 'y'), "Ana Lima · #design · Acme", std::nullopt,
       "Ana Lima " + std::string(200, 'y') + " "},
      {"chat.person:u_ana", "People", "Ana Lima", std::nullopt, "Person", "Ana Lima u_ana"},
      {"chat.person:u_bot", "People", "Builder", std::nullopt, "Agent", "Builder u_bot"},
  };
  // 13 documents: 1 workspace, 4 channels, 1 category, 5 messages (without m_orphan) and 2 people.
  ASSERT_EQ(docs.size(), std::size(cases));  // the orphan message is left out
  for (size_t i = 0; i < docs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.key);
    EXPECT_EQ(docs[i].key, c.key);  // insertion order
    EXPECT_EQ(docs[i].result.section, c.section);
    EXPECT_EQ(docs[i].result.title, c.title);
    EXPECT_EQ(docs[i].result.subtitle, c.subtitle);
    EXPECT_EQ(docs[i].result.kind, c.kind);
    EXPECT_EQ(docs[i].text, c.text);
    // Each document opens through the action "open" addressed by its own key. Its encoded action
    // string starts with the same 8-byte prefix for every kind.
    auto address = docs[i].result.action_address();
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, (ActionAddress{c.key, "open"}));
    EXPECT_EQ(docs[i].result.action.substr(0, 8), "\x01" "action" "\x1f");
  }
}

std::vector<std::string> keys(const SearchPage& page) {
  std::vector<std::string> out;
  for (const auto& h : page.hits) out.push_back(h.key);
  return out;
}

// "RESUME" finds "Résumé", so both case and diacritics are folded. The person comes first for
// "u_ana" because the user id is part of its indexed text.
TEST(ChatSearch, QueriesIgnoreCaseAndDiacriticsAndRankNamesFirst) {
  auto provider = build_search_provider(sample());
  EXPECT_EQ(provider->name(), "Chat");
  EXPECT_EQ(provider->stats().documents, 13u);
  EXPECT_EQ(keys(provider->query("RESUME")), (std::vector<std::string>{"chat.message:m_reply"}));
  EXPECT_EQ(keys(provider->query("u_ana")).front(), "chat.person:u_ana");  // a person by user id
  EXPECT_EQ(keys(provider->query("report")), (std::vector<std::string>{"chat.message:m_file"}));
  // The conversation named "design" before the message starting with the word, before others.
  auto design = keys(provider->query("design"));
  ASSERT_GE(design.size(), 2u);
  EXPECT_EQ(design[0], "chat.channel:c_design");
  EXPECT_EQ(design[1], "chat.message:m_root");
  // Among messages of equal match, the newest comes first.
  auto ana = keys(provider->query("ana lima"));
  EXPECT_EQ(ana.front(), "chat.person:u_ana");
  EXPECT_EQ(std::vector<std::string>(ana.begin() + 1, ana.end()),
            (std::vector<std::string>{"chat.message:m_reply", "chat.message:m_root", "chat.message:m_long"}));
}

// 300 extra messages with ts 0 to 299. A page never holds more than 256 hits, even when 1000 are
// asked for, while total still counts all 300. The next page starts ten further on, at m_289.
TEST(ChatSearch, LimitsPagesAndCursors) {
  SearchInput in = sample();
  for (int i = 0; i < 300; ++i) in.messages.push_back(message("m_" + std::to_string(i), "c_design", "u_ana", "bulk", i));
  auto provider = build_search_provider(in);
  EXPECT_EQ(provider->query("bulk").hits.size(), 256u);
  EXPECT_EQ(provider->query_limited("bulk", 1000).hits.size(), 256u);
  auto first = provider->query_limited("bulk", 10);
  ASSERT_EQ(first.hits.size(), 10u);
  EXPECT_EQ(first.total, 300u);
  EXPECT_EQ(first.hits.front().key, "chat.message:m_299");
  ASSERT_TRUE(first.next);
  EXPECT_TRUE(provider->cursor_is_current(*first.next));
  auto second = provider->query_page("bulk", first.next, 10);
  EXPECT_EQ(second.hits.front().key, "chat.message:m_289");
  // A provider without a catalog answers nothing.
  ChatSearchProvider empty(in, nullptr);
  EXPECT_TRUE(empty.query("bulk").hits.empty());
  EXPECT_FALSE(empty.cursor_is_current(*first.next));
  EXPECT_EQ(empty.stats().documents, 0u);
}

// The label is the raw name: the voice channel's label has a space after the icon and the reply's
// label keeps its padding. Each resource has one "open" action, which encodes a View operation
// named "chat.operation". A reply carries its parent, and a top-level message carries null.
TEST(ChatSearch, ResolveGivesOneOpenAction) {
  auto provider = build_search_provider(sample());
  struct Case {
    std::string address, kind, label, action_label, payload;
  };
  const Case cases[] = {
      {"chat.workspace:ws_a", "chat.workspace", "Acme", "Open workspace", R"({"OpenWorkspace":{"workspace":"ws_a"}})"},
      {"chat.channel:c_voice", "chat.channel", "🔊 Lounge", "Open conversation",
       R"({"OpenChannel":{"workspace":"ws_a","channel":"c_voice"}})"},
      {"chat.category:cat_a", "chat.category", "Text", "Open category",
       R"({"OpenCategory":{"workspace":"ws_a","category":"cat_a"}})"},
      {"chat.person:u_bot", "chat.person", "Builder", "Open person", R"({"OpenPerson":{"user":"u_bot"}})"},
      {"chat.message:m_reply", "chat.message", "  Résumé attached  ", "Reveal message",
       R"({"RevealMessage":{"workspace":"ws_a","channel":"c_design","message":"m_reply","parent":"m_root"}})"},
      {"chat.message:m_root", "chat.message", "Design review at noon", "Reveal message",
       R"({"RevealMessage":{"workspace":"ws_a","channel":"c_design","message":"m_root","parent":null}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto r = provider->resolve(ActionAddress{c.address, "open"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->address, c.address);
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->label, c.label);
    ASSERT_EQ(r->actions.size(), 1u);
    EXPECT_EQ(r->actions[0].id, "open");
    EXPECT_EQ(r->actions[0].label, c.action_label);
    auto encoded = kivo_actions::resource::invoke(r->actions[0], {});
    EXPECT_EQ(encoded.name, "chat.operation");
    EXPECT_EQ(encoded.operation_type, OperationType::View);
    EXPECT_EQ(encoded.payload, nlohmann::json::parse(c.payload));
  }
  // Every hit of a query resolves through its own action address.
  for (const auto& hit : provider->query("a").hits) EXPECT_TRUE(provider->resolve(*hit.result.action_address())) << hit.key;
  // Misses: another action, unknown ids, a message whose channel (or its workspace) is missing.
  for (ActionAddress miss : {ActionAddress{"chat.workspace:ws_a", "rename"}, ActionAddress{"chat.channel:c_x", "open"},
                             ActionAddress{"chat.message:m_orphan", "open"}, ActionAddress{"chat.reaction:m_root:x", "open"},
                             ActionAddress{"chat.person:", "open"}})
    EXPECT_FALSE(provider->resolve(miss)) << miss.encode();
  // A message in a channel whose workspace is absent cannot be revealed, yet that channel itself
  // still resolves.
  SearchInput lost = sample();
  lost.messages.push_back(message("m_lost", "c_lost", "u_ana", "in a lost workspace"));
  EXPECT_FALSE(build_search_provider(lost)->resolve(ActionAddress{"chat.message:m_lost", "open"}));
  EXPECT_TRUE(build_search_provider(lost)->resolve(ActionAddress{"chat.channel:c_lost", "open"}));
}

// The provider answers from the input as it stood when it was built. Clearing the workspaces
// afterwards changes nothing for it, while a provider built from the cleared input misses.
TEST(ChatSearch, AProviderAnswersForTheModelItWasBuiltFrom) {
  SearchInput in = sample();
  auto provider = build_search_provider(in);
  in.workspaces.clear();
  EXPECT_TRUE(provider->resolve(ActionAddress{"chat.workspace:ws_a", "open"}));
  EXPECT_FALSE(build_search_provider(in)->resolve(ActionAddress{"chat.workspace:ws_a", "open"}));
}

}  // namespace
}  // namespace chat
