/*
 * Carries out the user's call actions and the per-frame media work on a CallSession through a
 * CallHost. Actions update session fields, then dispatch store actions and publish the local call
 * state; host.media().current() is the transport shared by publishing, peer connections and packet
 * sending. call_frame_step runs the steady work: it connects peers and plays accepted packets
 * while in a call, and releases media and resets counters otherwise. Leaving always finishes with
 * end_call, which resets the view.
 */
#include "call/call_operations.h"

#include "model/ids.h"

namespace chat {

namespace {

// The media kinds that are all unpublished when a call ends abnormally or the sequence runs out.
constexpr MediaKind kAllKinds[] = {MediaKind::Microphone, MediaKind::Camera, MediaKind::ScreenShare};

// The state every way out of a call leaves behind.
void end_call(CallSession& call, CallHost& host) {
  // Dispatches nothing and unpublishes nothing; callers do that before calling it.
  call.in_call = false;
  call.expanded = false;
  call.sharing = false;
  host.reset_call_view();
}

}  // namespace

void publish_call_state(const CallSession& call, CallHost& host) {
  if (!call.in_call) return;
  host.dispatch(action::SetCallState{call.channel, host.local_user(), !call.muted, call.muted, call.deafened,
                                     call.audio_only});
}

// Does nothing until the transport has a local ticket; call_frame_step calls it again when media
// becomes ready.
void publish_ticket(const CallSession& call, CallHost& host) {
  if (!call.in_call) return;
  if (auto ticket = host.media().current().local_ticket())
    host.dispatch(action::SetCallTicket{call.channel, host.local_user(), *ticket});
}

void connect_peers(const CallSession& call, CallHost& host) {
  if (!call.in_call) return;
  MediaTransport& transport = host.media().current();
  const std::string& me = host.local_user();
  // The place is the 1-based list position, counted over every participant including the local
  // user and those without tickets.
  uint64_t place = 0;
  for (const CallParticipant& p : host.participants(call.channel)) {
    ++place;
    if (p.user == me || p.ticket.empty()) continue;
    transport.connect(p.ticket);
    transport.note_peer(p.user, place);
  }
}

void join_call(CallSession& call, CallHost& host, const std::string& channel) {
  if (!host.permitted()) return;
  const std::string& me = host.local_user();
  // A store-side leave is sent only when switching channels; rejoining the current channel skips
  // it. Muted and audio-only carry over into the new call.
  if (call.in_call && call.channel != channel) host.dispatch(action::LeaveCall{call.channel, me});
  call.in_call = true;
  call.channel = channel;
  call.expanded = false;
  call.deafened = false;
  call.sharing = false;
  host.reset_call_view();
  // The media link starts before the ticket is published, since publish_ticket reads the current
  // transport's ticket.
  if (host.media().can_start()) host.start_media_link();
  host.dispatch(action::JoinCall{channel, me});
  publish_ticket(call, host);
  publish_call_state(call, host);
  host.media().current().publish(MediaKind::Microphone);
  connect_peers(call, host);
  host.play_tone(kJoinToneHz);
  host.request_redraw();
}

void leave_call(CallSession& call, CallHost& host) {
  if (!call.in_call) return;
  host.dispatch(action::LeaveCall{call.channel, host.local_user()});
  host.media().current().unpublish(MediaKind::Microphone);
  end_call(call, host);
  host.play_tone(kLeaveToneHz);
  host.request_redraw();
}

void start_or_open_call(CallSession& call, CallHost& host, const std::vector<Channel>& channels,
                        const std::string& workspace) {
  if (!host.permitted()) return;
  if (call.in_call) {
    toggle_expanded(call, host);
    return;
  }
  // The first non-archived voice channel of the workspace in list order is joined; failing that, a
  // new channel named "Voice" is created and joined only if that dispatch succeeds.
  for (const Channel& c : channels)
    if (c.workspace == workspace && c.kind == ChannelKind::Voice && !c.archived) {
      join_call(call, host, c.id);
      return;
    }
  std::string id = new_channel_id();
  if (host.dispatch(action::CreateChannel{workspace, "", id, "Voice", ChannelKind::Voice})) join_call(call, host, id);
}

void toggle_mute(CallSession& call, CallHost& host) {
  if (!host.permitted()) return;
  call.muted = !call.muted;
  // Unmuting also undeafens, and toggle_deafen mutes on deafening, so deafened always implies
  // muted after either toggle.
  if (!call.muted) call.deafened = false;
  publish_call_state(call, host);
}

void toggle_deafen(CallSession& call, CallHost& host) {
  if (!host.permitted()) return;
  call.deafened = !call.deafened;
  if (call.deafened) call.muted = true;
  publish_call_state(call, host);
}

void toggle_audio_only(CallSession& call, CallHost& host) {
  if (!host.permitted()) return;
  call.audio_only = !call.audio_only;
  publish_call_state(call, host);
}

void stop_sharing(CallSession& call, CallHost& host) {
  if (!call.sharing) return;
  call.sharing = false;
  host.stop_screen_source();
  host.media().current().unpublish(MediaKind::ScreenShare);
  host.dispatch(action::SetScreenShare{call.channel, host.local_user(), false});
  host.request_redraw();
}

void toggle_screen_share(CallSession& call, CallHost& host) {
  if (!call.in_call) return;
  // Stopping needs no permission; starting also needs no request already pending, and the request
  // is kept in screen_request.
  if (call.sharing) {
    stop_sharing(call, host);
    return;
  }
  if (!host.permitted() || call.screen_request) return;
  call.screen_request = host.request_screen_capture();
}

void toggle_expanded(CallSession& call, CallHost& host) {
  call.expanded = !call.expanded;
  host.request_redraw();
}

void toggle_participants(CallSession& call) { call.participants_open = !call.participants_open; }

void honour_pending_leave(CallSession& call, CallHost& host) {
  if (!call.pending_leave) return;
  // The pending leave is cleared even when no call is active.
  call.pending_leave.reset();
  if (!call.in_call) return;
  host.dispatch(action::LeaveCall{call.channel, host.local_user()});
  // Unlike leave_call, every media kind is unpublished, and no tone or redraw follows.
  for (MediaKind kind : kAllKinds) host.media().current().unpublish(kind);
  end_call(call, host);
}

void call_frame_step(CallSession& call, CallHost& host, MediaReceiveFilter& filter) {
  if (host.media().take_became_ready()) publish_ticket(call, host);
  if (call.in_call) {
    connect_peers(call, host);
    // The capture pumps feed send_media from their pipelines; what arrived is played here.
    const std::string& me = host.local_user();
    for (MediaPacket& packet : host.media().current().drain())
      if (filter.accept(packet, me)) host.play_media(packet);
  } else {
    host.release_media();
    filter.reset();
    // Outside a call the sequence restarts at 0 and the status clears, so the next call numbers
    // its packets from 0.
    call.media_sequence = 0;
    call.call_status.reset();
  }
}

std::string media_limit_text(MediaKind kind, size_t bytes) {
  return std::string(media_kind_display_name(kind)) + " stopped: encoded frame (" + std::to_string(bytes) +
         " bytes) exceeds Chat's " + std::to_string(kMaxMediaPayload) + " byte media limit";
}

bool send_media(CallSession& call, CallHost& host, MediaKind kind, std::chrono::nanoseconds timestamp,
                std::vector<uint8_t> payload) {
  MediaTransport& transport = host.media().current();
  // An oversized frame stops only its own kind: screen share through stop_sharing, the others
  // through their media source.
  if (payload.size() > kMaxMediaPayload) {
    call.call_status = media_limit_text(kind, payload.size());
    transport.unpublish(kind);
    if (kind == MediaKind::ScreenShare) stop_sharing(call, host);
    else host.stop_media_source(kind);
    return false;
  }
  // The sequence is post-incremented, so the last packet sent carries UINT64_MAX − 1 and the
  // counter never wraps.
  if (call.media_sequence == UINT64_MAX) {
    call.call_status = kSequenceLimitText;
    for (MediaKind k : kAllKinds) transport.unpublish(k);
    stop_sharing(call, host);
    return false;
  }
  MediaPacket packet{kind, call.media_sequence++, timestamp, host.local_user(), std::move(payload)};
  transport.send(std::move(packet));
  return true;
}

}  // namespace chat
