/*
 * Checks the search catalog through its public calls: text normalisation and tokenising,
 * upserting, matching, ranking, cursor paging and removal. Each test builds a fresh SearchCatalog
 * and feeds it documents made by doc(), whose result opens the document's own key, so upsert
 * accepts them. Queries go through query_page with no cursor and a limit of 10 unless paging is
 * the point, and keys_of reduces a page to its hit keys for comparison. The revision counter ties
 * upserts to cursors: a change bumps it, and any cursor taken before the change is no longer
 * current.
 */
#include <gtest/gtest.h>

#include "runtime/ui/search_catalog.h"

namespace kivo_ui::search::provider {
namespace {

// Builds a document whose action opens its own key, the form upsert accepts; recency and section
// feed the ranking and paging tests.
SearchDocument doc(std::string key, std::string text, std::string title, int64_t recency = 0,
                   std::string section = "Messages") {
  SearchResult result{section, title, std::nullopt, std::nullopt,
                      SearchResult::action_id_for({key, "open"}), recency};
  return SearchDocument{key, std::move(text), std::move(result)};
}

std::vector<std::string> keys_of(const SearchPage& page) {
  std::vector<std::string> keys;
  for (const auto& hit : page.hits) keys.push_back(hit.key);
  return keys;
}

TEST(SearchText, NormalisationFoldsCaseDiacriticsAndPunctuation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Café—Ünïcode!", "cafe unicode"}, {"ＦＵＬＬ width", "full width"}, {"Straße", "strasse"},
      {"a_b-c.d", "a b c d"},              {"🎉 party", "🎉 party"},        {"", ""},
      {"\xff\xfe bad", "bad"},
  };
  // Streaming c.in after the check names the failing input, since one loop covers every case.
  for (const auto& c : cases) EXPECT_EQ(normalize_search_text(c.in), c.out) << c.in;
  // index_tokens keeps each word once, in first-seen order, so the second "the" adds nothing.
  EXPECT_EQ(index_tokens("the cat the hat"), (std::vector<std::string>{"the", "cat", "hat"}));
  // Both counts fit three-character grams: "cat" gives exactly one, and every gram of "aaaa" and
  // "aaa" is the same "aaa", kept once.
  EXPECT_EQ(index_grams("ab cat").size(), 1u);          // "ab" is too short for a gram
  EXPECT_EQ(index_grams("aaaa aaa").size(), 1u);        // grams are distinct
}

TEST(SearchCatalog, UpsertIndexesOnlyDocumentsThatOpenThemselves) {
  SearchCatalog catalog("Chat");
  // A document is accepted only when its action opens the same key it is stored under.
  EXPECT_TRUE(catalog.upsert(doc("chat.message:m_1", "hello", "hello")));
  auto wrong = doc("chat.message:m_2", "hello", "hello");
  // This action points at another key, and the next one is a bare "open" with no address at all;
  // both are refused, so only m_1 is counted.
  wrong.result.action = SearchResult::action_id_for({"chat.message:m_other", "open"});
  EXPECT_FALSE(catalog.upsert(wrong));
  auto none = doc("chat.message:m_3", "hello", "hello");
  none.result.action = "open";
  EXPECT_FALSE(catalog.upsert(none));
  EXPECT_EQ(catalog.stats().documents, 1u);

  // The revision moves only on a real change: case and punctuation fold away, so "HELLO!" equals
  // the stored "hello" and upsert reports false.
  uint64_t revision = catalog.revision();
  EXPECT_FALSE(catalog.upsert(doc("chat.message:m_1", "HELLO!", "hello")));  // same normalised text
  EXPECT_EQ(catalog.revision(), revision);
  // Replacing the text bumps the revision by exactly one and drops the old words from the index,
  // so "hello" no longer finds anything.
  EXPECT_TRUE(catalog.upsert(doc("chat.message:m_1", "goodbye", "goodbye")));
  EXPECT_EQ(catalog.revision(), revision + 1);
  EXPECT_TRUE(catalog.query_page("hello", std::nullopt, 10).hits.empty());
  EXPECT_EQ(keys_of(catalog.query_page("goodbye", std::nullopt, 10)), std::vector<std::string>{"chat.message:m_1"});
  // The postings come to the distinct grams of "goodbye" plus one, and indexed_chars to its 7
  // characters, so nothing of "hello" is left behind.
  EXPECT_EQ(catalog.stats().postings, index_grams("goodbye").size() + 1);
  EXPECT_EQ(catalog.stats().indexed_chars, 7u);
}

TEST(SearchCatalog, MatchesWordsAsSubstringsOrPrefixesInAnyOrder) {
  SearchCatalog catalog("Chat");
  catalog.upsert(doc("k:1", "Deploying the naïve résumé parser", "a"));
  catalog.upsert(doc("k:2", "résumé review tomorrow", "b"));
  catalog.upsert(doc("k:3", "ab testing", "c"));
  struct Case {
    const char* query;
    std::vector<std::string> keys;
  } cases[] = {
      {"RESUME", {"k:1", "k:2"}},    {"naive parser", {"k:1"}}, {"parser naive", {"k:1"}},
      {"ploy", {"k:1"}},             {"ab", {"k:3"}},           {"te", {"k:3"}},
      {"resume zebra", {}},          {"   ", {}},               {"sum", {"k:1", "k:2"}},
  };
  // Each query word must match some word of the document, anywhere inside it and in any order:
  // "resume zebra" fails on "zebra", a blank query finds nothing, and "sum" finds résumé in both
  // texts.
  for (const auto& c : cases) {
    auto keys = keys_of(catalog.query_page(c.query, std::nullopt, 10));
    // Ranking is not under test here, so the keys are sorted before comparing.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.keys) << c.query;
  }
}

TEST(SearchCatalog, NamesRankBeforeMessagesAndRecentMessagesFirst) {
  SearchCatalog catalog("Chat");
  catalog.upsert(doc("chat.message:old", "the design review", "the design review", 100));
  catalog.upsert(doc("chat.message:new", "design notes", "design notes", 200));
  catalog.upsert(doc("chat.channel:c", "design", "#design", 0, "Conversations"));
  catalog.upsert(doc("chat.person:u", "Design Bot u_bot", "Design Bot", 0, "People"));
  // The expected order mixes sections; within Messages the newer message (recency 200) comes
  // before the older one (100), and the first hit has rank 0.
  auto page = catalog.query_page("design", std::nullopt, 10);
  EXPECT_EQ(keys_of(page),
            (std::vector<std::string>{"chat.channel:c", "chat.message:new", "chat.person:u", "chat.message:old"}));
  EXPECT_EQ(page.hits[0].rank, 0);
}

TEST(SearchCatalog, PagesWithCursorsThatExpireOnChange) {
  SearchCatalog catalog("Chat");
  // Twenty-five matching documents with recency 0 to 24, so the newest, k:24, heads the first
  // page.
  for (int i = 0; i < 25; ++i)
    catalog.upsert(doc("k:" + std::to_string(i), "common word " + std::to_string(i), "t", i));
  auto first = catalog.query_page("common", std::nullopt, 10);
  ASSERT_EQ(first.hits.size(), 10u);
  EXPECT_EQ(first.total, 25u);
  ASSERT_TRUE(first.next);
  EXPECT_EQ(first.hits[0].key, "k:24");
  // Passing first.next resumes after the tenth hit. Page one holds k:24 down to k:15, so page two
  // starts at k:14, and page three holds the last five, k:4 to k:0, with no next cursor.
  auto second = catalog.query_page("common", first.next, 10);
  EXPECT_EQ(second.hits[0].key, "k:14");
  auto third = catalog.query_page("common", second.next, 10);
  EXPECT_EQ(third.hits.size(), 5u);
  EXPECT_FALSE(third.next);

  // Any upsert bumps the revision, so every cursor taken before it goes stale. The query then
  // starts from the top, where k:new with recency 99 now leads.
  catalog.upsert(doc("k:new", "common again", "t", 99));
  EXPECT_FALSE(catalog.cursor_is_current(*first.next));
  auto restarted = catalog.query_page("common", first.next, 10);  // a stale cursor starts over
  EXPECT_EQ(restarted.hits[0].key, "k:new");
}

TEST(SearchCatalog, RemovingDocumentsDropsTheirPostings) {
  SearchCatalog catalog("Chat");
  catalog.upsert(doc("k:1", "alpha beta", "x"));
  catalog.upsert(doc("k:2", "alpha gamma", "y"));
  auto before = catalog.stats().postings;
  // remove reports whether the key was present: true the first time and false for the repeat. The
  // shared word "alpha" keeps k:2's postings.
  EXPECT_TRUE(catalog.remove("k:1"));
  EXPECT_FALSE(catalog.remove("k:1"));
  EXPECT_LT(catalog.stats().postings, before);
  EXPECT_EQ(keys_of(catalog.query_page("alpha", std::nullopt, 10)), std::vector<std::string>{"k:2"});
  EXPECT_TRUE(catalog.query_page("beta", std::nullopt, 10).hits.empty());
  EXPECT_EQ(catalog.stats().documents, 1u);
}

TEST(SearchResult, ActionIdentifierRoundTrip) {
  kivo_actions::ActionAddress address{"chat.person:u_1", "open"};
  // The identifier is an encoded string that action_address() reads back to the same resource and
  // action; the checks pin its leading marker and tag.
  SearchResult result{"People", "Ann", {}, {}, SearchResult::action_id_for(address)};
  EXPECT_EQ(result.action[0], '\x01');
  EXPECT_EQ(result.action.substr(1, 7), "action\x1f");
  EXPECT_EQ(result.action_address(), address);
}

TEST(SearchCatalog, ReplacedDocumentsKeepAnsweringAfterTheTextStoreIsCompacted) {
  SearchCatalog catalog("Test");
  catalog.upsert(doc("k:still", "still here lantern", "Still"));
  // Each replacement leaves its old text behind until the store is rewritten (past a megabyte).
  std::string filler(2000, 'x');
  // 1500 replacements of about 2000 characters each leave some three megabytes of old text, so the
  // store is rewritten at least once during the loop.
  for (int i = 0; i < 1500; ++i)
    catalog.upsert(doc("k:moving", "moving word" + std::to_string(i) + " " + filler, "Moving " + std::to_string(i), i));
  // k:gone shares "lantern" with k:still and is removed after the loop, so a lantern query must
  // find only the survivor.
  catalog.upsert(doc("k:gone", "gone lantern", "Gone"));
  catalog.remove("k:gone");
  // Only the last replacement's text answers; word1498 belongs to text that has already been
  // replaced.
  EXPECT_EQ(keys_of(catalog.query_page("word1499", std::nullopt, 10)), (std::vector<std::string>{"k:moving"}));
  EXPECT_TRUE(catalog.query_page("word1498", std::nullopt, 10).hits.empty());
  EXPECT_EQ(keys_of(catalog.query_page("lantern", std::nullopt, 10)), (std::vector<std::string>{"k:still"}));
  EXPECT_EQ(catalog.query_page("moving 1499", std::nullopt, 10).hits.at(0).rank, 0);  // the title, exactly
  EXPECT_EQ(catalog.stats().documents, 2u);
}

}  // namespace
}  // namespace kivo_ui::search::provider
