// The resource tree: root listing bounds, resolution of every kind, labels, actions by state, the
// finishing pass and what invoking an action encodes.
#include <gtest/gtest.h>

#include "actions/resource_tree.h"
#include "model/chat_action_json.h"
#include "model/seeds.h"
#include "tests/model/doc_fixture.h"

namespace chat {
namespace {

using kivo_actions::ActionArgs;
using kivo_actions::OperationType;
using kivo_actions::Resource;

// Builds a workspace from the only fields the tests vary (id, name, order); the other fields are
// fixed values.
Workspace ws(std::string id, std::string name = "Team", uint32_t order = 0) { return Workspace{id, name, "T", 0, order}; }
// Sets only id, workspace, name and order, leaving the kind at its default, which voice_channel
// overrides.
Channel text_channel(std::string id, std::string workspace, uint32_t order = 0, std::string name = "general") {
  Channel c;
  c.id = id;
  c.workspace = workspace;
  c.name = name;
  c.order = order;
  return c;
}
// Voice channels are built at order 0, so in sorted listings they tie with other order-0 channels.
Channel voice_channel(std::string id, std::string workspace, std::string name = "Lounge") {
  Channel c = text_channel(id, workspace, 0, name);
  c.kind = ChannelKind::Voice;
  return c;
}
// Every test person is online; only id and display name change between them.
Person person(std::string id, std::string name) { return Person{id, name, "P", 0, Presence::Online, false}; }
Message message(std::string id, std::string channel, std::string author, std::string text) {
  Message m;
  m.id = id;
  m.channel = channel;
  m.author = author;
  m.text = text;
  return m;
}

// Ids come out in declaration order, so comparing these vectors checks the order of actions as
// well as the set.
std::vector<std::string> action_ids(const Resource& r) {
  std::vector<std::string> ids;
  for (const auto& a : r.actions) ids.push_back(a.id);
  return ids;
}

// Runs an action the way the toolkit does and decodes the chat action it encodes.
ChatAction encoded_chat_action(const Resource& r, std::string_view id, std::string value = {}) {
  // The action has to be declared on the resource; invoke receives the text under the argument
  // name value, empty unless the caller passes one.
  const auto* declared = r.find_action(id);
  EXPECT_NE(declared, nullptr) << id;
  auto encoded = kivo_actions::resource::invoke(*declared, ActionArgs::with_text("value", value));
  // Every chat action, whatever its variant, must travel under the name chat.action with the
  // Document operation type.
  EXPECT_EQ(encoded.name, "chat.action");
  EXPECT_EQ(encoded.operation_type, OperationType::Document);
  // The payload is JSON that has to decode back into a ChatAction; on failure the dump shows what
  // was encoded.
  auto decoded = decode_chat_action_json(encoded.payload);
  EXPECT_TRUE(decoded.ok()) << encoded.payload.dump();
  return decoded.value();
}

// One workspace Acme with a text channel, a voice channel and one category; the local user is
// u_me. The top_level entry gives c_general the number 3, which mark-read later carries in
// MarkRead.
ResourceSnapshot basic() {
  ResourceSnapshot s;
  s.local_user = "u_me";
  s.people = {person("u_ana", "Ana"), person("u_me", "You")};
  s.workspaces = {ws("ws_a", "Acme")};
  s.channels = {text_channel("c_general", "ws_a", 1), voice_channel("c_voice", "ws_a")};
  s.categories = {Category{"cat_a", "ws_a", "Text", 0, false}};
  s.top_level = {{"c_general", 3}};
  return s;
}

// With nine workspaces and thirty people the root keeps eight workspaces, taken by their order so
// ws_0 to ws_7 make it and ws_8 does not, followed by one people group listing twenty-three of the
// thirty people and declaring no actions.
TEST(RootListing, BoundsWorkspacesBudgetAndPeople) {
  ResourceSnapshot s;
  for (int i = 0; i < 9; ++i) s.workspaces.push_back(ws("ws_" + std::to_string(i), "W", uint32_t(i)));
  for (int i = 0; i < 30; ++i) s.people.push_back(person("u_" + std::to_string(100 + i), "P"));
  auto roots = root_resources(s);
  // Eight workspaces plus the people group; the ninth workspace is dropped, not folded into the
  // group.
  ASSERT_EQ(roots.size(), 9u);  // 8 workspaces and the people group
  EXPECT_EQ(roots[7].address, "chat.workspace:ws_7");
  EXPECT_EQ(roots.back().address, "chat.people");
  EXPECT_EQ(roots.back().label, "People");
  // Twenty-three of the thirty people are listed as children of the group.
  EXPECT_EQ(roots.back().children.size(), 23u);
  EXPECT_TRUE(roots.back().actions.empty());

  // A first workspace with 80 channels takes the whole budget; nothing after it is listed.
  ResourceSnapshot big;
  // Two workspaces, with eighty channels and a category in the first and one channel in the
  // second.
  big.workspaces = {ws("ws_a", "A", 0), ws("ws_b", "B", 1)};
  // Orders run from 80 down to 1, so c_79 (order 80 - 79 = 1) should sort first.
  for (int i = 0; i < 80; ++i) big.channels.push_back(text_channel("c_" + std::to_string(i), "ws_a", uint32_t(80 - i)));
  big.categories = {Category{"cat_a", "ws_a", "Cat", 0, false}};
  big.channels.push_back(text_channel("c_b", "ws_b"));
  roots = root_resources(big);
  // Only ws_a and the people group remain; ws_b is not listed once the budget is spent.
  ASSERT_EQ(roots.size(), 2u);
  // Seventy-two children is the whole budget: eighty channels are cut down to seventy-two and the
  // category never gets a slot.
  EXPECT_EQ(roots[0].children.size(), 72u);
  EXPECT_EQ(roots[0].children.front().address, "chat.channel:c_79");  // ascending order
  // The budget goes to channels before categories, so no category child survives.
  for (const auto& child : roots[0].children) EXPECT_EQ(child.kind, "chat.channel");
  EXPECT_EQ(roots[1].address, "chat.people");
}

// Within a workspace, channels come first in ascending order, archived ones included, and
// categories follow.
TEST(RootListing, ChannelsThenCategoriesOfEachWorkspaceInOrder) {
  ResourceSnapshot s = basic();
  // A workspace name made only of spaces counts as blank and is labelled Workspace.
  s.workspaces.push_back(ws("ws_b", "  ", 1));
  s.channels.push_back(text_channel("c_b", "ws_b"));
  s.channels.push_back(text_channel("c_old", "ws_a", 0));
  s.channels.back().archived = true;
  auto roots = root_resources(s);
  ASSERT_EQ(roots.size(), 3u);
  std::vector<std::string> children;
  for (const auto& c : roots[0].children) children.push_back(c.address);
  // c_voice and c_old both have order 0 and keep their snapshot order, voice first; c_general
  // (order 1) follows; the category comes last.
  EXPECT_EQ(children, (std::vector<std::string>{"chat.channel:c_voice", "chat.channel:c_old", "chat.channel:c_general",
                                                "chat.category:cat_a"}));
  EXPECT_EQ(roots[1].label, "Workspace");  // blank name
  EXPECT_EQ(roots[1].children.size(), 1u);
}

// One snapshot is resolved at every address kind, and each result is checked for address, kind,
// label, declared actions and child count.
TEST(Resolve, EveryKindAndItsActions) {
  ResourceSnapshot s = basic();
  Message m = message("m_1", "c_general", "u_ana", "hello");
  m.attachment = attachment::File{"report.pdf", std::string(64, 'a'), 10};
  m.reactions = {ReactionGroup{"👍", {"u_ana"}}, ReactionGroup{"🎉", {"u_me", "u_ana"}}};
  s.messages = {m};
  struct Case {
    std::string address, kind, label;
    std::vector<std::string> actions;
    size_t children;
  };
  // The voice channel has one child and the text channel none; the message has three, its
  // attachment plus one per reaction group. A reaction offers add or remove depending on whether
  // u_me is among its users.
  const Case cases[] = {
      {"chat.people", "chat.people", "People", {}, 0},
      {"chat.workspace:ws_a", "chat.workspace", "Acme", {"open", "new-channel", "new-category"}, 0},
      {"chat.channel:c_general", "chat.channel", "# general",
       {"open", "post", "attach", "rename", "archive", "mark-read", "delete"}, 0},
      {"chat.channel:c_voice", "chat.channel", "🔊 Lounge",
       {"open", "post", "attach", "rename", "archive", "mark-read", "delete"}, 1},
      {"chat.category:cat_a", "chat.category", "Text", {"open", "rename", "collapse", "delete"}, 0},
      {"chat.person:u_ana", "chat.person", "Ana", {"open"}, 0},
      {"chat.call:c_voice", "chat.call", "Call: 🔊 Lounge", {"open", "join"}, 0},
      {"chat.message:m_1", "chat.message", "Ana: hello", {"open", "edit", "react", "pin", "delete"}, 3},
      {"chat.attachment:m_1", "chat.attachment", "report.pdf", {"open-message"}, 0},
      {"chat.reaction:m_1:👍", "chat.reaction", "👍 · 1", {"open-message", "add"}, 0},
      {"chat.reaction:m_1:🎉", "chat.reaction", "🎉 · 2", {"open-message", "remove"}, 0},
  };
  // The resolved address must echo the query exactly, so lookups do not rewrite addresses.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto r = resolve_resource(s, c.address);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->address, c.address);
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->label, c.label);
    EXPECT_EQ(action_ids(*r), c.actions);
    EXPECT_EQ(r->children.size(), c.children);
  }
  // Misses: unknown prefixes, unknown ids, a call of a text channel, a message without attachment.
  s.messages.push_back(message("m_2", "c_general", "u_me", "x"));
  // chat.call:c_general fails because c_general is a text channel. chat.channel: has an empty id
  // and chat.reaction:m_1 has no key. chat.peoples shows the people address must match whole, and
  // chat.attachment:m_2 fails because m_2 has no attachment.
  for (const char* miss : {"chat.workspace:ws_x", "chat.channel:", "chat.category:nope", "chat.person:u_x",
                           "chat.call:c_general", "chat.attachment:m_2", "chat.reaction:m_1:😀", "chat.reaction:m_1",
                           "chat.message:m_x", "chat.thing:1", "", "chat.peoples"})
    EXPECT_FALSE(resolve_resource(s, miss)) << miss;
}

// The reaction key :+1: holds colons itself, so everything after the message id and its colon has
// to be taken as the key rather than split further.
TEST(Resolve, ReactionKeyIsComparedWhole) {
  ResourceSnapshot s = basic();
  Message a = message("m_1", "c_general", "u_ana", "a");
  a.reactions = {ReactionGroup{":+1:", {"u_ana"}}};
  s.messages = {a};
  auto r = resolve_resource(s, "chat.reaction:m_1::+1:");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, ":+1: · 1");
  // u_me is not among the users of this group, so the action is add, and it encodes the channel,
  // message, whole key and local user.
  auto add = std::get<action::AddReaction>(encoded_chat_action(*r, "add"));
  EXPECT_EQ(add, (action::AddReaction{"c_general", "m_1", ":+1:", "u_me"}));
}

// Resolving the group by address gives no children, while the root listing fills in both people of
// the basic snapshot.
TEST(Resolve, PeopleGroupResolvesWithoutChildrenButListsThemAtTheRoot) {
  ResourceSnapshot s = basic();
  EXPECT_TRUE(resolve_resource(s, "chat.people")->children.empty());
  EXPECT_EQ(root_resources(s).back().children.size(), 2u);
}

// The call actions follow whether the local user is in the call and the state of their flags. The
// fourth case leaves them muted, deafened and audio-only, so every toggle shows its reverse.
TEST(CallResource, ActionsFollowTheLocalVoiceState) {
  struct Case {
    std::optional<CallParticipant> me;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {std::nullopt, {"open", "join"}},
      {CallParticipant{"u_me", "", false, false, false, false, false}, {"open", "leave", "mute", "deafen", "audio-only"}},
      {CallParticipant{"u_me", "", true, true, false, false, false}, {"open", "leave", "unmute", "deafen", "audio-only"}},
      {CallParticipant{"u_me", "", false, true, true, true, false}, {"open", "leave", "unmute", "undeafen", "enable-camera"}},
  };
  for (const auto& c : cases) {
    ResourceSnapshot s = basic();
    // Ana is always in the call, so it resolves even when the local user has not joined.
    s.voice["c_voice"] = {CallParticipant{"u_ana"}};
    if (c.me) s.voice["c_voice"].push_back(*c.me);
    auto r = resolve_resource(s, "chat.call:c_voice");
    ASSERT_TRUE(r);
    EXPECT_EQ(action_ids(*r), c.actions);
    // Without a local participant the only state action is join, which carries the channel and the
    // local user; the toggle checks below do not apply.
    if (!c.me) {
      EXPECT_EQ(std::get<action::JoinCall>(encoded_chat_action(*r, "join")), (action::JoinCall{"c_voice", "u_me"}));
      continue;
    }
    // Each toggle flips its own flag and keeps the others.
    auto muted = std::get<action::SetCallState>(encoded_chat_action(*r, c.actions[2]));
    // Positions 2, 3 and 4 hold the mute, deafen and camera toggles whatever their labels, as the
    // case lists show. The talking flag passes through every toggle unchanged.
    EXPECT_EQ(muted, (action::SetCallState{"c_voice", "u_me", c.me->talking, !c.me->muted, c.me->deafened, c.me->audio_only}));
    auto deaf = std::get<action::SetCallState>(encoded_chat_action(*r, c.actions[3]));
    EXPECT_EQ(deaf, (action::SetCallState{"c_voice", "u_me", c.me->talking, c.me->muted, !c.me->deafened, c.me->audio_only}));
    auto audio = std::get<action::SetCallState>(encoded_chat_action(*r, c.actions[4]));
    EXPECT_EQ(audio, (action::SetCallState{"c_voice", "u_me", c.me->talking, c.me->muted, c.me->deafened, !c.me->audio_only}));
    EXPECT_EQ(std::get<action::LeaveCall>(encoded_chat_action(*r, "leave")), (action::LeaveCall{"c_voice", "u_me"}));
  }
}

// Message labels are the author name, a colon, then text. If the text is blank and there is no
// attachment, the text part reads Attachment. If the text is empty and there is an attachment, the
// file name is used. An author id missing from the people list is shown as it stands.
TEST(Labels, MessagesChannelsAndCategories) {
  ResourceSnapshot s = basic();
  Message blank = message("m_blank", "c_general", "u_ana", "  ");
  Message shared = message("m_file", "c_general", "u_gone", "");
  shared.attachment = attachment::Image{"cat.png", std::string(64, 'b'), 1, 1};
  std::string long_text = "  " + std::string(70, 'x') + "éüz tail";
  Message longer = message("m_long", "c_general", "u_me", long_text);
  s.messages = {blank, shared, longer};
  EXPECT_EQ(resolve_resource(s, "chat.message:m_blank")->label, "Ana: Attachment");
  EXPECT_EQ(resolve_resource(s, "chat.message:m_file")->label, "u_gone: cat.png");
  // The two leading spaces are trimmed, then the text is cut to seventy-two characters: the
  // seventy x's plus é and ü, so the cut counts characters, not the bytes of the multibyte
  // letters.
  EXPECT_EQ(resolve_resource(s, "chat.message:m_long")->label, "You: " + std::string(70, 'x') + "éü");

  // A channel name made of spaces becomes channel in the label. Archiving turns action 4 into
  // unarchive, collapsing turns category action 2 into expand, and pinning relabels message action
  // 3.
  s.channels[0].name = "   ";
  s.channels[0].archived = true;
  s.categories[0].collapsed = true;
  auto channel = resolve_resource(s, "chat.channel:c_general");
  EXPECT_EQ(channel->label, "# channel");
  EXPECT_EQ(channel->actions[4].id, "unarchive");
  EXPECT_EQ(channel->actions[4].label, "Unarchive channel");
  auto category = resolve_resource(s, "chat.category:cat_a");
  EXPECT_EQ(category->actions[2].id, "expand");
  EXPECT_EQ(category->actions[2].label, "Expand category");
  s.messages[1].pinned = true;
  EXPECT_EQ(resolve_resource(s, "chat.message:m_file")->actions[3].label, "Unpin message");
}

// On every resolved resource, mutates_document matches the Document operation type, and only
// delete is destructive, both as a flag and at the Destructive risk level. Only actions that take
// text declare a parameter.
TEST(FinishingPass, MarksDocumentActionsAndDeletes) {
  ResourceSnapshot s = basic();
  s.messages = {message("m_1", "c_general", "u_ana", "hi")};
  for (const char* address : {"chat.channel:c_general", "chat.message:m_1", "chat.category:cat_a", "chat.workspace:ws_a"}) {
    auto r = resolve_resource(s, address);
    for (const auto& a : r->actions) {
      SCOPED_TRACE(std::string(address) + " " + a.id);
      EXPECT_EQ(a.mutates_document, a.operation_type == OperationType::Document);
      EXPECT_EQ(a.is_destructive, a.id == "delete");
      EXPECT_EQ(a.risk_for({}) == kivo_actions::RiskLevel::Destructive, a.id == "delete");
      EXPECT_EQ(a.param.has_value(), a.id == "post" || a.id == "attach" || a.id == "rename" || a.id == "edit" ||
                                         a.id == "react" || a.id == "new-channel" || a.id == "new-category");
    }
  }
  // Hand-made resources are finished through their descendants too.
  Resource outer{"x", "x", "x", {}, {}};
  // Two actions share the id delete: a Document-typed text action, and an operation spec opening a
  // person.
  Resource inner{"y", "y", "y", {}, {}};
  inner.with_action(text_action_spec("delete", "Delete", "Name", "", [](const std::string&) {
    return kivo_actions::EncodedAction{"chat.action", nlohmann::json::object(), OperationType::Document};
  }));
  inner.with_action(chat_operation_spec("delete", "Go", operation::OpenPerson{"u"}));
  outer.with_child(std::move(inner));
  // Finishing the outer resource has to reach its child as well; the inner actions were never
  // finished on their own.
  finish_resource(outer);
  EXPECT_TRUE(outer.children[0].actions[0].is_destructive && outer.children[0].actions[0].mutates_document);
  // The operation spec is neither destructive nor document-mutating despite its id, so the id
  // alone does not decide the flags.
  EXPECT_FALSE(outer.children[0].actions[1].is_destructive || outer.children[0].actions[1].mutates_document);
}

// Text actions build chat actions from the resource and the typed value; the local user is the
// author or actor throughout.
TEST(Invoke, TextActionsBuildTheirChatActions) {
  ResourceSnapshot s = basic();
  s.messages = {message("m_1", "c_general", "u_ana", "hi")};
  auto channel = *resolve_resource(s, "chat.channel:c_general");
  auto send = std::get<action::SendMessage>(encoded_chat_action(channel, "post", " hi @Ana "));
  EXPECT_EQ(send.channel, "c_general");
  EXPECT_EQ(send.author, "u_me");
  EXPECT_EQ(send.text, " hi @Ana ");  // not trimmed
  // Thirty-four characters: the m_ prefix plus thirty-two generated ones.
  EXPECT_EQ(send.id.size(), 34u);
  EXPECT_EQ(send.id.substr(0, 2), "m_");
  ASSERT_EQ(send.mentions.size(), 1u);
  // @Ana matches the display name Ana and yields a mention of u_ana.
  EXPECT_EQ(send.mentions[0].user, "u_ana");
  EXPECT_FALSE(send.parent || send.attachment || send.reference);
  // ts is in seconds and must exceed 1600000000.
  EXPECT_GT(send.ts, 1600000000);

  // Rename trims its value, so two spaces give an empty name rather than a default. Mark-read
  // carries the top_level number 3. Archive asks for true because the channel is not archived.
  EXPECT_EQ(std::get<action::RenameChannel>(encoded_chat_action(channel, "rename", "  ")), (action::RenameChannel{"c_general", ""}));
  EXPECT_EQ(std::get<action::MarkRead>(encoded_chat_action(channel, "mark-read")), (action::MarkRead{"c_general", "u_me", 3}));
  EXPECT_EQ(std::get<action::ArchiveChannel>(encoded_chat_action(channel, "archive")), (action::ArchiveChannel{"c_general", true}));

  // The attach action alone is an Effect "chat.operation".
  auto attach = kivo_actions::resource::invoke(*channel.find_action("attach"), ActionArgs::with_text("value", " /tmp/a.txt "));
  // Attach encodes a chat.operation of type Effect rather than a Document chat action, and its
  // path is trimmed of the surrounding spaces.
  EXPECT_EQ(attach.name, "chat.operation");
  EXPECT_EQ(attach.operation_type, OperationType::Effect);
  EXPECT_EQ(attach.payload, nlohmann::json::parse(R"({"ImportAttachment":{"channel":"c_general","path":"/tmp/a.txt"}})"));

  auto workspace = *resolve_resource(s, "chat.workspace:ws_a");
  // A value of only space and tab counts as missing, so the name falls back to new-channel; no
  // category is set, and the id is generated with the c_ prefix.
  auto created = std::get<action::CreateChannel>(encoded_chat_action(workspace, "new-channel", " \t"));
  EXPECT_EQ(created.name, "new-channel");
  EXPECT_EQ(created.workspace, "ws_a");
  EXPECT_EQ(created.category, "");
  EXPECT_EQ(created.id.substr(0, 2), "c_");
  // With no value at all the category is named New Category and gets a cat_ id.
  auto category = std::get<action::CreateCategory>(encoded_chat_action(workspace, "new-category"));  // value missing
  EXPECT_EQ(category.name, "New Category");
  EXPECT_EQ(category.id.substr(0, 4), "cat_");

  auto msg = *resolve_resource(s, "chat.message:m_1");
  // Edit keeps its spaces, as post does. React trims them, so the key is the bare emoji.
  auto edit = std::get<action::EditMessage>(encoded_chat_action(msg, "edit", " new "));
  EXPECT_EQ(edit.text, " new ");
  EXPECT_EQ(edit.id, "m_1");
  EXPECT_EQ(std::get<action::AddReaction>(encoded_chat_action(msg, "react", " 👍 ")),
            (action::AddReaction{"c_general", "m_1", "👍", "u_me"}));
  EXPECT_EQ(std::get<action::DeleteMessage>(encoded_chat_action(msg, "delete")), (action::DeleteMessage{"c_general", "m_1"}));
}

// Every open action encodes a View-typed chat.operation carrying the ids needed to show its
// target.
TEST(Invoke, OperationsAreViewTypedChatOperations) {
  ResourceSnapshot s = basic();
  Message reply = message("m_2", "c_general", "u_ana", "reply");
  reply.parent = "m_1";
  s.messages = {message("m_1", "c_general", "u_ana", "root"), reply};
  struct Case {
    std::string address, action, payload;
  };
  // The call opens its own channel as OpenChannel. A top-level message reveals with a null parent,
  // and a reply carries its parent m_1.
  const Case cases[] = {
      {"chat.workspace:ws_a", "open", R"({"OpenWorkspace":{"workspace":"ws_a"}})"},
      {"chat.channel:c_general", "open", R"({"OpenChannel":{"workspace":"ws_a","channel":"c_general"}})"},
      {"chat.call:c_voice", "open", R"({"OpenChannel":{"workspace":"ws_a","channel":"c_voice"}})"},
      {"chat.category:cat_a", "open", R"({"OpenCategory":{"workspace":"ws_a","category":"cat_a"}})"},
      {"chat.person:u_ana", "open", R"({"OpenPerson":{"user":"u_ana"}})"},
      {"chat.message:m_1", "open",
       R"({"RevealMessage":{"workspace":"ws_a","channel":"c_general","message":"m_1","parent":null}})"},
      {"chat.message:m_2", "open",
       R"({"RevealMessage":{"workspace":"ws_a","channel":"c_general","message":"m_2","parent":"m_1"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto r = resolve_resource(s, c.address);
    ASSERT_TRUE(r);
    const auto* declared = r->find_action(c.action);
    ASSERT_NE(declared, nullptr);
    // Open actions take no arguments, so empty ActionArgs suffice.
    auto encoded = kivo_actions::resource::invoke(*declared, {});
    EXPECT_EQ(encoded.name, "chat.operation");
    EXPECT_EQ(encoded.operation_type, OperationType::View);
    EXPECT_EQ(encoded.payload, nlohmann::json::parse(c.payload));
    // View operations never count as mutating or destructive.
    EXPECT_FALSE(declared->mutates_document || declared->is_destructive);
  }
}

// Passing false loads the snapshot without messages and true loads them. The demo seed must
// resolve every root child, and every message and its children, with matching labels.
TEST(Snapshot, ReadFromTheDocument) {
  testing::TestDoc t;
  t.write([](DocWrite w) { seed_demo(w); });
  ResourceSnapshot lists = load_resource_snapshot(t.doc, "u_me", false);
  EXPECT_TRUE(lists.messages.empty());
  EXPECT_FALSE(lists.workspaces.empty());
  ResourceSnapshot s = load_resource_snapshot(t.doc, "u_me", true);
  ASSERT_FALSE(s.messages.empty());
  // Every root child and every message resolves to the same address.
  for (const auto& root : root_resources(s)) {
    for (const auto& child : root.children) {
      auto r = resolve_resource(s, child.address);
      ASSERT_TRUE(r) << child.address;
      EXPECT_EQ(r->label, child.label);
    }
  }
  for (const auto& m : s.messages) {
    // Message addresses need the messages loaded, and channel addresses do not (checked at the
    // end).
    EXPECT_TRUE(address_needs_messages(message_address(m.id)));
    auto r = resolve_resource(s, message_address(m.id));
    ASSERT_TRUE(r) << m.id;
    for (const auto& child : r->children) EXPECT_TRUE(resolve_resource(s, child.address)) << child.address;
  }
  EXPECT_FALSE(address_needs_messages("chat.channel:c_general"));
}

}  // namespace
}  // namespace chat
