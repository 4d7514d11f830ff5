/*
 * Turns one automation request line into a typed Request, and runs a Request against the widget to
 * build the JSON answer that goes back. parse_request checks only the line length, JSON depth and
 * field types, and it never touches the widget. run_request dispatches on the variant and calls
 * the widget's resource, search, accessibility and semantic-action operations. Every answer comes
 * from ok_answer or error_answer, so it always has "ok" plus either "result" or "error".
 */
#include "runtime/ui/automation_protocol.h"

#include "runtime/actions/strict_json.h"
#include "runtime/ui/access_node.h"
#include "runtime/ui/search_provider.h"

namespace kivo_ui::automation {

namespace {

using nlohmann::json;

// A text field of the request: absent (or null) when optional, else it must be a string.
kivo::Result<std::optional<std::string>> text_field(const json& j, const char* key, bool required) {
  // A missing key and a key holding JSON null are treated alike, so a client may send "value":null
  // for an optional field.
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) {
    if (required) return kivo::make_error(std::string("request needs \"") + key + "\"");
    return std::optional<std::string>();
  }
  // Other JSON types are refused, not converted: {"value":5} is an error, not the text "5".
  if (!it->is_string()) return kivo::make_error(std::string("\"") + key + "\" must be a string");
  return std::optional<std::string>(it->get<std::string>());
}

// With required set, text_field never succeeds with an empty optional, so dereferencing the value
// here always finds a string.
kivo::Result<std::string> required_text(const json& j, const char* key) {
  auto value = text_field(j, key, true);
  if (!value.ok()) return value.error();
  return std::move(*value.value());
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Hits from every provider go into one flat array, and each provider is capped at s.limit. With 3
// providers and a limit of 20, up to 60 hits can come back. Optional fields become null rather
// than being left out, so every hit has the same keys.
json search_hits(Widget& widget, WidgetContext& ctx, const request::Search& s) {
  json hits = json::array();
  for (const auto& provider : widget.search_providers(ctx)) {
    if (!provider) continue;
    for (const auto& hit : provider->query_limited(s.query, s.limit).hits) {
      // A hit without an action address gets null for both "address" and "action".
      auto address = hit.result.action_address();
      json h;
      h["provider"] = provider->name();
      h["key"] = hit.key;
      h["section"] = hit.result.section;
      h["title"] = hit.result.title;
      h["subtitle"] = hit.result.subtitle ? json(*hit.result.subtitle) : json(nullptr);
      h["kind"] = hit.result.kind ? json(*hit.result.kind) : json(nullptr);
      h["address"] = address ? json(address->resource) : json(nullptr);
      h["action"] = address ? json(address->action) : json(nullptr);
      hits.push_back(std::move(h));
    }
  }
  return hits;
}

// The checks run in order: the address must resolve, the resource must declare the action, and a
// value is refused for an action without a parameter. Only after all three pass is the action
// encoded and performed.
json invoke(Widget& widget, WidgetContext& ctx, const request::Invoke& r) {
  auto resource = widget.resolve_resource(ctx, r.address);
  if (!resource) return error_answer("no resource at " + in_quotes(r.address));
  const kivo_actions::ActionSpec* declared = resource->find_action(r.action);
  if (!declared) return error_answer(in_quotes(r.address) + " has no action " + in_quotes(r.action));
  if (r.value && !declared->param) return error_answer("action " + in_quotes(r.action) + " takes no value");
  kivo_actions::ActionArgs args;
  // The text goes under the parameter's declared name. An action that has a parameter but was sent
  // no value runs with empty args.
  if (r.value) args = kivo_actions::ActionArgs::with_text(declared->param->name, *r.value);
  kivo_actions::EncodedAction encoded = kivo_actions::resource::invoke(*declared, args);
  auto status = widget.perform_encoded_action(ctx, encoded);
  // The redraw is requested before the status is checked, so a failed action still refreshes the
  // window.
  ctx.request_redraw();
  if (!status.ok()) return error_answer(status.error().message);
  return ok_answer({{"address", r.address},
                    {"action", r.action},
                    {"name", encoded.name},
                    {"operation_type", kivo_actions::operation_type_name(encoded.operation_type)},
                    {"payload", encoded.payload}});
}

}  // namespace

json ok_answer(json result) { return json{{"ok", true}, {"result", std::move(result)}}; }
json error_answer(std::string_view error) { return json{{"ok", false}, {"error", std::string(error)}}; }

// Recurses through children, so the nesting of the answer follows the resource tree. An action
// without a parameter gets "param":null.
json resource_json(const kivo_actions::Resource& r) {
  json actions = json::array();
  for (const auto& a : r.actions) {
    json param = nullptr;
    if (a.param) param = {{"name", a.param->name}, {"label", a.param->label}, {"example", a.param->example}};
    actions.push_back({{"id", a.id}, {"label", a.label}, {"destructive", a.is_destructive}, {"param", param}});
  }
  json children = json::array();
  for (const auto& c : r.children) children.push_back(resource_json(c));
  return {{"address", r.address}, {"kind", r.kind}, {"label", r.label}, {"actions", actions}, {"children", children}};
}

// Rejects in this order: an overlong line, malformed JSON or JSON nested deeper than
// kMaxRequestDepth, a non-object, then a missing or non-string "op". Keys that an op does not read
// are ignored here.
kivo::Result<Request> parse_request(std::string_view line) {
  // Counts raw bytes before parsing, so a 65536-byte line goes on and a 65537-byte line fails at
  // once.
  if (line.size() > kMaxRequestBytes)
    return kivo::make_error("request is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
  auto parsed = kivo_actions::parse_strict_json(line, kMaxRequestDepth);
  if (!parsed.ok()) return kivo::make_error("malformed request: " + parsed.error().message);
  const json& j = parsed.value();
  if (!j.is_object()) return kivo::make_error("a request is a JSON object");
  KIVO_TRY_ASSIGN(op, required_text(j, "op"));
  if (op == "resources") return Request{request::Resources{}};
  if (op == "accessibility") return Request{request::Accessibility{}};
  if (op == "resolve") {
    KIVO_TRY_ASSIGN(address, required_text(j, "address"));
    return Request{request::Resolve{std::move(address)}};
  }
  if (op == "invoke") {
    KIVO_TRY_ASSIGN(address, required_text(j, "address"));
    KIVO_TRY_ASSIGN(action, required_text(j, "action"));
    KIVO_TRY_ASSIGN(value, text_field(j, "value", false));
    return Request{request::Invoke{std::move(address), std::move(action), std::move(value)}};
  }
  if (op == "search") {
    KIVO_TRY_ASSIGN(query, required_text(j, "query"));
    request::Search s{std::move(query), kDefaultSearchLimit};
    // The limit must be an unsigned JSON integer from 1 to kMaxQueryResults. So -1, 2.5, "10" and
    // 0 all fail, and a null limit keeps the default.
    if (auto it = j.find("limit"); it != j.end() && !it->is_null()) {
      if (!it->is_number_unsigned() || it->get<uint64_t>() < 1 || it->get<uint64_t>() > search::provider::kMaxQueryResults)
        return kivo::make_error("\"limit\" must be a whole number from 1 to " +
                                std::to_string(search::provider::kMaxQueryResults));
      s.limit = it->get<size_t>();
    }
    return Request{std::move(s)};
  }
  if (op == "semantic") {
    KIVO_TRY_ASSIGN(id, required_text(j, "id"));
    KIVO_TRY_ASSIGN(action, required_text(j, "action"));
    KIVO_TRY_ASSIGN(value, text_field(j, "value", false));
    SemanticAction semantic;
    semantic.target = std::move(id);
    // The request's "id" becomes the target. "activate" refuses a value and "set-value" requires
    // one; any other action name is an error.
    if (action == "activate") {
      semantic.kind = SemanticKind::Activate;
      if (value) return kivo::make_error("\"activate\" takes no value");
    } else if (action == "set-value") {
      if (!value) return kivo::make_error("\"set-value\" needs \"value\"");
      semantic.kind = SemanticKind::SetValue;
      semantic.value = std::move(*value);
    } else {
      return kivo::make_error("unknown semantic action " + in_quotes(action) + " (expected activate or set-value)");
    }
    return Request{request::Semantic{std::move(semantic)}};
  }
  return kivo::make_error("unknown op " + in_quotes(op));
}

// Each variant alternative has its own branch. The final else handles request::Semantic, the only
// alternative left.
json run_request(Widget& widget, WidgetContext& ctx, const Request& request) {
  return std::visit(
      [&](const auto& r) -> json {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, request::Resources>) {
          json list = json::array();
          for (const auto& resource : widget.root_resources(ctx)) list.push_back(resource_json(resource));
          return ok_answer(std::move(list));
        } else if constexpr (std::is_same_v<T, request::Resolve>) {
          auto resource = widget.resolve_resource(ctx, r.address);
          if (!resource) return error_answer("no resource at " + in_quotes(r.address));
          return ok_answer(resource_json(*resource));
        } else if constexpr (std::is_same_v<T, request::Invoke>) {
          return invoke(widget, ctx, r);
        } else if constexpr (std::is_same_v<T, request::Search>) {
          return ok_answer(search_hits(widget, ctx, r));
        } else if constexpr (std::is_same_v<T, request::Accessibility>) {
          a11y::AccessNode root;
          // The widget fills root and returns false when it has no tree to give.
          if (!widget.accessibility(root)) return error_answer("the window exposes no accessibility tree");
          return ok_answer(a11y::to_json(root));
        } else {
          // A redraw is requested even when no control took the action.
          bool taken = widget.perform_semantic_action(ctx, r.action);
          ctx.request_redraw();
          if (!taken) return error_answer("no control " + in_quotes(r.action.target) + " took the action");
          return ok_answer({{"id", r.action.target}});
        }
      },
      request);
}

}  // namespace kivo_ui::automation
