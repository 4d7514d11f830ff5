// Dispatch of chat actions with their action context, and the handler of "chat.operation".
#include <algorithm>

#include "actions/describe_chat_action.h"
#include "runtime/ui/bound_dispatch.h"
#include "tests/app/app_fixture.h"

namespace chat::testing {
namespace {

using kivo_actions::OperationType;

// --- the action context of every chat action ---

TEST(DescribeChatAction, LabelsKindsAndAddresses) {
  // One row per action variant. `verb` is fixed per action type, while `label` can change with a
  // flag: pin/unpin, collapse/expand, up/down, archive/unarchive and start/stop presenting.
  struct Case {
    ChatAction action;
    const char* verb;
    const char* label;
    const char* kind;
    const char* id;
  } cases[] = {
      {action::SendMessage{"c_a", "m_new", "u_me"}, "Send message", "Send message", "chat.message", "m_new"},
      {action::EditMessage{"c_a", "m_1", "t"}, "Edit message", "Edit message", "chat.message", "m_1"},
      {action::DeleteMessage{"c_a", "m_1"}, "Delete message", "Delete message", "chat.message", "m_1"},
      {action::AddReaction{"c_a", "m_1", "👍", "u_me"}, "Add reaction", "Add reaction", "chat.message", "m_1"},
      {action::RemoveReaction{"c_a", "m_1", "👍", "u_me"}, "Remove reaction", "Remove reaction", "chat.message", "m_1"},
      {action::PinMessage{"c_a", "m_1", true}, "Pin message", "Pin message", "chat.message", "m_1"},
      {action::PinMessage{"c_a", "m_1", false}, "Pin message", "Unpin message", "chat.message", "m_1"},
      {action::CreateChannel{"ws", "cat", "c_new", "n"}, "Create channel", "Create channel", "chat.channel", "c_new"},
      {action::CreateCategory{"ws", "cat_new", "n"}, "Create category", "Create category", "chat.category", "cat_new"},
      {action::RenameCategory{"cat_1", "n"}, "Rename category", "Rename category", "chat.category", "cat_1"},
      {action::DeleteCategory{"cat_1"}, "Delete category", "Delete category", "chat.category", "cat_1"},
      {action::SetCategoryCollapsed{"cat_1", true}, "Set category collapsed", "Collapse category", "chat.category", "cat_1"},
      {action::SetCategoryCollapsed{"cat_1", false}, "Set category collapsed", "Expand category", "chat.category", "cat_1"},
      {action::ReorderChannel{"c_a", true}, "Reorder channel", "Move channel up", "chat.channel", "c_a"},
      {action::ReorderChannel{"c_a", false}, "Reorder channel", "Move channel down", "chat.channel", "c_a"},
      {action::RenameChannel{"c_a", "n"}, "Rename channel", "Rename channel", "chat.channel", "c_a"},
      {action::DeleteChannel{"c_a"}, "Delete channel", "Delete channel", "chat.channel", "c_a"},
      {action::ArchiveChannel{"c_a", true}, "Archive channel", "Archive channel", "chat.channel", "c_a"},
      {action::ArchiveChannel{"c_a", false}, "Archive channel", "Unarchive channel", "chat.channel", "c_a"},
      {action::MarkRead{"c_a", "u_me", 3}, "Mark read", "Mark channel read", "chat.channel", "c_a"},
      {action::SetAgentWork{"c_a", "m_1"}, "Set agent work", "Update agent work", "chat.message", "m_1"},
      {action::JoinCall{"c_v", "u_me"}, "Join call", "Join call", "chat.call", "c_v"},
      {action::LeaveCall{"c_v", "u_me"}, "Leave call", "Leave call", "chat.call", "c_v"},
      {action::SetCallState{"c_v", "u_me"}, "Set call state", "Update call state", "chat.call", "c_v"},
      {action::SetScreenShare{"c_v", "u_me", true}, "Set screen share", "Start presenting", "chat.call", "c_v"},
      {action::SetScreenShare{"c_v", "u_me", false}, "Set screen share", "Stop presenting", "chat.call", "c_v"},
      {action::SetCallTicket{"c_v", "u_me", "t"}, "Set call ticket", "Update call connection", "chat.call", "c_v"},
  };
  // For every action, the app id and name are constant, and the address is `kind:id`, e.g.
  // "chat.message:m_1".
  for (const auto& c : cases) {
    auto ctx = describe_chat_action(c.action);
    EXPECT_EQ(ctx.app_id, kAppId) << c.label;
    EXPECT_EQ(ctx.app_name, "Chat") << c.label;
    EXPECT_EQ(ctx.verb, c.verb) << c.label;
    EXPECT_EQ(ctx.label, c.label);
    EXPECT_EQ(ctx.resource_kind, c.kind) << c.label;
    EXPECT_EQ(ctx.resource_address, std::string(c.kind) + ":" + c.id) << c.label;
    // Message resources are labelled with the generic "Message", while every other kind is
    // labelled by its id.
    EXPECT_EQ(ctx.resource_label, std::string(c.kind) == "chat.message" ? std::string("Message") : c.id) << c.label;
  }
}

// --- every change goes out through the action host ---

struct HostFixture : AppFixture {
  // The host records each dispatched action, and `take_reported` hands the records over and clears
  // them.
  kivo_ui::bound_dispatch::ActionHost host;
  // Installs the host before the first frame and then discards what that frame reported, so each
  // test sees only the actions it caused.
  HostFixture() {
    frame.context().actions = &host;
    run_frame();
    host.take_reported();
  }
  // Drains the host and checks that each report is a changed "chat.action" document operation that
  // moved the heads and carries a context. It returns "label address" strings in dispatch order.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& r : host.take_reported()) {
      EXPECT_EQ(r.action.name, "chat.action");
      EXPECT_EQ(r.action.operation_type, OperationType::Document);
      EXPECT_TRUE(r.context);
      EXPECT_TRUE(r.changed);
      EXPECT_NE(r.heads_before, r.heads_after);
      // The string is only built when a context exists, so a missing context fails the check above
      // instead of dereferencing null.
      if (r.context) out.push_back(r.context->label + " " + r.context->resource_address);
    }
    return out;
  }
};

TEST(Dispatch, UserChangesGoOutAsChatActionsWithTheirContext) {
  HostFixture f;
  // `m_owen` already carries the local user's 👍 in the demo content, which is why activating the
  // reaction removes it rather than adding one.
  f.app.activate(control::Reaction{"m_owen", "👍"});
  f.app.activate(control::CategoryToggle{"cat_acme_main"});
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"Remove reaction chat.message:m_owen",
                                                  "Collapse category chat.category:cat_acme_main"}));
  f.type("hi");
  f.key(kivo_ui::Key::Enter);
  auto sent = f.labels();
  // Typing only edits the draft, which reports nothing; Enter reports the send and then the read
  // mark.
  ASSERT_EQ(sent.size(), 2u);  // the draft is no chat action
  // The sent message is the last in the model, and its id is only known after sending.
  EXPECT_EQ(sent[0], "Send message chat.message:" + f.st().model.messages.back().id);
  EXPECT_EQ(sent[1], "Mark channel read chat.channel:c_crit");  // the list follows its own message
  // Switching channels reports only a read mark for the newly opened channel.
  f.app.activate(control::Channel{"c_general"});
  EXPECT_EQ(f.labels(), std::vector<std::string>{"Mark channel read chat.channel:c_general"});
}

// --- "chat.operation" ---

struct OperationFixture : AppFixture {
  // Calls the operation handler directly with a parsed JSON payload. The defaults are a View
  // operation named "chat.operation", which is the combination the handler accepts for navigation.
  OperationAnswer run(const nlohmann::json& payload, OperationType type = OperationType::View,
                      std::string_view name = "chat.operation") {
    return app.perform_chat_operation(frame.context(), type, name, payload);
  }
  // Returns the error text of an answer, or "<no error>" when the answer is not a string, so a
  // success compares unequal to any expected message.
  static std::string error_of(const OperationAnswer& a) {
    auto* text = std::get_if<std::string>(&a);
    return text ? *text : std::string("<no error>");
  }
};

// Each payload is a single-key object naming the operation, with its arguments under that key.
TEST(ChatOperation, FailuresAnswerTheirTextAndChangeNothing) {
  struct Case {
    nlohmann::json payload;
    OperationType type;
    const char* error;
  } cases[] = {
      {{{"ImportAttachment", {{"channel", "c_crit"}, {"path", ""}}}}, OperationType::View,
       "attachment import requires an Effect operation"},
      {{{"ImportAttachment", {{"channel", "c_crit"}, {"path", ""}}}}, OperationType::Effect, "attachment path is empty"},
      {{{"ImportAttachment", {{"channel", "c_gone"}, {"path", "/tmp/x"}}}}, OperationType::Effect,
       "conversation no longer exists"},
      {{{"OpenChannel", {{"workspace", "ws_kivo"}, {"channel", "c_kernel"}}}}, OperationType::Effect,
       "Chat navigation requires a View operation"},
      {{{"OpenWorkspace", {{"workspace", "ws_gone"}}}}, OperationType::View, "workspace no longer exists"},
      {{{"OpenChannel", {{"workspace", "ws_kivo"}, {"channel", "c_crit"}}}}, OperationType::View,
       "conversation no longer exists"},
      {{{"OpenCategory", {{"workspace", "ws_kivo"}, {"category", "cat_acme_main"}}}}, OperationType::View,
       "category no longer exists"},
      {{{"RevealMessage", {{"workspace", "ws_acme"}, {"channel", "c_gone"}, {"message", "m_owen"}}}},
       OperationType::View, "conversation no longer exists"},
      {{{"RevealMessage", {{"workspace", "ws_acme"}, {"channel", "c_general"}, {"message", "m_owen"}}}},
       OperationType::View, "message no longer exists"},
      {{{"OpenPerson", {{"user", "u_nobody"}}}}, OperationType::View, "person no longer exists"},
  };
  // A fresh fixture per case, with the inbox, person and scroll offset seeded to non-default
  // values, so any partial change made before failing would show.
  for (const auto& c : cases) {
    OperationFixture f;
    f.st().view.inbox = true;
    f.st().view.selected_person = "u_kira";
    f.st().view.scroll = {40, 500, false};
    EXPECT_EQ(OperationFixture::error_of(f.run(c.payload, c.type)), c.error) << c.payload.dump();
    EXPECT_TRUE(f.st().view.inbox) << c.payload.dump();
    EXPECT_EQ(f.st().view.current_channel, "c_crit");
    EXPECT_EQ(f.st().view.open_thread, "m_concept");
    EXPECT_EQ(f.st().view.selected_person, "u_kira");
    EXPECT_EQ(f.st().view.scroll.offset, 40);
  }
}

TEST(ChatOperation, OtherNamesTheDocumentTypeAndBadPayloads) {
  OperationFixture f;
  nlohmann::json open = {{"OpenChannel", {{"workspace", "ws_kivo"}, {"channel", "c_kernel"}}}};
  // Any other operation name, and a Document operation even with the right name, are passed on
  // unhandled rather than refused, and they leave the view unchanged.
  EXPECT_TRUE(std::holds_alternative<OperationNotHandled>(f.run(open, OperationType::View, "chat.action")));
  EXPECT_TRUE(std::holds_alternative<OperationNotHandled>(f.run(open, OperationType::Document)));
  EXPECT_EQ(f.st().view.current_channel, "c_crit");
  // An unknown operation and an argument of the wrong JSON type are both answered with error text.
  EXPECT_FALSE(OperationFixture::error_of(f.run({{"Teleport", {}}})).empty());
  EXPECT_FALSE(OperationFixture::error_of(f.run({{"OpenChannel", {{"workspace", 3}}}})).empty());

  // Through the widget operation: text payloads, errors as values.
  EXPECT_TRUE(f.app.perform_typed_action(f.frame.context(), "chat.operation", open.dump()).ok());
  EXPECT_EQ(f.st().view.current_channel, "c_kernel");
  // Text that is not valid JSON and an unaccepted action name both fail here; "chat.operation" is
  // the only name advertised.
  EXPECT_FALSE(f.app.perform_typed_action(f.frame.context(), "chat.operation", "{not json").ok());
  EXPECT_FALSE(f.app.perform_typed_action(f.frame.context(), "chat.other", open.dump()).ok());
  EXPECT_EQ(f.app.accepted_typed_actions(), std::vector<std::string>{"chat.operation"});
}

// Each navigation must land on the expected workspace and channel and leave no thread, selection,
// pending reveal, selected person or scroll state behind.
TEST(ChatOperation, NavigationResetsTheConversationView) {
  struct Case {
    nlohmann::json payload;
    std::string workspace, channel;
  } cases[] = {
      {{{"OpenWorkspace", {{"workspace", "ws_kivo"}}}}, "ws_kivo", "c_kernel"},
      {{{"OpenChannel", {{"workspace", "ws_kivo"}, {"channel", "c_fssync"}}}}, "ws_kivo", "c_fssync"},
      {{{"OpenCategory", {{"workspace", "ws_acme"}, {"category", "cat_acme_main"}}}}, "ws_acme", "c_general"},
  };
  // The view is seeded with a selection, a pending reveal and a scrolled, non-bottom position, so
  // the reset of each field is observable.
  for (const auto& c : cases) {
    OperationFixture f;
    ViewState& v = f.st().view;
    v.inbox = true;
    v.selected_message = "m_owen";
    v.reveal_requested = true;
    v.selected_person = "u_kira";
    v.scroll = {40, 500, false};
    // `v` refers into the fixture's state, so the checks below read the view after the operation.
    EXPECT_TRUE(std::holds_alternative<OperationHandled>(f.run(c.payload))) << c.payload.dump();
    EXPECT_FALSE(v.inbox);
    EXPECT_EQ(v.shown_workspace, c.workspace) << c.payload.dump();
    EXPECT_EQ(v.current_channel, c.channel) << c.payload.dump();
    EXPECT_FALSE(v.open_thread);
    EXPECT_FALSE(v.selected_message);
    EXPECT_FALSE(v.reveal_requested);
    EXPECT_FALSE(v.selected_person);
    EXPECT_TRUE(v.scroll.at_bottom);
    // The offset and content height both return to 0 with `at_bottom` set, so the new channel is
    // laid out from the bottom.
    EXPECT_EQ(v.scroll.offset, 0);
    EXPECT_EQ(v.scroll.content_height, 0);
  }
}

TEST(ChatOperation, OpenCategoryTakesItsLowestTextChannelArchivedOrNot) {
  OperationFixture f;
  // Archiving the category's lowest text channel must not make the category skip it.
  ASSERT_TRUE(f.app.dispatch_chat_action(action::ArchiveChannel{"c_general", true}));
  f.run({{"OpenCategory", {{"workspace", "ws_acme"}, {"category", "cat_acme_main"}}}});
  EXPECT_EQ(f.st().view.current_channel, "c_general");

  // A category of voice channels only: the workspace is shown; the conversation is then the
  // workspace's first listed text channel.
  f.run({{"OpenChannel", {{"workspace", "ws_kivo"}, {"channel", "c_releases"}}}});
  EXPECT_TRUE(std::holds_alternative<OperationHandled>(
      f.run({{"OpenCategory", {{"workspace", "ws_kivo"}, {"category", "cat_kivo_voice"}}}})));
  EXPECT_EQ(f.st().view.shown_workspace, "ws_kivo");
  // A voice-only category has no text channel of its own, so the workspace's first listed text
  // channel is opened.
  EXPECT_EQ(f.st().view.current_channel, "c_kernel");
}

TEST(ChatOperation, RevealMessageShowsItInItsThreadOrNone) {
  OperationFixture f;
  // The flap starts closed, so reopening it is attributable to the reveal.
  f.st().view.right_flap.override_state = FlapOverride::Closed;
  f.st().view.selected_person = "u_kira";
  // Finds any reply to `m_concept` in the demo content rather than hard-coding its id.
  auto reply = std::find_if(f.st().model.all_messages.begin(), f.st().model.all_messages.end(),
                            [](const Message& m) { return m.parent == "m_concept"; });
  ASSERT_NE(reply, f.st().model.all_messages.end());
  std::string reply_id = reply->id;
  // A reveal with a parent opens that parent's thread, selects the reply, requests a reveal and
  // opens the right flap. It also clears the selected person.
  EXPECT_TRUE(std::holds_alternative<OperationHandled>(
      f.run({{"RevealMessage",
              {{"workspace", "ws_acme"}, {"channel", "c_crit"}, {"message", reply_id}, {"parent", "m_concept"}}}})));
  ViewState& v = f.st().view;
  EXPECT_EQ(v.open_thread, "m_concept");
  EXPECT_EQ(v.selected_message, reply_id);
  EXPECT_TRUE(v.reveal_requested);
  // `at_bottom` is cleared and the content height zeroed, so the pending reveal can scroll to the
  // message.
  EXPECT_FALSE(v.scroll.at_bottom);
  EXPECT_EQ(v.scroll.content_height, 0);
  EXPECT_FALSE(v.selected_person);
  EXPECT_EQ(v.right_flap.override_state, FlapOverride::Open);

  v.right_flap.override_state = FlapOverride::Closed;
  auto general = std::find_if(f.st().model.all_messages.begin(), f.st().model.all_messages.end(),
                              [](const Message& m) { return m.channel == "c_general"; });
  ASSERT_NE(general, f.st().model.all_messages.end());
  // A JSON null parent means a top-level message: no thread is opened, and the flap keeps its
  // closed override.
  EXPECT_TRUE(std::holds_alternative<OperationHandled>(f.run(
      {{"RevealMessage",
        {{"workspace", "ws_acme"}, {"channel", "c_general"}, {"message", general->id}, {"parent", nullptr}}}})));
  EXPECT_EQ(v.current_channel, "c_general");
  EXPECT_FALSE(v.open_thread);
  EXPECT_EQ(v.right_flap.override_state, FlapOverride::Closed);
}

TEST(ChatOperation, OpenPersonMovesToWhereThePersonTookPart) {
  OperationFixture f;
  // `c_ideas` holds only the local person, so opening someone else has to move elsewhere.
  f.app.activate(control::Channel{"c_ideas"});  // nobody but the local person here
  f.run_frame();
  f.st().view.right_flap.override_state = FlapOverride::Closed;
  EXPECT_TRUE(std::holds_alternative<OperationHandled>(f.run({{"OpenPerson", {{"user", "u_hugo"}}}})));
  ViewState& v = f.st().view;
  EXPECT_EQ(v.shown_workspace, "ws_acme");
  // The channel chosen is one where the person wrote or reacted; for Hugo that is only `c_crit`.
  EXPECT_EQ(v.current_channel, "c_crit");  // Hugo wrote and reacted only there
  EXPECT_EQ(v.selected_person, "u_hugo");
  EXPECT_FALSE(v.open_thread);
  EXPECT_EQ(v.right_flap.override_state, FlapOverride::Open);

  // Somebody already listed: nothing moves.
  f.run({{"OpenPerson", {{"user", "u_lena"}}}});
  EXPECT_EQ(v.current_channel, "c_crit");
  EXPECT_EQ(v.selected_person, "u_lena");
}

}  // namespace
}  // namespace chat::testing
