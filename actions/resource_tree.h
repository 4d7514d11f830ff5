// The resource tree: workspaces, channels, categories, people, calls, messages, attachments and
// reactions as addressable resources with their actions, built on demand from a snapshot of the
// workspace document. Invoking an action encodes a "chat.action" or a "chat.operation".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/chat_operation.h"
#include "model/chat_action.h"
#include "model/chat_records.h"
#include "runtime/actions/resource.h"
#include "runtime/doc/document.h"

namespace chat {

// What the builders read; taken fresh for every request and owned by it.
struct ResourceSnapshot {
  std::string local_user;                // author of posts, reactor of reactions
  std::vector<Person> people;            // the document's users, by id (labels and mentions)
  std::vector<Workspace> workspaces;     // in workspace order
  std::vector<Channel> channels;         // by order
  std::vector<Category> categories;      // by order
  std::vector<Message> messages;         // every channel's, channel after channel; may be left empty
  std::map<std::string, int64_t> top_level;                           // top-level messages by channel id
  std::map<std::string, std::vector<CallParticipant>> voice;          // call participants by channel id
  std::string current_workspace, current_workspace_name, current_channel;
};

// Reads the lists from the document; messages only when `with_messages` (they cost the most).
ResourceSnapshot load_resource_snapshot(const kivo::doc::Document& doc, std::string local_user, bool with_messages);
// Whether resolving `address` needs the snapshot's messages (messages, attachments, reactions).
bool address_needs_messages(std::string_view address);

// Listing and resolution, both passed through finish_resource before they are answered.
inline constexpr size_t kRootWorkspaces = 8;     // workspaces visited by the root listing
inline constexpr size_t kRootChildBudget = 72;   // channel and category nodes in the whole listing
inline constexpr size_t kRootPeople = 23;        // people under the root listing's people group
std::vector<kivo_actions::Resource> root_resources(const ResourceSnapshot& snapshot);
std::optional<kivo_actions::Resource> resolve_resource(const ResourceSnapshot& snapshot, std::string_view address);

// Marks every document-type action of the resource and its descendants as document-changing, and
// the ones named "delete" destructive.
void finish_resource(kivo_actions::Resource& resource);

// Addresses, one formatter per kind.
std::string workspace_address(std::string_view id);
std::string channel_address(std::string_view id);
std::string category_address(std::string_view id);
std::string person_address(std::string_view id);
std::string call_address(std::string_view channel);
std::string message_address(std::string_view id);
std::string attachment_address(std::string_view message);
std::string reaction_address(std::string_view message, std::string_view emoji);
inline constexpr std::string_view kPeopleAddress = "chat.people";

// The three kinds of action declaration every resource action is made of.
kivo_actions::ActionSpec chat_action_spec(std::string id, std::string label, ChatAction action);
kivo_actions::ActionSpec chat_operation_spec(std::string id, std::string label, ChatOperation operation);
using TextBuilder = std::function<kivo_actions::EncodedAction(const std::string& text)>;
kivo_actions::ActionSpec text_action_spec(std::string id, std::string label, std::string param_label,
                                          std::string param_example, TextBuilder builder,
                                          kivo_actions::OperationType type = kivo_actions::OperationType::Document);
kivo_actions::EncodedAction encode_chat_operation_as_encoded(const ChatOperation& operation);  // type View

// Labels shared with search.
std::string channel_sigil(ChannelKind kind);                       // "#" or "🔊"
std::string channel_label(const Channel& channel);                 // "# general"
std::string person_label(const std::vector<Person>& people, std::string_view id);  // the name, else the id
std::string first_chars(std::string_view text, size_t count);      // the first `count` scalar values
std::string trim_text(std::string_view text);                      // without surrounding white space

// The record with this id in a list of records, or nullptr.
template <typename T>
const T* find_record(const std::vector<T>& list, std::string_view id) {
  for (const auto& item : list)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace chat
