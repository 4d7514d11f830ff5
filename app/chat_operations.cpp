// The handler of incoming "chat.operation" actions: navigation, and the start of an import.
#include <algorithm>

#include "app/chat_app.h"

namespace chat {

namespace {

// This resets the per-conversation view after a move to another workspace, channel or category. It
// closes any thread, drops the message and person selection, cancels a pending reveal and restores
// default scrolling.
void after_navigation(ViewState& v) {
  v.open_thread.reset();
  v.selected_message.reset();
  v.reveal_requested = false;
  v.selected_person.reset();
  v.scroll = ScrollState{};
}

}  // namespace

// The answer takes one of three forms. NotHandled lets other handlers try the action, a string
// reports why a recognised operation was refused, and Handled means the state changed and the
// model was refreshed.
OperationAnswer ChatApp::perform_chat_operation(kivo_ui::WidgetContext& ctx, kivo_actions::OperationType type,
                                                std::string_view name, const nlohmann::json& payload) {
  // Binding comes first so that the lookups and refresh below use this operation's document and
  // context.
  bind(ctx);
  ParsedOperation parsed = parse_chat_operation(name, payload);
  if (std::holds_alternative<NotChatOperation>(parsed)) return OperationNotHandled{};
  auto& decoded = std::get<kivo::Result<ChatOperation>>(parsed);
  // A payload that names a chat operation but fails to decode is refused with the decoder's
  // message, not passed on.
  if (!decoded.ok()) return decoded.error().message;
  const ChatOperation& op = decoded.value();
  ChatState& st = m_state;
  ViewState& v = st.view;
  using kivo_actions::OperationType;

  // Import is dealt with before the type gate because it is the only operation that requires
  // Effect. Every other operation is refused under Effect.
  if (auto* import = std::get_if<operation::ImportAttachment>(&op)) {
    if (type != OperationType::Effect) return std::string("attachment import requires an Effect operation");
    if (import->path.empty()) return std::string("attachment path is empty");
    if (!st.channel(import->channel)) return std::string("conversation no longer exists");
    if (!start_attachment_import(v.attach, st.attach_jobs, st.permissions, import->channel,
                                 st.identity.local.user_id, import->path))
      return std::string("attachment import was not accepted");
    return OperationHandled{};
  }
  // Document operations are left to other handlers, so navigation is accepted only under the
  // remaining types.
  if (type == OperationType::Document) return OperationNotHandled{};
  if (type == OperationType::Effect) return std::string("Chat navigation requires a View operation");

  // A channel counts only inside the named workspace. An existing channel id paired with another
  // workspace yields nullptr and the "conversation no longer exists" error.
  auto channel_in = [&](const std::string& workspace, const std::string& id) -> const Channel* {
    const Channel* c = st.channel(id);
    return c && c->workspace == workspace ? c : nullptr;
  };
  // The visitor starts from success and overwrites the answer with an error string. Each branch
  // checks its target before touching the view, so a refused operation leaves the view unchanged.
  OperationAnswer answer = OperationHandled{};
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        using namespace operation;
        if constexpr (std::is_same_v<T, OpenWorkspace>) {
          if (!st.workspace(o.workspace)) return void(answer = std::string("workspace no longer exists"));
          v.inbox = false;
          v.shown_workspace = v.context_workspace = o.workspace;
          // Opening a workspace shows it without any channel selected.
          v.current_channel.clear();
          after_navigation(v);
        } else if constexpr (std::is_same_v<T, OpenChannel>) {
          if (!channel_in(o.workspace, o.channel)) return void(answer = std::string("conversation no longer exists"));
          v.inbox = false;
          v.shown_workspace = v.context_workspace = o.workspace;
          v.current_channel = o.channel;
          after_navigation(v);
        } else if constexpr (std::is_same_v<T, OpenCategory>) {
          const Category* cat = st.category(o.category);
          if (!cat || cat->workspace != o.workspace) return void(answer = std::string("category no longer exists"));
          v.inbox = false;
          v.shown_workspace = v.context_workspace = o.workspace;
          // The text channel with the lowest order in the category is chosen. With orders 3, 1, 2
          // the channel ordered 1 opens, and an equal order keeps the first one found. If no text
          // channel exists, no channel is selected.
          const Channel* best = nullptr;
          for (const auto& c : st.model.channels)
            if (c.workspace == o.workspace && c.category == o.category && c.kind == ChannelKind::Text &&
                (!best || c.order < best->order))
              best = &c;
          v.current_channel = best ? best->id : std::string();
          after_navigation(v);
        } else if constexpr (std::is_same_v<T, RevealMessage>) {
          if (!channel_in(o.workspace, o.channel)) return void(answer = std::string("conversation no longer exists"));
          bool found = false;
          for (const auto& m : st.model.all_messages) found = found || (m.channel == o.channel && m.id == o.message);
          if (!found) return void(answer = std::string("message no longer exists"));
          v.inbox = false;
          v.shown_workspace = v.context_workspace = o.workspace;
          v.current_channel = o.channel;
          // A message outside a thread has no parent, so any open thread closes.
          v.open_thread = o.parent;
          v.selected_message = o.message;
          v.reveal_requested = true;
          // Zeroing the height and leaving the bottom keeps the view from snapping to the latest
          // message. This gives the reveal room to bring the chosen message into view.
          v.scroll.content_height = 0;
          v.scroll.at_bottom = false;
          v.selected_person.reset();
          if (o.parent) v.right_flap.override_state = FlapOverride::Open;
        } else if constexpr (std::is_same_v<T, OpenPerson>) {
          if (!st.person(o.user)) return void(answer = std::string("person no longer exists"));
          // A person already listed for the shown workspace is opened in place. Otherwise the view
          // moves to the first channel, in model order, where they wrote, were mentioned or
          // reacted, and stays put if there is none.
          bool listed = std::any_of(st.model.workspace_people.begin(), st.model.workspace_people.end(),
                                    [&](const Person& p) { return p.id == o.user; });
          if (!listed) {
            // Move to the first channel where the person wrote, was mentioned or reacted.
            for (const auto& c : st.model.channels) {
              bool involved = false;
              for (const auto& m : st.model.all_messages) {
                if (m.channel != c.id) continue;
                involved = involved || m.author == o.user;
                for (const auto& mention : m.mentions) involved = involved || mention.user == o.user;
                for (const auto& r : m.reactions)
                  involved = involved || std::find(r.users.begin(), r.users.end(), o.user) != r.users.end();
              }
              if (involved) {
                v.shown_workspace = v.context_workspace = c.workspace;
                v.current_channel = c.id;
                break;
              }
            }
          }
          v.inbox = false;
          v.open_thread.reset();
          v.selected_message.reset();
          v.selected_person = o.user;
          v.right_flap.override_state = FlapOverride::Open;
        }
      },
      op);
  // Only a successful workspace, channel or category open lands at the latest message. A reveal or
  // person open keeps its own scroll before the model is rebuilt.
  if (std::holds_alternative<OperationHandled>(answer)) {
    if (std::holds_alternative<operation::OpenWorkspace>(op) || std::holds_alternative<operation::OpenChannel>(op) ||
        std::holds_alternative<operation::OpenCategory>(op))
      v.scroll.at_bottom = true;
    refresh();
  }
  return answer;
}

}  // namespace chat
