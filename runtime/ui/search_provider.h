// SearchProvider: what an application hands to the toolkit's global search (the palette and the
// automation door). A provider answers queries over its own catalog and turns a chosen hit back
// into a resource whose "open" action shows the thing found.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/actions/resource.h"
#include "runtime/ui/search_catalog.h"

namespace kivo_ui::search::provider {

inline constexpr size_t kMaxQueryResults = 256;  // results of one page at most

class SearchProvider {
public:
  virtual ~SearchProvider() = default;

  // A short hint shown in the empty palette for this provider; none by default.
  virtual std::optional<std::string> placeholder() const { return std::nullopt; }
  virtual std::string name() const = 0;
  virtual SearchStats stats() const = 0;
  virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
  SearchPage query(std::string_view text) const { return query_page(text, std::nullopt, kMaxQueryResults); }
  SearchPage query_limited(std::string_view text, size_t limit) const {
    return query_page(text, std::nullopt, std::min(limit, kMaxQueryResults));
  }
  virtual SearchPage query_page(std::string_view text, const std::optional<SearchCursor>& cursor, size_t limit) const = 0;
  // The resource behind a hit's action address, or none when it is gone or not this provider's.
  virtual std::optional<kivo_actions::Resource> resolve(const kivo_actions::ActionAddress& address) const = 0;
};

}  // namespace kivo_ui::search::provider
