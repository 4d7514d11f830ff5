/*
 * Drives the call operations against a FakeCallHost and checks what each one publishes, in which
 * order, and how the CallSession flags change. Each test builds a fresh session and host, usually
 * joins a channel first, then clears host.actions so that later checks see only what the operation
 * under test sent. host.names() lists the recorded actions by name, host.sent<T>() picks out those
 * of one type, and the media tests read packets back from host.link.current(). The CallMedia tests
 * cover sequence numbering, dropping of looped-back packets and the limits that stop a media
 * source.
 */
#include <gtest/gtest.h>

#include "call/call_operations.h"
#include "call_host_fake.h"

namespace chat {
namespace {

using testing::FakeCallHost;
using Names = std::vector<std::string>;

// The flags are set before the join so the test can tell which ones join_call keeps and which it
// resets.
TEST(CallOperations, JoinPublishesInOrderAndSwitchingChannelsLeavesTheOldOne) {
  CallSession call;
  call.muted = true;
  call.participants_open = true;
  call.deafened = true;
  FakeCallHost host;
  join_call(call, host, "c_a");
  // A first join sends exactly three actions: the ticket follows JoinCall and the state comes
  // last.
  EXPECT_EQ(host.names(), (Names{"JoinCall", "SetCallTicket", "SetCallState"}));
  EXPECT_EQ(host.sent<action::SetCallTicket>()[0].ticket, "sim://local");
  // muted and participants_open survive a join; deafened does not.
  EXPECT_TRUE(call.in_call && call.muted && call.participants_open && !call.deafened);
  // The published state carries the channel, the local user u_me and the session's flags as they
  // stand after the join.
  EXPECT_EQ(host.sent<action::SetCallState>()[0], (action::SetCallState{"c_a", "u_me", false, true, false, false}));

  // Clearing the record lets the names list below start at the second join's own first action.
  host.actions.clear();
  join_call(call, host, "c_b");
  // Switching to another channel leaves the old one first, so four actions arrive with LeaveCall
  // at the front.
  EXPECT_EQ(host.names(), (Names{"LeaveCall", "JoinCall", "SetCallTicket", "SetCallState"}));
  EXPECT_EQ(host.sent<action::LeaveCall>()[0].channel, "c_a");
  EXPECT_EQ(call.channel, "c_b");
}

TEST(CallOperations, JoiningTheCurrentChannelAgainRepublishesWithoutLeaving) {
  CallSession call;
  FakeCallHost host;
  join_call(call, host, "c_a");
  call.expanded = true;
  host.actions.clear();
  join_call(call, host, "c_a");
  EXPECT_EQ(host.names(), (Names{"JoinCall", "SetCallTicket", "SetCallState"}));
  // Only the actions were cleared, not the tones, so both joins' tones are listed: a rejoin plays
  // the join tone again.
  EXPECT_EQ(host.tones, (std::vector<int>{kJoinToneHz, kJoinToneHz}));
  // Rejoining collapses the expanded view that was set between the two joins.
  EXPECT_FALSE(call.expanded);
}

TEST(CallOperations, GuardedOperationsDoNothingWhenRefused) {
  CallSession call;
  FakeCallHost host;
  // With allow false the host refuses, and each guarded operation must then change no flag, start
  // no capture and record no action.
  host.allow = false;
  join_call(call, host, "c_a");
  EXPECT_FALSE(call.in_call);
  // in_call is forced on so that the toggles below are stopped by the host's refusal and not by
  // the not-in-a-call check.
  call.in_call = true;
  toggle_mute(call, host);
  toggle_deafen(call, host);
  toggle_audio_only(call, host);
  toggle_screen_share(call, host);
  EXPECT_FALSE(call.muted || call.deafened || call.audio_only);
  EXPECT_EQ(host.capture_requests, 0u);
  EXPECT_TRUE(host.actions.empty());
}

TEST(CallOperations, MuteAndDeafenAreCoupledAndTalkingIsNotMuted) {
  struct Step {
    void (*op)(CallSession&, CallHost&);
    bool muted, deafened;
  };
  // Each step names the operation and the flags expected after it; starting unmuted, the seven
  // steps walk mute on, mute off, deafen, unmute, deafen, undeafen, unmute.
  std::vector<Step> steps = {
      {toggle_mute, true, false},   {toggle_mute, false, false},    // muting does not deafen
      {toggle_deafen, true, true},  {toggle_mute, false, false},    // unmuting undeafens
      {toggle_deafen, true, true},  {toggle_deafen, true, false},   // undeafening keeps muted
      {toggle_mute, false, false},
  };
  CallSession call;
  FakeCallHost host;
  join_call(call, host, "c_a");
  for (size_t i = 0; i < steps.size(); ++i) {
    host.actions.clear();
    steps[i].op(call, host);
    EXPECT_EQ(call.muted, steps[i].muted) << i;
    EXPECT_EQ(call.deafened, steps[i].deafened) << i;
    auto states = host.sent<action::SetCallState>();
    // Every toggle publishes exactly one SetCallState, whose talking flag is always the inverse of
    // its muted flag.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].talking, !states[0].muted);
    EXPECT_EQ(states[0].muted, call.muted);
    EXPECT_EQ(states[0].deafened, call.deafened);
  }
}

TEST(CallOperations, StartWithoutVoiceChannelsCreatesVoiceAndJoinsIt) {
  CallSession call;
  FakeCallHost host;
  // Only channel 1 is a voice channel and it belongs to ws_other, so ws_home has none and one must
  // be created.
  std::vector<Channel> channels(2);
  channels[0].id = "c_text";
  channels[0].workspace = "ws_home";
  channels[1].id = "c_voice_elsewhere";
  channels[1].workspace = "ws_other";
  channels[1].kind = ChannelKind::Voice;
  start_or_open_call(call, host, channels, "ws_home");
  auto created = host.sent<action::CreateChannel>();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].name, "Voice");
  EXPECT_EQ(created[0].kind, ChannelKind::Voice);
  EXPECT_EQ(created[0].workspace, "ws_home");
  // The new channel goes into no category, which is written as the empty string.
  EXPECT_EQ(created[0].category, "");
  // The call follows the channel it just created: the same id is stored and sent in JoinCall.
  EXPECT_EQ(call.channel, created[0].id);
  EXPECT_EQ(host.sent<action::JoinCall>().at(0).channel, created[0].id);

  // In a call it flips the expanded view and joins nothing.
  host.actions.clear();
  // A second call while in the call takes the other branch.
  start_or_open_call(call, host, channels, "ws_home");
  EXPECT_TRUE(call.expanded);
  EXPECT_TRUE(host.actions.empty());
}

TEST(CallOperations, ASecondShareRequestWhilePendingStartsNothing) {
  CallSession call;
  FakeCallHost host;
  // The first toggle is refused outside a call; after joining, the second starts one capture and
  // the third finds that request pending and starts nothing.
  toggle_screen_share(call, host);  // not in a call
  EXPECT_EQ(host.capture_requests, 0u);
  join_call(call, host, "c_a");
  toggle_screen_share(call, host);
  toggle_screen_share(call, host);
  EXPECT_EQ(host.capture_requests, 1u);
  // screen_request holds 1, the request still waiting for its capture.
  EXPECT_EQ(call.screen_request, 1u);

  // A running share stops on the toggle, published as not sharing.
  call.screen_request.reset();
  call.sharing = true;
  host.actions.clear();
  toggle_screen_share(call, host);
  EXPECT_FALSE(call.sharing);
  EXPECT_EQ(host.sent<action::SetScreenShare>(), (std::vector<action::SetScreenShare>{{"c_a", "u_me", false}}));
}

TEST(CallOperations, LeaveAndThePendingLeaveEndTheCall) {
  CallSession call;
  FakeCallHost host;
  // Both calls do nothing before any join, so no action is recorded.
  leave_call(call, host);  // nothing to leave
  honour_pending_leave(call, host);
  EXPECT_TRUE(host.actions.empty());

  join_call(call, host, "c_a");
  call.expanded = call.sharing = true;
  leave_call(call, host);
  EXPECT_FALSE(call.in_call || call.expanded || call.sharing);
  // Leaving ends with the leave tone as the last one played.
  EXPECT_EQ(host.tones.back(), kLeaveToneHz);

  join_call(call, host, "c_a");
  // A pending leave that names the current channel is honoured: it sends only LeaveCall, clears
  // pending_leave and plays no tone.
  call.pending_leave = "c_a";
  host.actions.clear();
  host.tones.clear();
  honour_pending_leave(call, host);
  EXPECT_FALSE(call.in_call);
  EXPECT_FALSE(call.pending_leave);
  EXPECT_EQ(host.names(), Names{"LeaveCall"});
  EXPECT_TRUE(host.tones.empty());  // no tone on this path
}

TEST(CallOperations, ConnectsToEveryOtherParticipantWithATicket) {
  CallSession call;
  FakeCallHost host;
  // u_me is the local user and u_b has an empty ticket, so only u_a and u_c are noted as peers, in
  // roster order.
  host.roster = {{"u_me", "sim://local"}, {"u_a", "ticket-a"}, {"u_b", ""}, {"u_c", "ticket-c"}};
  join_call(call, host, "c_a");
  auto& sim = dynamic_cast<SimulatedTransport&>(host.link.current());
  std::vector<std::string> noted;
  for (const auto& [user, counter] : sim.bookkeeping().peers) noted.push_back(user);
  EXPECT_EQ(noted, (std::vector<std::string>{"u_a", "u_c"}));
  // Joining publishes the microphone and nothing else.
  EXPECT_EQ(sim.bookkeeping().kinds, std::vector<MediaKind>{MediaKind::Microphone});
  call_frame_step(call, host, *std::make_unique<MediaReceiveFilter>());
  // The frame step notes the roster again, and the peer count must stay at two.
  EXPECT_EQ(sim.bookkeeping().peers.size(), 2u);  // noting again adds no duplicates
}

TEST(CallMedia, PacketsAreNumberedFromZeroAgainAfterLeaving) {
  CallSession call;
  FakeCallHost host;
  MediaReceiveFilter filter;
  auto sequences = [&] {
    std::vector<uint64_t> out;
    for (auto& p : host.link.current().drain()) out.push_back(p.sequence);
    return out;
  };
  join_call(call, host, "c_a");
  // Three microphone packets take sequence numbers 0, 1 and 2.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(send_media(call, host, MediaKind::Microphone, std::chrono::milliseconds(i), {1}));
  EXPECT_EQ(sequences(), (std::vector<uint64_t>{0, 1, 2}));
  // A status set before leaving shows that the frame step after the leave clears it, releases the
  // host once and resets media_sequence to 0.
  call.call_status = "something";
  leave_call(call, host);
  call_frame_step(call, host, filter);
  EXPECT_EQ(host.releases, 1);
  EXPECT_EQ(call.media_sequence, 0u);
  EXPECT_FALSE(call.call_status);
  join_call(call, host, "c_a");
  send_media(call, host, MediaKind::Camera, std::chrono::milliseconds(5), {1});
  // After rejoining, the next packet is numbered 0 again, even though it is of another kind.
  EXPECT_EQ(sequences(), std::vector<uint64_t>{0});
}

TEST(CallMedia, OwnPacketsLoopBackAndAreDroppedOthersArePlayed) {
  CallSession call;
  FakeCallHost host;
  MediaReceiveFilter filter;
  join_call(call, host, "c_a");
  // The packet sent here loops back through the transport; the frame step drops it and plays only
  // the packet from u_other.
  send_media(call, host, MediaKind::Microphone, std::chrono::milliseconds(1), {1, 2});
  host.link.current().send(MediaPacket{MediaKind::Camera, 4, std::chrono::milliseconds(9), "u_other", {7}});
  call_frame_step(call, host, filter);
  ASSERT_EQ(host.played.size(), 1u);
  EXPECT_EQ(host.played[0].sender, "u_other");
  EXPECT_EQ(host.played[0].sequence, 4u);
}

TEST(CallMedia, OversizedFramesStopTheirSourceWithTheLimitText) {
  CallSession call;
  FakeCallHost host;
  join_call(call, host, "c_a");
  // A payload of exactly kMaxMediaPayload bytes is still sent whole and sets no status.
  EXPECT_TRUE(send_media(call, host, MediaKind::Camera, {}, std::vector<uint8_t>(kMaxMediaPayload)));
  EXPECT_EQ(host.link.current().drain().at(0).payload.size(), kMaxMediaPayload);
  EXPECT_FALSE(call.call_status);

  // One byte more is refused and stops that source with a status naming both sizes; the refused
  // frame takes no sequence number, so media_sequence stays at 1.
  EXPECT_FALSE(send_media(call, host, MediaKind::Camera, {}, std::vector<uint8_t>(kMaxMediaPayload + 1)));
  EXPECT_EQ(call.call_status,
            "Camera stopped: encoded frame (2097153 bytes) exceeds Chat's 2097152 byte media limit");
  EXPECT_EQ(host.stopped, std::vector<MediaKind>{MediaKind::Camera});
  EXPECT_EQ(call.media_sequence, 1u);  // the refused frame took no number

  call.sharing = true;
  host.actions.clear();
  // For a screen share the same refusal also clears sharing and publishes one SetScreenShare.
  EXPECT_FALSE(send_media(call, host, MediaKind::ScreenShare, {}, std::vector<uint8_t>(kMaxMediaPayload + 1)));
  EXPECT_FALSE(call.sharing);
  EXPECT_EQ(host.sent<action::SetScreenShare>().size(), 1u);
  EXPECT_EQ(call.call_status->substr(0, 23), "Screen sharing stopped:");
}

TEST(CallMedia, TheSequenceLimitStopsAllMedia) {
  CallSession call;
  FakeCallHost host;
  join_call(call, host, "c_a");
  // At UINT64_MAX no sequence number is left, so the send is refused, the status becomes
  // kSequenceLimitText, sharing stops, nothing reaches the transport and the microphone published
  // by the join is withdrawn.
  call.media_sequence = UINT64_MAX;
  call.sharing = true;
  EXPECT_FALSE(send_media(call, host, MediaKind::Microphone, {}, {1}));
  EXPECT_EQ(call.call_status, kSequenceLimitText);
  EXPECT_FALSE(call.sharing);
  EXPECT_TRUE(host.link.current().drain().empty());
  auto& sim = dynamic_cast<SimulatedTransport&>(host.link.current());
  EXPECT_TRUE(sim.bookkeeping().kinds.empty());
}

}  // namespace
}  // namespace chat
