/*
 * Each upserted document gets a fresh number, and its grams and word tokens go into posting lists
 * that map each gram or token to a sorted list of numbers. m_by_number leads from a number back to
 * its entry, and m_hot records where the document's normalised text and title sit in one shared
 * arena. A query normalises its text, splits it into words, narrows candidates through the posting
 * lists, checks longer words against the arena text, ranks by how the title matches and then by
 * recency, and pages with a cursor tied to the catalog revision. Removal clears postings and the
 * number slot but leaves arena bytes until compaction.
 */
#include "runtime/ui/search_catalog.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace kivo_ui::search::provider {

namespace {

// Marks an action identifier; action_id_for prepends it and action_address strips it.
constexpr std::string_view kActionPrefix = "\x01" "action" "\x1f";

// Clamps at the maximum instead of wrapping: max-1 plus 5 gives max, so the counters never fall
// back to small values.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Counts UTF-8 characters, not bytes: "é" is two bytes and one character.
uint64_t char_count(std::string_view s) { return static_cast<uint64_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size()))); }

void erase_sorted(std::vector<uint32_t>& list, uint32_t number) {
  auto it = std::lower_bound(list.begin(), list.end(), number);
  if (it != list.end() && *it == number) list.erase(it);
}

// Numbers only grow, so appending keeps every posting list sorted.
void add_sorted(std::vector<uint32_t>& list, uint32_t number) {
  // A number already present is not added again, so each list holds a number at most once.
  if (list.empty() || list.back() < number)
    list.push_back(number);
  else if (!std::binary_search(list.begin(), list.end(), number))
    list.insert(std::lower_bound(list.begin(), list.end(), number), number);
}

// Both inputs must be sorted; the output is sorted as well.
std::vector<uint32_t> intersect(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<uint32_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

size_t word_chars(std::string_view word) { return static_cast<size_t>(g_utf8_strlen(word.data(), static_cast<gssize>(word.size()))); }

// Whether a word of `text` (words are separated by single spaces) starts with `word`: one
// substring search rather than a comparison per word.
bool has_word_prefix(std::string_view text, std::string_view word) {
  // Position 0 is a word start; a later match counts only after a space. In "red apple", "app" is
  // found at 4 after a space and answers true; "ple" is found at 6 after 'p', and the search goes
  // on and answers false.
  if (text.compare(0, word.size(), word) == 0) return true;
  for (size_t pos = text.find(word, 1); pos != std::string_view::npos; pos = text.find(word, pos + 1))
    if (text[pos - 1] == ' ') return true;
  return false;
}

}  // namespace

std::string SearchResult::action_id_for(const kivo_actions::ActionAddress& address) {
  return std::string(kActionPrefix) + address.encode();
}

std::optional<kivo_actions::ActionAddress> SearchResult::action_address() const {
  // Any action without the prefix has no address; otherwise the rest is decoded.
  if (action.compare(0, kActionPrefix.size(), kActionPrefix) != 0) return std::nullopt;
  return kivo_actions::ActionAddress::decode(std::string_view(action).substr(kActionPrefix.size()));
}

void remove_postings(PostingIndex& index, uint32_t number, const std::vector<Gram>& grams,
                     const std::vector<std::string>& tokens) {
  // The posting count drops only by entries actually erased, and emptied lists leave the maps, so
  // they hold only grams and tokens still in use.
  for (Gram g : grams) {
    auto it = index.grams.find(g);
    if (it == index.grams.end()) continue;
    size_t before = it->second.size();
    erase_sorted(it->second, number);
    index.postings -= before - it->second.size();
    if (it->second.empty()) index.grams.erase(it);
  }
  for (const auto& t : tokens) {
    auto it = index.tokens.find(t);
    if (it == index.tokens.end()) continue;
    size_t before = it->second.size();
    erase_sorted(it->second, number);
    index.postings -= before - it->second.size();
    if (it->second.empty()) index.tokens.erase(it);
  }
}

// A document whose result has the same normalised text and an equal result answers false and
// leaves the revision alone. A changed one is forgotten and indexed again under a new number, so
// add_sorted can append.
bool SearchCatalog::upsert(SearchDocument document) {
  auto address = document.result.action_address();
  if (!address || address->resource != document.key) return false;
  std::string normalized = normalize_search_text(document.text);

  auto existing = m_entries.find(document.key);
  if (existing != m_entries.end()) {
    if (existing->second.normalized == normalized && existing->second.result == document.result) return false;
    forget(existing);
  }

  Entry entry;
  // Replacements take a new number too; the old slot stays null, so m_by_number and m_hot grow
  // with each upsert rather than each distinct key.
  entry.number = m_next_number++;
  entry.grams = index_grams(normalized);
  entry.tokens = index_tokens(normalized);
  entry.normalized_title = normalize_search_text(document.result.title);
  entry.result = std::move(document.result);
  for (Gram g : entry.grams) add_sorted(m_index.grams[g], entry.number);
  for (const auto& t : entry.tokens) add_sorted(m_index.tokens[t], entry.number);
  m_index.postings = saturating_add(m_index.postings, entry.grams.size() + entry.tokens.size());
  m_indexed_chars = saturating_add(m_indexed_chars, char_count(normalized));
  entry.normalized = std::move(normalized);

  // forget erased any old entry, so this always inserts. The pointer stored below stays valid
  // across rehashing because unordered_map never moves its nodes.
  auto [it, _] = m_entries.emplace(document.key, std::move(entry));
  m_by_number.resize(m_next_number, nullptr);
  m_by_number[it->second.number] = &*it;
  m_hot.resize(m_next_number);
  m_hot[it->second.number] = store_hot(it->second);
  // Compacts once the arena exceeds twice the live bytes plus 1 MiB: with 100,000 live bytes that
  // is beyond 1,248,576 bytes.
  if (m_arena.size() > 2 * m_arena_live + (1u << 20)) compact_arena();
  ++m_revision;
  return true;
}

// Offsets rather than pointers are stored, so they survive m_arena reallocating; only
// compact_arena rewrites them.
SearchCatalog::Hot SearchCatalog::store_hot(const Entry& entry) {
  Hot hot;
  hot.text_at = m_arena.size();
  hot.text_len = entry.normalized.size();
  m_arena += entry.normalized;
  hot.title_at = m_arena.size();
  hot.title_len = entry.normalized_title.size();
  m_arena += entry.normalized_title;
  m_arena_live += hot.text_len + hot.title_len;
  return hot;
}

// Rewrites the arena with the live documents only, in number order.
void SearchCatalog::compact_arena() {
  // Removed numbers keep a stale Hot, but their null m_by_number slot means it is never read.
  m_arena.clear();
  m_arena_live = 0;
  for (uint32_t n = 0; n < m_by_number.size(); ++n)
    if (m_by_number[n]) m_hot[n] = store_hot(m_by_number[n]->second);
  m_arena.shrink_to_fit();
}

bool SearchCatalog::remove(const std::string& key) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return false;
  forget(it);
  ++m_revision;
  return true;
}

void SearchCatalog::forget(std::unordered_map<std::string, Entry>::iterator it) {
  // Reads the entry's fields, so it has to run before the erase at the end.
  remove_postings(m_index, it->second.number, it->second.grams, it->second.tokens);
  uint64_t chars = char_count(it->second.normalized);
  // Clamped at zero because the total may have been capped by saturating_add.
  m_indexed_chars = m_indexed_chars > chars ? m_indexed_chars - chars : 0;
  m_by_number[it->second.number] = nullptr;
  const Hot& hot = m_hot[it->second.number];
  m_arena_live -= hot.text_len + hot.title_len;
  m_entries.erase(it);
}

// Intersects the per-word candidate sets and stops once the set is empty; no words gives an empty
// list.
std::vector<uint32_t> SearchCatalog::candidates(const std::vector<std::string>& words) const {
  std::optional<std::vector<uint32_t>> result;
  for (const auto& word : words) {
    std::vector<uint32_t> matches;
    // Counts characters, not bytes. A gram absent from the index means no document holds the word,
    // so the whole query answers empty.
    if (word_chars(word) >= 3) {
      // Documents holding every trigram of the word; verified against the text afterwards.
      auto grams = word_grams(word);
      std::sort(grams.begin(), grams.end());
      grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
      std::vector<const std::vector<uint32_t>*> lists;
      for (Gram g : grams) {
        auto it = m_index.grams.find(g);
        if (it == m_index.grams.end()) return {};
        lists.push_back(&it->second);
      }
      // Starting from the shortest list keeps each intersection small.
      std::sort(lists.begin(), lists.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
      matches = *lists.front();
      for (size_t i = 1; i < lists.size() && !matches.empty(); ++i) matches = intersect(matches, *lists[i]);
    } else {
      // Short words match as word prefixes: the union of every word that starts with them.
      std::vector<char> seen(m_next_number, 0);
      for (auto it = m_index.tokens.lower_bound(word);
           it != m_index.tokens.end() && it->first.compare(0, word.size(), word) == 0; ++it)
        for (uint32_t n : it->second) seen[n] = 1;
      for (uint32_t n = 0; n < m_next_number; ++n)
        if (seen[n]) matches.push_back(n);
    }
    result = result ? intersect(*result, matches) : std::move(matches);
    if (result->empty()) break;
  }
  return result.value_or(std::vector<uint32_t>{});
}

// 0 exact title, 1 title starts with the whole query, 2 a title word starts with the first query
// word, 3 query anywhere in the title, 4 otherwise. Query "new y" and title "new york" give 1;
// title "old new" with first word "new" gives 2.
int SearchCatalog::rank(std::string_view title, std::string_view query, const std::vector<std::string>& words) {
  if (title == query) return 0;
  if (title.compare(0, query.size(), query) == 0) return 1;
  if (!words.empty() && has_word_prefix(title, words.front())) return 2;
  if (title.find(query) != std::string::npos) return 3;
  return 4;
}

SearchPage SearchCatalog::query_page(std::string_view text, const std::optional<SearchCursor>& cursor,
                                     size_t limit) const {
  SearchPage page;
  std::string query = normalize_search_text(text);
  auto words = index_tokens(query);
  if (words.empty()) return page;

  struct Scored {
    int rank;
    uint32_t number;
  };
  // Words of three characters or more were found by their trigrams; they must also stand whole.
  std::vector<std::string_view> checked;
  for (const auto& w : words)
    if (word_chars(w) >= 3) checked.push_back(w);
  std::vector<Scored> hits;
  for (uint32_t number : candidates(words)) {
    if (!m_by_number[number]) continue;
    const Hot& hot = m_hot[number];
    std::string_view text = text_of(hot);
    bool all = std::all_of(checked.begin(), checked.end(),
                           [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
    if (all) hits.push_back({rank(title_of(hot), query, words), number});
  }
  // The total counts every verified hit, before paging.
  page.total = hits.size();

  size_t offset = 0;
  // A cursor is used only at the same revision and for the same normalised query; otherwise paging
  // restarts at 0. The offset is clamped to the hit count.
  if (cursor && cursor_is_current(*cursor) && cursor->query == query) offset = std::min(cursor->offset, hits.size());
  size_t end = std::min(hits.size(), offset + limit);
  auto recency = [&](const Scored& s) { return m_by_number[s.number]->second.result.recency; };
  auto better = [&](const Scored& a, const Scored& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    int64_t ra = recency(a), rb = recency(b);
    if (ra != rb) return ra > rb;
    return a.number < b.number;
  };
  // Only the first end hits are put in order, which is enough for the page. The tie-break by
  // number makes the order total, so recomputing it for each page gives consistent pages. With 50
  // hits, offset 20 and limit 10, end is 30 and hits 20 to 29 are returned.
  std::partial_sort(hits.begin(), hits.begin() + static_cast<ptrdiff_t>(end), hits.end(), better);
  for (size_t i = offset; i < end; ++i) {
    const auto* slot = m_by_number[hits[i].number];
    page.hits.push_back(SearchHit{slot->first, slot->second.result, hits[i].rank});
  }
  // No cursor after the last page.
  if (end < hits.size()) page.next = SearchCursor{m_revision, query, end};
  return page;
}

SearchStats SearchCatalog::stats() const {
  return SearchStats{m_entries.size(), m_index.postings, m_indexed_chars, m_revision};
}

}  // namespace kivo_ui::search::provider
