/*
 * Registers the chat action with a typed action registry and encodes chat actions back into the
 * registry's form. The registry's factory decodes a JSON payload into a ChatAction and pairs it
 * with apply_to. apply_to picks how to write by the concrete type of the document it runs over: a
 * DocActionTarget supplies its own writer and message index, a toolkit DocumentTarget supplies its
 * document and open transaction, and any other document is rejected.
 */
#include "model/chat_action_registration.h"

#include "model/apply_chat_action.h"
#include "model/chat_action_json.h"
#include "model/doc_action_target.h"

namespace chat {

using kivo_actions::ActionDocument;
using kivo_actions::ActionError;
using kivo_actions::ActionResult;

namespace {

ActionResult<bool> apply_to(const ChatAction& action, ActionDocument& document) {
  const ActionError no_transaction{ActionError::Kind::Rejected, "chat.action needs an open transaction"};
  if (auto* target = dynamic_cast<DocActionTarget*>(&document)) {
    auto w = target->writer();
    // A null writer is treated as no open transaction and gets the same rejection as the toolkit
    // branch.
    if (!w) return no_transaction;
    return apply_chat_action(*w, action, &target->message_index());
  }
  // Any other document target of the toolkit (the automation door runs actions over it directly).
  if (auto* target = dynamic_cast<kivo_ui::doc::DocumentTarget*>(&document)) {
    if (!target->in_transaction()) return no_transaction;
    return apply_chat_action(DocWrite{target->document(), target->transaction()}, action);
  }
  return ActionError{ActionError::Kind::Rejected, "chat.action runs only over a workspace document"};
}

}  // namespace

void register_chat_action(kivo_actions::TypedActionRegistry& registry) {
  registry.register_typed(
      std::string(kChatActionName),
      [](const nlohmann::json& payload) -> ActionResult<std::unique_ptr<kivo_actions::TypedAction>> {
        auto decoded = decode_chat_action_json(payload);
        // Decoding failures become BadPayload with the decoder's message, so they stay distinct
        // from the Rejected errors that apply_to returns.
        if (!decoded.ok()) return ActionError{ActionError::Kind::BadPayload, decoded.error().message};
        return std::unique_ptr<kivo_actions::TypedAction>(
            std::make_unique<kivo_actions::TypedActionOf<ChatAction>>(std::move(decoded).value(), apply_to));
      });
}

// The text from encode_chat_action is parsed back into JSON so the encoded action carries a
// structured payload, tagged as a document operation.
kivo_actions::EncodedAction encode_chat_action_as_encoded(const ChatAction& action) {
  return kivo_actions::EncodedAction{std::string(kChatActionName), nlohmann::json::parse(encode_chat_action(action)),
                                     kivo_actions::OperationType::Document};
}

}  // namespace chat
