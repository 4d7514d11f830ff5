#include "app/chat_app.h"

#include <algorithm>
#include <set>

#include "actions/describe_chat_action.h"
#include "actions/image_uri.h"
#include "l10n/catalog.h"
#include "model/chat_action_registration.h"
#include "model/doc_writers.h"
#include "model/drafts.h"
#include "model/hydration.h"
#include "model/ids.h"
#include "model/normalise.h"
#include "model/ordering.h"
#include "model/seeds.h"
#include "runtime/actions/executor.h"
#include "runtime/ui/access_node.h"
#include "call/call_view.h"
#include "views/chat_window.h"
#include "actions/local_identity.h"

namespace chat {

ChatApp::ChatApp()
    : m_catalog(kivo_ui::i18n::EmbeddedCatalog::parse_lenient(std::string(l10n::kLanguage), l10n::en_us_source())) {
  m_state.fields.edit.set_placeholder("Edit message…");
  m_state.images.set_loader(chat_image_loader());
}

ChatApp::~ChatApp() = default;

void ChatApp::bind(kivo_ui::WidgetContext& ctx) {
  m_ctx = &ctx;
  kivo_ui::doc::DocumentTarget* target = ctx.document;
  if (!target) {
    if (!m_own_document) m_own_document = std::make_unique<kivo_ui::doc::MemoryDocumentTarget>();
    target = m_own_document.get();
  }
  if (target != m_target_doc) {
    m_target_doc = target;
    m_action_target = std::make_unique<DocActionTarget>(*target);
  }
  m_app = ctx.app;
  if (!m_app) {
    if (!m_own_app) {
      m_own_app = std::make_unique<kivo_ui::app::App>();
      register_chat_action(m_own_app->action_registry_mut());
    }
    m_app = m_own_app.get();
  }
  m_host = ctx.actions;
  if (!m_host) {
    if (!m_own_host) {
      kivo_actions::ActionContext host_context;
      host_context.app_id = std::string(kAppId);
      m_own_host = std::make_unique<kivo_ui::bound_dispatch::ActionHost>(host_context);
    }
    m_host = m_own_host.get();
  }
}

kivo::doc::Document& ChatApp::document() {
  if (!m_action_target) {
    kivo_ui::WidgetContext ctx;
    bind(ctx);
    m_ctx = nullptr;
  }
  return m_action_target->document();
}

namespace {

// Runs `write` in one transaction of its own over the document (seeding, normalisation and drafts,
// which are not chat actions); a transaction that wrote nothing makes no change.
template <typename F>
void write_directly(DocActionTarget& target, std::string_view message, F&& write) {
  target.begin_transaction();
  auto w = target.writer();
  write(*w);
  auto status = target.commit_transaction(std::string(message), now_seconds());
  if (!status.ok()) target.rollback_transaction();
}

std::string main_draft_key(const std::string& conversation) { return conversation; }
std::string thread_draft_key(const std::string& conversation, const std::string& parent) {
  return conversation + "::t::" + parent;
}

Person local_person(const LocalIdentity& id) {
  Person p;
  p.id = id.user_id;
  p.name = id.name;
  p.initials = id.initials;
  p.color_idx = id.color_idx;
  p.presence = Presence::Online;
  return p;
}

}  // namespace

bool ChatApp::dispatch_chat_action(const ChatAction& action) {
  if (!m_action_target) document();
  auto encoded = encode_chat_action_as_encoded(action);
  auto result = m_host->dispatch_typed(m_app->action_registry(), *m_action_target, m_transport, encoded,
                                       describe_chat_action(action));
  return result.ok();
}

// --- the frame step ---

void ChatApp::seed() {
  Document& doc = document();
  if (m_interactive) {
    Person local = local_person(m_state.identity.local);
    if (!is_seeded(doc)) write_directly(*m_action_target, "seed home", [&](DocWrite w) { seed_home(w, local); });
    write_directly(*m_action_target, "local person", [&](DocWrite w) { refresh_local_person(w, local); });
  } else if (!is_seeded(doc)) {
    if (m_seed_home_requested)
      write_directly(*m_action_target, "seed home", [&](DocWrite w) { seed_home(w, local_person(m_state.identity.local)); });
    else
      write_directly(*m_action_target, "seed demo", [&](DocWrite w) { seed_demo(w); });
  }
}

void ChatApp::sync(kivo_ui::WidgetContext& ctx) {
  bind(ctx);
  ViewState& v = m_state.view;
  // 1. A leave asked for since the last frame.
  honour_pending_leave(m_state.call, *this);
  // 4 and 5. Seeding and the one-time normalisation.
  seed();
  if (!m_normalised) {
    write_directly(*m_action_target, "normalise attachments", [](DocWrite w) { normalise_attachments(w); });
    m_normalised = true;
  }
  // 7. Attachment listing and import results. They, and every finished image load, wake the loop
  // for the frame that shows them.
  connect_wake(m_state.attach_jobs, ctx.wake);
  m_state.images.set_on_loaded([wake = ctx.wake] { wake.wake(); });
  auto shared = collect_attachment_results(v.attach, m_state.attach_jobs, m_state.permissions);
  for (const auto& send : shared) dispatch_chat_action(send);
  if (!shared.empty()) {
    // The list goes to its end, so the shared file is in view (as after sending a message).
    v.scroll.offset = 0;
    v.scroll.at_bottom = true;
  }
  // 8 to 11. The model, then the selection repairs that need a second look at it.
  refresh();
  bool again = false;
  if (!m_state.workspace(v.shown_workspace) && !m_state.model.workspaces.empty()) {
    v.shown_workspace = v.context_workspace = m_state.model.workspaces.front().id;
    v.current_channel.clear();
    again = true;
  }
  close_vanished_thread();
  if (again) {
    refresh();
    // The conversation moved with the workspace: a thread of the old one cannot stay open.
    close_vanished_thread();
  }
  update_focus();
  // 12. Following the latest message marks the conversation read.
  mark_read_while_following();
  // 13. The call: a ready link's ticket, peers and media in a call, released media outside one.
  call_frame_step(m_state.call, *this, m_media_filter);
  settle_call_handoff();
}

void ChatApp::close_vanished_thread() {
  ViewState& v = m_state.view;
  if (!v.open_thread || m_state.message(*v.open_thread)) return;
  v.open_thread.reset();
  if (v.focus == FocusTarget::Thread) v.focus = FocusTarget::Main;
}

void ChatApp::mark_read_while_following() {
  ViewState& v = m_state.view;
  if (v.current_channel.empty() || !v.scroll.at_bottom) return;
  int64_t count = 0;
  for (const auto& m : m_state.model.messages)
    if (m.is_top_level()) ++count;
  const std::string& user = m_state.identity.local.user_id;
  if (count > read_count(document(), v.current_channel, user)) {
    dispatch_chat_action(action::MarkRead{v.current_channel, user, count});
    for (auto& c : m_state.model.channels)
      if (c.id == v.current_channel) c.unread = 0;
  }
}

// --- refresh ---

void ChatApp::refresh() {
  Document& doc = document();
  ChatModel& model = m_state.model;
  ViewState& v = m_state.view;
  kivo::doc::Heads heads = doc.heads();
  // 1. Workspaces, channels and categories, re-read only when the document moved.
  if (m_lists_heads != heads) {
    model.workspaces = list_workspaces(doc);
    model.channels = list_channels(doc);
    model.categories = list_categories(doc);
    m_lists_heads = heads;
  }
  repair_selection();
  // 4 to 9: only when the document or what they are made for changed since the last rebuild.
  RebuildKey key{heads, v.shown_workspace, v.current_channel, m_state.identity.local, m_state.identity.previous_ids};
  if (m_rebuild_key != key) {
    rebuild_model();
    m_rebuild_key = std::move(key);
  } else {
    // The unread counts are the model's own; a mark-read of this frame may have cleared one.
    for (auto& c : model.channels)
      if (c.id == v.current_channel) c.unread = 0;
  }
  load_composers();
  update_focus();
}

void ChatApp::repair_selection() {
  ChatModel& model = m_state.model;
  ViewState& v = m_state.view;
  // 2. The context workspace.
  if (!m_state.workspace(v.context_workspace) && !model.workspaces.empty())
    v.context_workspace = m_state.workspace(v.shown_workspace) ? v.shown_workspace : model.workspaces.front().id;
  // 3. The current conversation must be one of the shown workspace's channels.
  const Channel* current = m_state.channel(v.current_channel);
  if (!current || current->workspace != v.shown_workspace) {
    std::vector<const Channel*> candidates;
    for (const auto& c : model.channels)
      if (c.workspace == v.shown_workspace && !c.archived) candidates.push_back(&c);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Channel* a, const Channel* b) { return a->order < b->order; });
    for (const Channel* c : candidates)
      if (c->kind == ChannelKind::Text) {
        v.current_channel = c->id;
        break;
      }
  }
}

void ChatApp::rebuild_model() {
  ++m_model_rebuilds;
  ++m_state.model.generation;
  Document& doc = document();
  ChatModel& model = m_state.model;
  const ViewState& v = m_state.view;
  const std::string& user = m_state.identity.local.user_id;
  // 4 to 6. Unread counts and messages: every channel's, the current one's among them. The cache
  // reads again only the messages that changed since the last rebuild.
  // The shared lists are let go first, so the cache may rewrite them in place.
  model.all_messages.clear();
  model.messages.clear();
  bool has_conversation = false;
  std::vector<std::string> people_ids{user};
  for (const auto& p : m_state.identity.previous_ids) people_ids.push_back(p);
  model.voice_participants.clear();
  std::vector<std::string> channel_ids;
  for (auto& c : model.channels) {
    channel_ids.push_back(c.id);
    const CachedChannel& cached = m_message_cache.channel(doc, c.id);
    const int64_t seen = std::max<int64_t>(read_count(doc, c.id, user), 0);
    c.unread = c.id == v.current_channel || uint64_t(seen) >= cached.top_level ? 0 : cached.top_level - uint64_t(seen);
    if (c.workspace == v.shown_workspace) {
      // 9. Everybody who wrote, reacted or was mentioned in the shown workspace.
      people_ids.insert(people_ids.end(), cached.people.begin(), cached.people.end());
      // 8. Voice participants.
      if (c.kind == ChannelKind::Voice) {
        auto participants = call_participants(doc, c.id);
        if (!participants.empty()) {
          for (const auto& p : participants) people_ids.push_back(p.user);
          model.voice_participants[c.id] = std::move(participants);
        }
      }
    }
    if (c.id == v.current_channel) {
      // The views keep what they laid out while the conversation's generation stays the same.
      model.messages = SharedMessages(cached.messages);
      if (m_conversation_source != std::pair(c.id, cached.version)) {
        model.message_keys = cached.keys;
        ++model.messages_generation;
      }
      m_conversation_source = {c.id, cached.version};
      has_conversation = true;
    }
    model.all_messages.append(cached.messages);
  }
  if (!has_conversation && !m_conversation_source.first.empty()) {
    model.message_keys.clear();
    ++model.messages_generation;
    m_conversation_source = {};
  }
  m_message_cache.keep_only(channel_ids);
  std::sort(people_ids.begin(), people_ids.end());
  people_ids.erase(std::unique(people_ids.begin(), people_ids.end()), people_ids.end());
  // 7. All people.
  model.all_people = list_people(doc);
  // 9. The workspace people, the local person always among them.
  model.workspace_people.clear();
  bool has_local = false;
  for (const auto& p : model.all_people)
    if (std::binary_search(people_ids.begin(), people_ids.end(), p.id)) {
      model.workspace_people.push_back(p);
      has_local = has_local || m_state.identity.is_local(p.id);
    }
  if (!has_local) model.workspace_people.push_back(local_person(m_state.identity.local));
  std::stable_sort(model.workspace_people.begin(), model.workspace_people.end(),
                   [](const Person& a, const Person& b) { return a.name != b.name ? a.name < b.name : a.id < b.id; });
}

void ChatApp::load_composers() {
  Document& doc = document();
  ViewState& v = m_state.view;
  TextFields& f = m_state.fields;
  const Channel* current = m_state.current_channel();
  const std::string& user = m_state.identity.local.user_id;
  // 10 and 11. The composers mirror their drafts.
  f.main.set_text(read_draft(doc, main_draft_key(v.current_channel)));
  f.main.set_placeholder("Message #" + (current ? current->name : std::string()));
  f.main.set_local_author(user);
  f.thread.set_text(v.open_thread ? read_draft(doc, thread_draft_key(v.current_channel, *v.open_thread)) : "");
  f.thread.set_placeholder("Reply…");
  f.thread.set_local_author(user);
  // 12. A scenario's composer text.
  if (v.composer_override) {
    f.main.set_text(*v.composer_override);
    f.main.set_cursor_pos(v.composer_override->size());
  }
  f.main.take_dirty();
  f.thread.take_dirty();
}

void ChatApp::update_focus() {
  ViewState& v = m_state.view;
  // Whatever closed the thread, typing goes on in the main composer.
  if (v.focus == FocusTarget::Thread && !v.open_thread) v.focus = FocusTarget::Main;
  TextFields& f = m_state.fields;
  bool renaming = v.renaming.has_value(), editing = v.editing.has_value();
  // The focus ring resting on a control other than a composer leaves both composers unfocused.
  const ChatControl* ringed = ringed_control();
  bool ring_elsewhere = ringed && !std::holds_alternative<control::FocusMain>(*ringed) &&
                        !std::holds_alternative<control::FocusThread>(*ringed);
  bool composers = !renaming && !editing && !ring_elsewhere;
  f.main.set_focused(v.focus == FocusTarget::Main && composers);
  f.thread.set_focused(v.focus == FocusTarget::Thread && v.open_thread && composers);
  f.edit.set_focused(editing && !renaming);
  f.rename.set_focused(renaming);
}

// --- layout and drawing ---

void ChatApp::apply_layout(kivo_ui::WidgetContext& ctx, kivo_ui::Rect bounds) {
  bind(ctx);
  m_bounds = bounds;
  m_state.view.regions.bounds = bounds;
  // The floating call's place in the window, from the regions of the last draw.
  if (m_state.call.in_call && !m_state.call.expanded) {
    kivo_ui::FloatingPlacement& call = m_state.call_view.placement;
    call.set_window_bounds(bounds);
    call.set_attached_chrome(call_chrome_rect(m_state.view.regions, m_state.call_view.collapse));
  }
}

void ChatApp::draw(kivo_ui::WidgetContext& ctx, kivo_ui::Canvas& canvas) {
  bind(ctx);
  m_state.view.regions.bounds = m_bounds;
  ViewCtx vc{canvas, kivo_ui::TextRenderer::shared(), canvas.theme(), m_state, m_catalog, ctx.now};
  draw_window(vc);
}

bool ChatApp::needs_animation_frame() const {
  if (m_state.flaps_moving) return true;
  const kivo_ui::FloatingPlacement& call = m_state.call_view.placement;
  if (call.dragging() || call.is_handoff_animating() || call.mode() == kivo_ui::FloatingMode::Returning) return true;
  if (m_state.tooltips.waiting()) return true;
  return !m_state.images.is_idle();
}

bool ChatApp::take_redraw_request() {
  bool r = m_redraw_after_sync;
  m_redraw_after_sync = false;
  return r;
}

bool ChatApp::context_menu_shown() const { return m_state.view.menu && m_state.view.menu->menu.is_open(); }

std::optional<kivo_ui::Rect> ChatApp::context_menu_rect() const {
  if (!context_menu_shown()) return std::nullopt;
  return m_state.view.menu->menu.rect();
}

kivo::Status ChatApp::perform_typed_action(kivo_ui::WidgetContext& ctx, std::string_view name,
                                           std::string_view payload) {
  auto json = nlohmann::json::parse(payload, nullptr, false);
  if (json.is_discarded()) return kivo::make_error("the payload is not JSON");
  OperationAnswer answer = perform_chat_operation(ctx, kivo_actions::OperationType::View, name, json);
  if (auto* text = std::get_if<std::string>(&answer)) return kivo::make_error(*text);
  if (std::holds_alternative<OperationNotHandled>(answer))
    return kivo::make_error("typed action \"" + std::string(name) + "\" is not handled");
  return {};
}

// --- identity ---

void ChatApp::apply_presence(const kivo_ui::PresenceCtx& presence) {
  IdentityState& id = m_state.identity;
  if (presence.local_peer_id && *presence.local_peer_id != id.local.user_id) {
    std::string old = id.local.user_id;
    id.local.user_id = *presence.local_peer_id;
    id.local.color_idx = colour_index(id.local.user_id);
    if (std::find(id.previous_ids.begin(), id.previous_ids.end(), old) == id.previous_ids.end())
      id.previous_ids.push_back(old);
  }
  if (auto name = presence.self_name(); name && *name != id.local.name) {
    id.local.name = *name;
    id.local.initials = initials_for(*name);
  }
  id.peer_names.clear();
  id.peer_colors.clear();
  for (const auto& peer : presence.peers) {
    std::string name = peer.display_name;
    auto b = name.find_first_not_of(" \t\r\n"), e = name.find_last_not_of(" \t\r\n");
    if (b == std::string::npos) continue;
    id.peer_names[peer.id] = name.substr(b, e - b + 1);
    id.peer_colors[peer.id] = presence.color_for(peer.id);
  }
}

}  // namespace chat
