// The application's resources and search for automation and the search palette: the resource
// tree over a fresh snapshot of the document, the "Chat" search provider over the model, and the
// running of an action built from a resource.
#include "actions/chat_search.h"
#include "actions/describe_chat_action.h"
#include "actions/resource_tree.h"
#include "app/chat_app.h"
#include "model/chat_action_json.h"
#include "model/chat_action_registration.h"

namespace chat {

namespace {

ResourceSnapshot snapshot_of(ChatApp& app, bool with_messages) {
  const ChatState& st = app.state();
  ResourceSnapshot s = load_resource_snapshot(app.document(), st.identity.local.user_id, with_messages);
  s.current_workspace = st.view.shown_workspace;
  if (const Workspace* w = st.workspace(st.view.shown_workspace)) s.current_workspace_name = w->name;
  s.current_channel = st.view.current_channel;
  return s;
}

}  // namespace

std::vector<kivo_actions::Resource> ChatApp::root_resources(kivo_ui::WidgetContext& ctx) {
  bind(ctx);
  return chat::root_resources(snapshot_of(*this, false));
}

std::optional<kivo_actions::Resource> ChatApp::resolve_resource(kivo_ui::WidgetContext& ctx, std::string_view address) {
  bind(ctx);
  return chat::resolve_resource(snapshot_of(*this, address_needs_messages(address)), address);
}

kivo::Status ChatApp::perform_encoded_action(kivo_ui::WidgetContext& ctx, const kivo_actions::EncodedAction& action) {
  bind(ctx);
  if (action.name != kChatActionName) {
    OperationAnswer answer = perform_chat_operation(ctx, action.operation_type, action.name, action.payload);
    ctx.request_redraw();
    if (auto* text = std::get_if<std::string>(&answer)) return kivo::make_error(*text);
    if (std::holds_alternative<OperationNotHandled>(answer))
      return kivo::make_error("action \"" + action.name + "\" is not handled");
    return {};
  }
  // Document actions run through the action host like the window's own edits.
  auto decoded = decode_chat_action_json(action.payload);
  if (!decoded.ok()) return kivo::make_error(decoded.error().message);
  if (!m_state.may_write()) return kivo::make_error("this window may not change the workspace");
  document();
  auto result = m_host->dispatch_typed(m_app->action_registry(), *m_action_target, m_transport, action,
                                       describe_chat_action(decoded.value()));
  if (!result.ok()) return kivo::make_error(result.error().display());
  refresh();
  ctx.request_redraw();
  return {};
}

namespace {

// Hands the toolkit a provider of its own over one catalog that several requests share.
class SharedProvider final : public kivo_ui::search::provider::SearchProvider {
public:
  explicit SharedProvider(std::shared_ptr<const SearchProvider> inner) : m_inner(std::move(inner)) {}
  std::optional<std::string> placeholder() const override { return m_inner->placeholder(); }
  std::string name() const override { return m_inner->name(); }
  kivo_ui::search::provider::SearchStats stats() const override { return m_inner->stats(); }
  bool cursor_is_current(const kivo_ui::search::provider::SearchCursor& cursor) const override {
    return m_inner->cursor_is_current(cursor);
  }
  kivo_ui::search::provider::SearchPage query_page(std::string_view text,
                                                   const std::optional<kivo_ui::search::provider::SearchCursor>& cursor,
                                                   size_t limit) const override {
    return m_inner->query_page(text, cursor, limit);
  }
  std::optional<kivo_actions::Resource> resolve(const kivo_actions::ActionAddress& address) const override {
    return m_inner->resolve(address);
  }

private:
  std::shared_ptr<const SearchProvider> m_inner;
};

}  // namespace

std::vector<std::unique_ptr<kivo_ui::search::provider::SearchProvider>> ChatApp::search_providers(
    kivo_ui::WidgetContext& ctx) {
  bind(ctx);
  const ChatModel& model = m_state.model;
  // The catalog of a large workspace takes long to build, so requests share it until the model is
  // rebuilt (any change of the document).
  if (!m_search || m_search_generation != model.generation) {
    m_search = build_search_provider(SearchInput{model.workspaces, model.channels, model.categories,
                                                 model.all_messages.to_vector(), model.all_people});
    m_search_generation = model.generation;
    ++m_search_builds;
  }
  std::vector<std::unique_ptr<kivo_ui::search::provider::SearchProvider>> providers;
  providers.push_back(std::make_unique<SharedProvider>(m_search));
  return providers;
}

}  // namespace chat
