/*
 * Builds the tree of addressable chat resources and their actions. load_resource_snapshot reads
 * people, workspaces, channels, categories, message counts, call members and, on request, messages
 * into a ResourceSnapshot. root_resources lists from that snapshot and resolve_resource finds a
 * single entry by address. Addresses are a fixed prefix plus record ids. Document-changing actions
 * encode a ChatAction, view actions encode a ChatOperation, and text actions wait for a typed
 * value before building. Message, attachment and reaction addresses only resolve when messages
 * were loaded, which address_needs_messages tells the caller in advance.
 */
#include "actions/resource_tree.h"

#include <algorithm>
#include <memory>

#include "model/chat_action_registration.h"
#include "model/hydration.h"
#include "model/ids.h"
#include "model/mentions.h"
#include "runtime/ui/utf8.h"

namespace chat {

using kivo_actions::ActionArgs;
using kivo_actions::ActionParam;
using kivo_actions::ActionSpec;
using kivo_actions::EncodedAction;
using kivo_actions::OperationType;
using kivo_actions::Resource;

namespace {

constexpr std::string_view kWorkspacePrefix = "chat.workspace:";
constexpr std::string_view kChannelPrefix = "chat.channel:";
constexpr std::string_view kCategoryPrefix = "chat.category:";
constexpr std::string_view kPersonPrefix = "chat.person:";
constexpr std::string_view kCallPrefix = "chat.call:";
constexpr std::string_view kMessagePrefix = "chat.message:";
constexpr std::string_view kAttachmentPrefix = "chat.attachment:";
constexpr std::string_view kReactionPrefix = "chat.reaction:";

std::string joined(std::string_view prefix, std::string_view id) {
  std::string out(prefix);
  out += id;
  return out;
}

// substr from 0 never throws, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

const Channel* find_channel(const ResourceSnapshot& s, std::string_view id) { return find_record(s.channels, id); }

std::string workspace_of(const ResourceSnapshot& s, std::string_view channel) {
  const Channel* c = find_channel(s, channel);
  return c ? c->workspace : std::string();
}

// The text builders that need the people list share one copy of it.
using MentionPeople = std::shared_ptr<const std::vector<Person>>;

// The id is copied into each lambda so the actions outlive the snapshot. Blank typed names become
// "new-channel" or "New Category". New ids are drawn when the action is encoded, not when the
// resource is built.
Resource workspace_resource(const Workspace& w) {
  std::string id = w.id;
  Resource r{workspace_address(id), "chat.workspace", trim_text(w.name).empty() ? "Workspace" : w.name, {}, {}};
  r.with_action(chat_operation_spec("open", "Open workspace", operation::OpenWorkspace{id}));
  r.with_action(text_action_spec("new-channel", "New channel", "Name", "channel name…", [id](const std::string& text) {
    std::string name = trim_text(text);
    return encode_chat_action_as_encoded(
        action::CreateChannel{id, "", new_channel_id(), name.empty() ? "new-channel" : name, ChannelKind::Text});
  }));
  r.with_action(text_action_spec("new-category", "New category", "Name", "category name…", [id](const std::string& text) {
    std::string name = trim_text(text);
    return encode_chat_action_as_encoded(action::CreateCategory{id, new_category_id(), name.empty() ? "New Category" : name});
  }));
  return r;
}

// Without the local user among the call's participants, only "open" and "join" are offered.
// Otherwise each toggle copies the current state and flips one flag, so the other flags are sent
// unchanged. For example, with muted true and deafened false, "unmute" sends muted false, deafened
// false. If several entries match the local user, the last one is used.
Resource call_resource(const ResourceSnapshot& s, const Channel& c) {
  Resource r{call_address(c.id), "chat.call", "Call: " + channel_label(c), {}, {}};
  r.with_action(chat_operation_spec("open", "Open call conversation", operation::OpenChannel{c.workspace, c.id}));
  const CallParticipant* me = nullptr;
  if (auto it = s.voice.find(c.id); it != s.voice.end())
    for (const auto& p : it->second)
      if (p.user == s.local_user) me = &p;
  if (!me) {
    r.with_action(chat_action_spec("join", "Join call", action::JoinCall{c.id, s.local_user}));
    return r;
  }
  action::SetCallState state{c.id, s.local_user, me->talking, me->muted, me->deafened, me->audio_only};
  r.with_action(chat_action_spec("leave", "Leave call", action::LeaveCall{c.id, s.local_user}));
  auto muted = state;
  muted.muted = !me->muted;
  r.with_action(chat_action_spec(me->muted ? "unmute" : "mute", me->muted ? "Unmute" : "Mute", muted));
  auto deafened = state;
  deafened.deafened = !me->deafened;
  r.with_action(chat_action_spec(me->deafened ? "undeafen" : "deafen", me->deafened ? "Undeafen" : "Deafen", deafened));
  auto audio = state;
  audio.audio_only = !me->audio_only;
  r.with_action(chat_action_spec(me->audio_only ? "enable-camera" : "audio-only",
                                 me->audio_only ? "Enable camera" : "Audio only", audio));
  return r;
}

// The post builder stamps the message id, time and mentions at encode time, matching mentions
// against the shared copy of the people list. "attach" is declared as an Effect, so
// finish_resource leaves it non-mutating. Voice channels also get their call as a child.
Resource channel_resource(const ResourceSnapshot& s, const Channel& c, const MentionPeople& people) {
  std::string id = c.id, user = s.local_user;
  Resource r{channel_address(id), "chat.channel", channel_label(c), {}, {}};
  r.with_action(chat_operation_spec("open", "Open conversation", operation::OpenChannel{c.workspace, id}));
  r.with_action(text_action_spec("post", "Post message", "Message", "type a message…", [id, user, people](const std::string& text) {
    action::SendMessage send;
    send.channel = id;
    send.id = new_message_id();
    send.author = user;
    send.ts = now_seconds();
    send.text = text;
    send.mentions = find_mentions(text, *people);
    return encode_chat_action_as_encoded(send);
  }));
  r.with_action(text_action_spec(
      "attach", "Attach file", "File path", "/var/workspace/report.pdf",
      [id](const std::string& text) {
        return encode_chat_operation_as_encoded(operation::ImportAttachment{id, trim_text(text)});
      },
      OperationType::Effect));
  r.with_action(text_action_spec("rename", "Rename channel", "Name", "channel name…", [id](const std::string& text) {
    return encode_chat_action_as_encoded(action::RenameChannel{id, trim_text(text)});
  }));
  r.with_action(chat_action_spec(c.archived ? "unarchive" : "archive", c.archived ? "Unarchive channel" : "Archive channel",
                                 action::ArchiveChannel{id, !c.archived}));
  auto count = s.top_level.find(id);
  r.with_action(chat_action_spec("mark-read", "Mark as read",
                                 action::MarkRead{id, user, count == s.top_level.end() ? 0 : count->second}));
  r.with_action(chat_action_spec("delete", "Delete channel", action::DeleteChannel{id}));
  if (c.kind == ChannelKind::Voice) r.with_child(call_resource(s, c));
  return r;
}

Resource category_resource(const Category& c) {
  std::string id = c.id;
  Resource r{category_address(id), "chat.category", c.name, {}, {}};
  r.with_action(chat_operation_spec("open", "Open category", operation::OpenCategory{c.workspace, id}));
  r.with_action(text_action_spec("rename", "Rename category", "Name", "category name…", [id](const std::string& text) {
    return encode_chat_action_as_encoded(action::RenameCategory{id, trim_text(text)});
  }));
  r.with_action(chat_action_spec(c.collapsed ? "expand" : "collapse", c.collapsed ? "Expand category" : "Collapse category",
                                 action::SetCategoryCollapsed{id, !c.collapsed}));
  r.with_action(chat_action_spec("delete", "Delete category", action::DeleteCategory{id}));
  return r;
}

Resource person_resource(const Person& p) {
  Resource r{person_address(p.id), "chat.person", p.name, {}, {}};
  r.with_action(chat_operation_spec("open", "Open person", operation::OpenPerson{p.id}));
  return r;
}

// The parent is passed only for replies. The workspace is empty when the message's channel is not
// in the snapshot.
operation::RevealMessage reveal(const ResourceSnapshot& s, const Message& m) {
  return operation::RevealMessage{workspace_of(s, m.channel), m.channel, m.id,
                                  m.is_top_level() ? std::nullopt : m.parent};
}

Resource attachment_resource(const ResourceSnapshot& s, const Message& m) {
  Resource r{attachment_address(m.id), "chat.attachment", attachment_name(*m.attachment), {}, {}};
  r.with_action(chat_operation_spec("open-message", "Reveal shared message", reveal(s, m)));
  return r;
}

Resource reaction_resource(const ResourceSnapshot& s, const Message& m, const ReactionGroup& g) {
  // Labelled with the emoji and the count of reacting users, e.g. "👍 · 3".
  Resource r{reaction_address(m.id, g.emoji), "chat.reaction", g.emoji + " · " + std::to_string(g.users.size()), {}, {}};
  r.with_action(chat_operation_spec("open-message", "Reveal message", reveal(s, m)));
  // Offers "remove" when the local user already reacted, else "add", so the same group flips
  // between the two.
  bool mine = std::find(g.users.begin(), g.users.end(), s.local_user) != g.users.end();
  if (mine)
    r.with_action(chat_action_spec("remove", "Remove my reaction", action::RemoveReaction{m.channel, m.id, g.emoji, s.local_user}));
  else
    r.with_action(chat_action_spec("add", "Add my reaction", action::AddReaction{m.channel, m.id, g.emoji, s.local_user}));
  return r;
}

std::string message_label(const ResourceSnapshot& s, const Message& m) {
  // Trims, then keeps at most 72 characters. Text that ends up empty shows the attachment name, or
  // "Attachment" when there is none. The author shows by name, or by raw id when unknown.
  std::string text = first_chars(trim_text(m.text), 72);
  if (text.empty()) text = m.attachment ? attachment_name(*m.attachment) : std::string("Attachment");
  return person_label(s.people, m.author) + ": " + text;
}

Resource message_resource(const ResourceSnapshot& s, const Message& m) {
  std::string id = m.id, channel = m.channel, user = s.local_user;
  Resource r{message_address(id), "chat.message", message_label(s, m), {}, {}};
  r.with_action(chat_operation_spec("open", "Reveal message", reveal(s, m)));
  r.with_action(text_action_spec("edit", "Edit message", "Message", "new text…", [id, channel](const std::string& text) {
    return encode_chat_action_as_encoded(action::EditMessage{channel, id, text, now_seconds()});
  }));
  r.with_action(text_action_spec("react", "Add reaction", "Emoji", "👍", [id, channel, user](const std::string& text) {
    return encode_chat_action_as_encoded(action::AddReaction{channel, id, trim_text(text), user});
  }));
  r.with_action(chat_action_spec(m.pinned ? "unpin" : "pin", m.pinned ? "Unpin message" : "Pin message",
                                 action::PinMessage{channel, id, !m.pinned}));
  r.with_action(chat_action_spec("delete", "Delete message", action::DeleteMessage{channel, id}));
  if (m.attachment) r.with_child(attachment_resource(s, m));
  for (const auto& g : m.reactions) r.with_child(reaction_resource(s, m, g));
  return r;
}

Resource people_group() { return Resource{std::string(kPeopleAddress), "chat.people", "People", {}, {}}; }

MentionPeople mention_people(const ResourceSnapshot& s) { return std::make_shared<const std::vector<Person>>(s.people); }

// stable_sort keeps document order among items with equal order values.
template <typename T>
std::vector<const T*> by_order_in(const std::vector<T>& list, std::string_view workspace) {
  std::vector<const T*> out;
  for (const auto& item : list)
    if (item.workspace == workspace) out.push_back(&item);
  std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->order < b->order; });
  return out;
}

Resource finished(Resource r) {
  finish_resource(r);
  return r;
}

}  // namespace

// --- addresses and labels ---

std::string workspace_address(std::string_view id) { return joined(kWorkspacePrefix, id); }
std::string channel_address(std::string_view id) { return joined(kChannelPrefix, id); }
std::string category_address(std::string_view id) { return joined(kCategoryPrefix, id); }
std::string person_address(std::string_view id) { return joined(kPersonPrefix, id); }
std::string call_address(std::string_view channel) { return joined(kCallPrefix, channel); }
std::string message_address(std::string_view id) { return joined(kMessagePrefix, id); }
std::string attachment_address(std::string_view message) { return joined(kAttachmentPrefix, message); }
// Message "m1" with emoji "👍" gives "chat.reaction:m1:👍". Both parts may hold ":", which is why
// resolution compares whole lengths.
std::string reaction_address(std::string_view message, std::string_view emoji) {
  return joined(kReactionPrefix, message) + ":" + std::string(emoji);
}

std::string channel_sigil(ChannelKind kind) { return kind == ChannelKind::Voice ? "🔊" : "#"; }

std::string channel_label(const Channel& c) {
  std::string name = trim_text(c.name);
  return channel_sigil(c.kind) + " " + (name.empty() ? std::string("channel") : name);
}

std::string person_label(const std::vector<Person>& people, std::string_view id) {
  const Person* p = find_record(people, id);
  return p ? p->name : std::string(id);
}

// Counts characters, not bytes: each decode call moves i past one UTF-8 character, and the loop
// stops at count or the end. For example, count 2 on "héllo" returns "hé", which is 3 bytes.
std::string first_chars(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) kivo_ui::utf8::decode(text, i);
  return std::string(text.substr(0, i));
}

std::string trim_text(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  size_t b = text.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(kSpace);
  return std::string(text.substr(b, e - b + 1));
}

// --- action declarations ---

EncodedAction encode_chat_operation_as_encoded(const ChatOperation& operation) {
  return EncodedAction{std::string(kChatOperationName), nlohmann::json(to_json(operation)), OperationType::View};
}

// Every chat action mutates the document. Only the three delete kinds are marked destructive.
ActionSpec chat_action_spec(std::string id, std::string label, ChatAction action) {
  bool destructive = std::holds_alternative<action::DeleteMessage>(action) ||
                     std::holds_alternative<action::DeleteCategory>(action) ||
                     std::holds_alternative<action::DeleteChannel>(action);
  ActionSpec declared;
  declared.id = std::move(id);
  declared.label = std::move(label);
  declared.encode = [action = std::move(action)](const ActionArgs&) { return encode_chat_action_as_encoded(action); };
  declared.operation_type = OperationType::Document;
  declared.mutates_document = true;
  if (destructive) declared.destructive();
  return declared;
}

ActionSpec chat_operation_spec(std::string id, std::string label, ChatOperation operation) {
  ActionSpec declared;
  declared.id = std::move(id);
  declared.label = std::move(label);
  declared.encode = [operation = std::move(operation)](const ActionArgs&) { return encode_chat_operation_as_encoded(operation); };
  declared.operation_type = OperationType::View;
  return declared;
}

// The typed value travels as the parameter "value". When it is absent, the builder receives an
// empty string.
ActionSpec text_action_spec(std::string id, std::string label, std::string param_label, std::string param_example,
                            TextBuilder builder, OperationType type) {
  ActionSpec declared;
  declared.id = std::move(id);
  declared.label = std::move(label);
  declared.param = ActionParam{"value", std::move(param_label), std::move(param_example)};
  declared.encode = [builder = std::move(builder)](const ActionArgs& args) { return builder(args.text("value").value_or("")); };
  declared.operation_type = type;
  return declared;
}

// Goes through the whole tree, child by child. Only Document actions are touched, and any Document
// action with id "delete" is made destructive, whichever spec built it.
void finish_resource(Resource& resource) {
  for (auto& declared : resource.actions) {
    if (declared.operation_type != OperationType::Document) continue;
    declared.mutates_document = true;
    if (declared.id == "delete") declared.destructive();
  }
  for (auto& child : resource.children) finish_resource(child);
}

// --- the snapshot ---

ResourceSnapshot load_resource_snapshot(const kivo::doc::Document& doc, std::string local_user, bool with_messages) {
  ResourceSnapshot s;
  s.local_user = std::move(local_user);
  s.people = list_people(doc);
  s.workspaces = list_workspaces(doc);
  s.channels = list_channels(doc);
  s.categories = list_categories(doc);
  for (const auto& c : s.channels) {
    s.top_level[c.id] = static_cast<int64_t>(top_level_count(doc, c.id));
    if (c.kind == ChannelKind::Voice) s.voice[c.id] = call_participants(doc, c.id);
    if (with_messages) {
      auto messages = load_messages(doc, c.id);
      s.messages.insert(s.messages.end(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
    }
  }
  return s;
}

// These three kinds are found by scanning s.messages, which stays empty unless the snapshot was
// loaded with messages.
bool address_needs_messages(std::string_view address) {
  return starts_with(address, kMessagePrefix) || starts_with(address, kAttachmentPrefix) ||
         starts_with(address, kReactionPrefix);
}

// --- listing and resolution ---

std::vector<Resource> root_resources(const ResourceSnapshot& s) {
  std::vector<Resource> out;
  MentionPeople people = mention_people(s);
  size_t budget = kRootChildBudget;
  size_t visited = std::min(s.workspaces.size(), kRootWorkspaces);
  for (size_t i = 0; i < visited; ++i) {
    if (budget == 0) break;
    const Workspace& w = s.workspaces[i];
    Resource r = workspace_resource(w);
    for (const Channel* c : by_order_in(s.channels, w.id)) {
      if (budget == 0) break;
      r.with_child(channel_resource(s, *c, people));
      --budget;
    }
    for (const Category* c : by_order_in(s.categories, w.id)) {
      if (budget == 0) break;
      r.with_child(category_resource(*c));
      --budget;
    }
    out.push_back(finished(std::move(r)));
  }
  Resource group = people_group();
  for (size_t i = 0; i < s.people.size() && i < kRootPeople; ++i) group.with_child(person_resource(s.people[i]));
  out.push_back(finished(std::move(group)));
  return out;
}

std::optional<Resource> resolve_resource(const ResourceSnapshot& s, std::string_view address) {
  auto rest = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!starts_with(address, prefix)) return std::nullopt;
    return address.substr(prefix.size());
  };
  // The people group matches only its exact address. Any address with a known prefix but an
  // unknown id resolves to nothing.
  if (address == kPeopleAddress) return finished(people_group());
  if (auto id = rest(kWorkspacePrefix)) {
    const Workspace* w = find_record(s.workspaces, *id);
    if (!w) return std::nullopt;
    return finished(workspace_resource(*w));
  }
  if (auto id = rest(kChannelPrefix)) {
    const Channel* c = find_channel(s, *id);
    if (!c) return std::nullopt;
    return finished(channel_resource(s, *c, mention_people(s)));
  }
  if (auto id = rest(kCategoryPrefix)) {
    const Category* c = find_record(s.categories, *id);
    if (!c) return std::nullopt;
    return finished(category_resource(*c));
  }
  if (auto id = rest(kPersonPrefix)) {
    const Person* p = find_record(s.people, *id);
    if (!p) return std::nullopt;
    return finished(person_resource(*p));
  }
  if (auto id = rest(kCallPrefix)) {
    const Channel* c = find_channel(s, *id);
    // A text channel has no call, so its call address does not resolve.
    if (!c || c->kind != ChannelKind::Voice) return std::nullopt;
    return finished(call_resource(s, *c));
  }
  if (auto id = rest(kAttachmentPrefix)) {
    const Message* m = find_record(s.messages, *id);
    if (!m || !m->attachment) return std::nullopt;
    return finished(attachment_resource(s, *m));
  }
  if (auto key = rest(kReactionPrefix)) {
    // The text after the prefix is compared whole: message ids and emoji may both hold ":".
    for (const auto& m : s.messages)
      for (const auto& g : m.reactions)
        if (key->size() == m.id.size() + 1 + g.emoji.size() && starts_with(*key, m.id) && (*key)[m.id.size()] == ':' &&
            key->substr(m.id.size() + 1) == g.emoji)
          return finished(reaction_resource(s, m, g));
    return std::nullopt;
  }
  if (auto id = rest(kMessagePrefix)) {
    const Message* m = find_record(s.messages, *id);
    if (!m) return std::nullopt;
    return finished(message_resource(s, *m));
  }
  return std::nullopt;
}

}  // namespace chat
