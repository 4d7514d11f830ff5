// The search provider "Chat": a catalog of the workspaces, conversations, categories, messages and
// people of one model snapshot, and the way back from a hit to a resource that opens it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/chat_records.h"
#include "runtime/ui/search_provider.h"

namespace chat {

inline constexpr std::string_view kSearchProviderName = "Chat";  // also the catalog's name

// The five lists a provider is built from; it keeps its own copies.
struct SearchInput {
  std::vector<Workspace> workspaces;
  std::vector<Channel> channels;
  std::vector<Category> categories;
  std::vector<Message> messages;  // every message of the model, replies included
  std::vector<Person> people;
};

// The documents handed to the catalog, in insertion order: workspaces, channels, categories,
// messages (those whose channel is known), people.
std::vector<kivo_ui::search::provider::SearchDocument> chat_search_documents(const SearchInput& input);

class ChatSearchProvider final : public kivo_ui::search::provider::SearchProvider {
public:
  ChatSearchProvider(SearchInput input, std::unique_ptr<kivo_ui::search::provider::SearchCatalog> catalog);

  std::string name() const override { return std::string(kSearchProviderName); }
  kivo_ui::search::provider::SearchStats stats() const override;
  bool cursor_is_current(const kivo_ui::search::provider::SearchCursor& cursor) const override;
  kivo_ui::search::provider::SearchPage query_page(std::string_view text,
                                                   const std::optional<kivo_ui::search::provider::SearchCursor>& cursor,
                                                   size_t limit) const override;
  std::optional<kivo_actions::Resource> resolve(const kivo_actions::ActionAddress& address) const override;

  const SearchInput& input() const { return m_input; }

private:
  SearchInput m_input;
  std::unique_ptr<kivo_ui::search::provider::SearchCatalog> m_catalog;  // none: answers nothing
};

// A fresh provider with a fresh catalog filled from the lists.
std::unique_ptr<ChatSearchProvider> build_search_provider(SearchInput input);

}  // namespace chat
