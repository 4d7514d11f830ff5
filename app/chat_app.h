// ChatApp: the one application object the toolkit drives. It holds all application state (the
// model, the selection and view state, the text fields, the image cache, the identity, the call)
// and reaches the workspace document through the context the toolkit passes to every operation.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/chat_operation.h"
#include "app/chat_state.h"
#include "call/call_operations.h"
#include "model/chat_action.h"
#include "model/doc_action_target.h"
#include "model/message_cache.h"
#include "runtime/actions/action_transport.h"
#include "runtime/actions/encoded_action.h"
#include "runtime/ui/app.h"
#include "runtime/ui/bound_dispatch.h"
#include "runtime/ui/document_target.h"
#include "runtime/ui/floating_placement.h"
#include "runtime/ui/i18n.h"
#include "runtime/ui/presence.h"
#include "runtime/ui/widget.h"

namespace chat {

// What the handler of an incoming "chat.operation" answers.
struct OperationNotHandled {};
struct OperationHandled {};
using OperationAnswer = std::variant<OperationNotHandled, OperationHandled, std::string>;  // string: error text

// Besides the widget operations it is the host of the call operations and of the floating call
// surface (app/chat_app_call.cpp).
class ChatApp final : public kivo_ui::Widget, public CallHost, public kivo_ui::FloatingSurfaceHost {
public:
  ChatApp();
  ~ChatApp() override;

  void set_interactive(bool interactive) { m_interactive = interactive; }  // set by the factory only
  bool interactive() const { return m_interactive; }
  void request_seed_home() { m_seed_home_requested = true; }               // screenshot scenarios only
  void set_local_identity(LocalIdentity identity) { m_state.identity.local = std::move(identity); }

  // Widget operations.
  void sync(kivo_ui::WidgetContext& ctx) override;
  void apply_layout(kivo_ui::WidgetContext& ctx, kivo_ui::Rect bounds) override;
  void draw(kivo_ui::WidgetContext& ctx, kivo_ui::Canvas& canvas) override;
  bool handle_event(kivo_ui::WidgetContext& ctx, const kivo_ui::Event& event) override;
  bool needs_animation_frame() const override;
  bool take_redraw_request() override;
  std::string widget_name() const override { return "ChatApp"; }
  bool context_menu_shown() const override;
  std::optional<kivo_ui::Rect> context_menu_rect() const override;
  std::vector<std::string> accepted_typed_actions() const override { return {std::string(kChatOperationName)}; }
  kivo::Status perform_typed_action(kivo_ui::WidgetContext& ctx, std::string_view name,
                                    std::string_view payload) override;
  bool pointer_drag_active() const override { return m_state.call_view.placement.dragging(); }
  kivo_ui::FloatingSurfaceHost* floating_host() override { return this; }
  bool accessibility(kivo_ui::a11y::AccessNode& root) const override;
  std::optional<kivo_ui::Rect> synthetic_accessibility_rect(std::string_view id) const override;
  bool focus_synthetic_accessibility(std::string_view id) override;
  bool perform_semantic_action(kivo_ui::WidgetContext& ctx, const kivo_ui::SemanticAction& action) override;
  // Resources and search for automation and the search palette (app/resources.cpp).
  std::vector<kivo_actions::Resource> root_resources(kivo_ui::WidgetContext& ctx) override;
  std::optional<kivo_actions::Resource> resolve_resource(kivo_ui::WidgetContext& ctx, std::string_view address) override;
  kivo::Status perform_encoded_action(kivo_ui::WidgetContext& ctx, const kivo_actions::EncodedAction& action) override;
  std::vector<std::unique_ptr<kivo_ui::search::provider::SearchProvider>> search_providers(
      kivo_ui::WidgetContext& ctx) override;

  // The handler of incoming encoded actions ("chat.operation").
  OperationAnswer perform_chat_operation(kivo_ui::WidgetContext& ctx, kivo_actions::OperationType type,
                                         std::string_view name, const nlohmann::json& payload);
  // Runs a chat action over the document through the toolkit's action host; answers whether it
  // was applied. A failure is logged by the host and otherwise ignored.
  bool dispatch_chat_action(const ChatAction& action);
  // The activation routine every input path ends in.
  void activate(const ChatControl& control);
  // Rebuilds the model and the composers from the document (after every change the object makes).
  void refresh();
  // The floating call surface: its descriptor while in a call, its placement and its drawing.
  std::vector<kivo_ui::FloatingSurfaceDescriptor> floating_surfaces() override;
  kivo_ui::FloatingPlacement* floating_placement(const std::string& surface_id) override;
  void draw_floating_surface(const std::string& surface_id, kivo_ui::Canvas& canvas) override;
  bool floating_surface_event(const std::string& surface_id, const kivo_ui::Event& event) override;
  // The call continuation the toolkit asks for: its JSON text while in a valid call.
  std::optional<std::string> call_continuation_json() const;
  MediaLink& media() override { return m_media; }

  // Presence: the identity follows the toolkit's presence context.
  void apply_presence(const kivo_ui::PresenceCtx& presence);

  ChatState& state() { return m_state; }
  const ChatState& state() const { return m_state; }
  kivo::doc::Document& document();
  const kivo_ui::i18n::EmbeddedCatalog& catalog() const { return m_catalog; }
  // Composer text injected by screenshot scenarios; replaces the main composer's text on refresh.
  void set_composer_override(std::string text) { m_state.view.composer_override = std::move(text); }
  uint64_t model_rebuilds() const { return m_model_rebuilds; }  // hydrations so far
  uint64_t messages_hydrated() const { return m_message_cache.messages_read(); }  // messages read from the document
  uint64_t search_builds() const { return m_search_builds; }  // search catalogs built so far

private:
  friend void apply_scenario(ChatApp& app, std::string_view name);

  void bind(kivo_ui::WidgetContext& ctx);  // the document, registry and host of this frame
  void seed();
  void mark_read_while_following();
  void close_vanished_thread();  // a thread whose parent left the conversation closes
  void rebuild_model();
  void load_composers();
  void update_focus();
  void repair_selection();

  // Input (app/input.cpp).
  bool handle_key(const kivo_ui::KeyEvent& key);
  bool handle_text(const kivo_ui::TextInputEvent& text);
  bool handle_pointer_move(const kivo_ui::PointerMoveEvent& move);
  bool handle_wheel(const kivo_ui::WheelEvent& wheel);
  bool handle_button(const kivo_ui::PointerButtonEvent& button);
  bool handle_composer_key(const kivo_ui::KeyEvent& key);
  void run_menu_item(MenuKind kind, const std::string& target, int code);
  void open_menu(MenuKind kind, std::string target, kivo_ui::Point at);
  void save_composer_draft(bool thread);
  void send_from_composer(bool thread);
  void start_edit(const Message& message);
  void start_rename(RenameKind kind, std::string id);
  void commit_rename();
  void join_voice_channel(const std::string& channel);
  // CallHost (app/chat_app_call.cpp).
  bool permitted() const override { return m_state.may_write(); }
  const std::string& local_user() const override { return m_state.identity.local.user_id; }
  bool dispatch(const ChatAction& action) override { return dispatch_chat_action(action); }
  std::vector<CallParticipant> participants(const std::string& channel) override;
  void start_media_link() override;
  void reset_call_view() override;
  void request_redraw() override { m_redraw_after_sync = true; }
  // The floating call under the pointer: drags, hover, detaching (app/chat_app_call.cpp).
  bool call_pointer_press(const kivo_ui::PointerButtonEvent& button);
  bool call_pointer_move(kivo_ui::Point pos);
  bool call_pointer_release(kivo_ui::Point pos);
  void settle_call_handoff();  // a hand-back that finished is adopted
  std::vector<const ChatControl*> focus_list() const;
  const ChatControl* ringed_control() const;  // the focus ring's control, while the ring is active
  kivo_ui::TextInput* focused_field();

  ChatState m_state;
  kivo_ui::i18n::EmbeddedCatalog m_catalog;
  bool m_interactive = false;
  bool m_seed_home_requested = false;
  bool m_normalised = false;
  bool m_redraw_after_sync = false;

  // Without a toolkit document (screenshots, tests) the object keeps its own.
  std::unique_ptr<kivo_ui::doc::MemoryDocumentTarget> m_own_document;
  std::unique_ptr<kivo_ui::app::App> m_own_app;
  std::unique_ptr<kivo_ui::bound_dispatch::ActionHost> m_own_host;
  kivo_ui::doc::DocumentTarget* m_target_doc = nullptr;
  std::unique_ptr<DocActionTarget> m_action_target;
  kivo_ui::app::App* m_app = nullptr;
  kivo_ui::bound_dispatch::ActionHost* m_host = nullptr;
  kivo_actions::LocalTransport m_transport;
  kivo_ui::WidgetContext* m_ctx = nullptr;  // of the operation running now

  // What the last model rebuild was made from: a frame of an unchanged document costs no hydration.
  struct RebuildKey {
    kivo::doc::Heads heads;
    std::string shown_workspace, current_channel;
    LocalIdentity local;  // the workspace people stand in for a local person the document lacks
    std::vector<std::string> previous_ids;
    bool operator==(const RebuildKey&) const = default;
  };
  std::optional<kivo::doc::Heads> m_lists_heads;
  std::optional<RebuildKey> m_rebuild_key;
  uint64_t m_model_rebuilds = 0;
  MessageCache m_message_cache;
  std::pair<std::string, uint64_t> m_conversation_source;  // channel and version of the list model.messages shares
  std::shared_ptr<const kivo_ui::search::provider::SearchProvider> m_search;  // shared by search requests
  uint64_t m_search_generation = 0;  // of the model m_search was built from
  uint64_t m_search_builds = 0;
  std::optional<size_t> m_accessibility_focus;
  MediaLink m_media;                   // the simulated loop-back until a desktop session starts the network
  MediaReceiveFilter m_media_filter;   // own and stale packets are dropped
  kivo_ui::Point m_call_drag_start;    // where the floating call's drag began  // index into the exposed controls of the last frame
};

}  // namespace chat
