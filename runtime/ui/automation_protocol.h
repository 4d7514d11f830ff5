// The automation door's line protocol: one JSON request per line, one JSON answer per line.
// Requests are read and checked without touching the widget; running one (on the UI thread)
// goes through the widget's resource, search, accessibility and semantic operations.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "runtime/actions/resource.h"
#include "runtime/base/result.h"
#include "runtime/ui/widget.h"

namespace kivo_ui::automation {

inline constexpr size_t kMaxRequestBytes = 65536;  // one request line at most, without its line feed
inline constexpr size_t kMaxRequestDepth = 8;      // objects and arrays nested in a request
inline constexpr size_t kDefaultSearchLimit = 20;  // hits per provider when "limit" is absent

namespace request {
struct Resources {};  // {"op":"resources"}
struct Resolve {      // {"op":"resolve","address":A}
  std::string address;
};
struct Invoke {  // {"op":"invoke","address":A,"action":ID,"value":TEXT}
  std::string address, action;
  std::optional<std::string> value;
};
struct Search {  // {"op":"search","query":Q,"limit":N}
  std::string query;
  size_t limit = kDefaultSearchLimit;
};
struct Accessibility {};  // {"op":"accessibility"}
struct Semantic {         // {"op":"semantic","id":CONTROL,"action":"activate"|"set-value","value":TEXT}
  SemanticAction action;
};
}  // namespace request

using Request = std::variant<request::Resources, request::Resolve, request::Invoke, request::Search,
                             request::Accessibility, request::Semantic>;

// Reads one request line; the error text says what is wrong with it.
kivo::Result<Request> parse_request(std::string_view line);

// Runs a request against the widget; answers {"ok":true,"result":...} or {"ok":false,"error":TEXT}.
nlohmann::json run_request(Widget& widget, WidgetContext& ctx, const Request& request);

nlohmann::json ok_answer(nlohmann::json result);
nlohmann::json error_answer(std::string_view error);

// A resource as automation sees it: address, kind, label, actions (id, label, destructive,
// param) and children.
nlohmann::json resource_json(const kivo_actions::Resource& resource);

}  // namespace kivo_ui::automation
