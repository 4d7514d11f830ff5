/*
 * Builds the Chat search provider from one snapshot of the model. chat_search_documents turns each
 * workspace, channel, category, message and person into a document keyed by its resource address,
 * carrying search text, a display result and an "open" action id. build_search_provider upserts
 * these documents into a fresh catalog. Queries go to that catalog, while resolve maps an "open"
 * address back to a Resource by looking the id up in the kept input lists, so a hit resolves only
 * while its record is in the snapshot the provider holds.
 */
#include "actions/chat_search.h"

#include <limits>

#include "actions/resource_tree.h"

namespace chat {

using kivo_actions::ActionAddress;
using kivo_actions::Resource;
using namespace kivo_ui::search::provider;

namespace {

// Names (workspaces, conversations, categories, people) rank before messages of the same match
// quality; messages among themselves rank by time, newest first.
constexpr int64_t kNameRecency = std::numeric_limits<int64_t>::max();

// Falls back to the generic label when the workspace id is unknown, so channels and categories of
// a missing workspace still get a subtitle.
std::string workspace_label(const SearchInput& in, std::string_view id) {
  const Workspace* w = find_record(in.workspaces, id);
  return w ? w->name : std::string("Workspace");
}

SearchDocument document(std::string key, std::string text, std::string section, std::string title,
                        std::optional<std::string> subtitle, std::optional<std::string> kind, int64_t recency) {
  // Every document's action is the "open" action on its own key, which is the only action resolve
  // accepts.
  std::string action = SearchResult::action_id_for(ActionAddress{key, "open"});
  return SearchDocument{std::move(key), std::move(text),
                        SearchResult{std::move(section), std::move(title), std::move(subtitle), std::move(kind),
                                     std::move(action), recency}};
}

std::string message_title(const Message& m) {
  // The title is the first 96 characters of the trimmed text; a whitespace-only message shows its
  // attachment's name, or "Attachment" when it has none.
  std::string title = first_chars(trim_text(m.text), 96);
  if (!title.empty()) return title;
  return m.attachment ? attachment_name(*m.attachment) : std::string("Attachment");
}

Resource opening(std::string address, std::string kind, std::string label, std::string action_label, ChatOperation op) {
  return std::move(Resource{std::move(address), std::move(kind), std::move(label), {}, {}})
      .with_action(chat_operation_spec("open", std::move(action_label), std::move(op)));
}

}  // namespace

std::vector<SearchDocument> chat_search_documents(const SearchInput& in) {
  std::vector<SearchDocument> docs;
  docs.reserve(in.workspaces.size() + in.channels.size() + in.categories.size() + in.messages.size() + in.people.size());
  for (const auto& w : in.workspaces)
    docs.push_back(document(workspace_address(w.id), w.name, "Workspaces", w.name, std::nullopt, "Workspace", kNameRecency));
  for (const auto& c : in.channels) {
    std::string label = workspace_label(in, c.workspace);
    // For example, the topic "  " gives the workspace label alone, while "releases" gives the
    // label, a dot and "releases"; the search text still holds the raw topic.
    std::string subtitle = trim_text(c.topic).empty() ? label : label + " · " + c.topic;
    docs.push_back(document(channel_address(c.id), c.name + " " + c.topic + " " + label, "Conversations",
                            channel_sigil(c.kind) + c.name, subtitle, std::nullopt, kNameRecency));
  }
  for (const auto& c : in.categories) {
    std::string label = workspace_label(in, c.workspace);
    docs.push_back(document(category_address(c.id), c.name + " " + label, "Categories", c.name,
                            label + " · " + (c.collapsed ? "collapsed" : "expanded"), std::nullopt, kNameRecency));
  }
  for (const auto& m : in.messages) {
    const Channel* c = find_record(in.channels, m.channel);
    // Messages whose channel is not in the snapshot get no document at all.
    if (!c) continue;
    std::string author = person_label(in.people, m.author);
    std::string attachment = m.attachment ? attachment_name(*m.attachment) : std::string();
    // The search text joins the author label, the message text and the attachment name, so a
    // message can be found by who wrote it or by what it carries.
    docs.push_back(document(message_address(m.id), author + " " + m.text + " " + attachment, "Messages", message_title(m),
                            author + " · " + channel_sigil(c->kind) + c->name + " · " + workspace_label(in, c->workspace),
                            std::nullopt, m.ts));
  }
  for (const auto& p : in.people)
    docs.push_back(document(person_address(p.id), p.name + " " + p.id, "People", p.name, std::nullopt,
                            p.agent ? "Agent" : "Person", kNameRecency));
  return docs;
}

ChatSearchProvider::ChatSearchProvider(SearchInput input, std::unique_ptr<SearchCatalog> catalog)
    : m_input(std::move(input)), m_catalog(std::move(catalog)) {}

// Without a catalog, the provider reports empty stats, rejects every cursor and answers empty
// pages, but resolve still works from the input lists.
SearchStats ChatSearchProvider::stats() const { return m_catalog ? m_catalog->stats() : SearchStats{}; }

bool ChatSearchProvider::cursor_is_current(const SearchCursor& cursor) const {
  return m_catalog && m_catalog->cursor_is_current(cursor);
}

SearchPage ChatSearchProvider::query_page(std::string_view text, const std::optional<SearchCursor>& cursor,
                                          size_t limit) const {
  if (!m_catalog) return {};
  return m_catalog->query_page(text, cursor, limit);
}

std::optional<Resource> ChatSearchProvider::resolve(const ActionAddress& address) const {
  const SearchInput& in = m_input;
  if (address.action != "open") return std::nullopt;
  std::string_view target = address.resource;
  // Returns the rest of the resource after an exact prefix match, and none otherwise; an empty
  // rest is looked up like any other id.
  auto id_after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (target.substr(0, prefix.size()) != prefix) return std::nullopt;
    return target.substr(prefix.size());
  };
  if (auto id = id_after("chat.workspace:")) {
    const Workspace* w = find_record(in.workspaces, *id);
    if (!w) return std::nullopt;
    return opening(workspace_address(w->id), "chat.workspace", w->name, "Open workspace", operation::OpenWorkspace{w->id});
  }
  if (auto id = id_after("chat.channel:")) {
    const Channel* c = find_record(in.channels, *id);
    if (!c) return std::nullopt;
    // This label puts a space between the sigil and the name, unlike the search title.
    return opening(channel_address(c->id), "chat.channel", channel_sigil(c->kind) + " " + c->name, "Open conversation",
                   operation::OpenChannel{c->workspace, c->id});
  }
  if (auto id = id_after("chat.category:")) {
    const Category* c = find_record(in.categories, *id);
    if (!c) return std::nullopt;
    return opening(category_address(c->id), "chat.category", c->name, "Open category",
                   operation::OpenCategory{c->workspace, c->id});
  }
  if (auto id = id_after("chat.person:")) {
    const Person* p = find_record(in.people, *id);
    if (!p) return std::nullopt;
    return opening(person_address(p->id), "chat.person", p->name, "Open person", operation::OpenPerson{p->id});
  }
  if (auto id = id_after("chat.message:")) {
    const Message* m = find_record(in.messages, *id);
    if (!m) return std::nullopt;
    const Channel* c = find_record(in.channels, m->channel);
    // A message resolves only when both its channel and that channel's workspace are present.
    if (!c || !find_record(in.workspaces, c->workspace)) return std::nullopt;
    return opening(message_address(m->id), "chat.message", m->text, "Reveal message",
                   operation::RevealMessage{c->workspace, c->id, m->id, m->is_top_level() ? std::nullopt : m->parent});
  }
  return std::nullopt;
}

std::unique_ptr<ChatSearchProvider> build_search_provider(SearchInput input) {
  auto catalog = std::make_unique<SearchCatalog>(std::string(kSearchProviderName));
  // The documents are built from input and upserted before input is moved into the provider.
  for (auto& doc : chat_search_documents(input)) catalog->upsert(std::move(doc));
  return std::make_unique<ChatSearchProvider>(std::move(input), std::move(catalog));
}

}  // namespace chat
