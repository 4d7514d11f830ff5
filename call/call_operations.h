// The call operations: joining and leaving, the toggles and what they publish into the workspace
// document, connecting to the other participants, the call part of the frame step, and sending
// and receiving media. They work on the session and reach everything else through a CallHost.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call/call_session.h"
#include "call/media_link.h"
#include "call/media_receive.h"
#include "model/chat_action.h"
#include "model/chat_records.h"

namespace chat {

inline constexpr int kJoinToneHz = 523;
inline constexpr int kLeaveToneHz = 784;
inline constexpr const char* kSequenceLimitText =
    "Media stopped: stream sequence limit reached. Leave and rejoin to restart it.";

// What the call operations need from the application around them.
class CallHost {
public:
  virtual ~CallHost() = default;
  virtual bool permitted() const = 0;                  // the permission check of guarded operations
  virtual const std::string& local_user() const = 0;
  virtual bool dispatch(const ChatAction& action) = 0;  // through "chat.action"; true when applied
  virtual MediaLink& media() = 0;
  virtual std::vector<CallParticipant> participants(const std::string& channel) = 0;  // from the document
  virtual void start_media_link() { media().start(); }  // the network link, in a desktop session
  virtual void play_tone(int /*hz*/) {}
  virtual void reset_call_view() {}
  virtual void request_redraw() {}
  // Starts the desktop's screen-capture request; answers its request number, or nothing.
  virtual std::optional<uint64_t> request_screen_capture() { return std::nullopt; }
  virtual void stop_screen_source() {}                   // the screen pipeline and sender
  virtual void stop_media_source(MediaKind /*kind*/) {}  // an oversized frame stops its source
  virtual void release_media() {}                        // every pipeline, sender and decoder
  virtual void play_media(const MediaPacket& /*packet*/) {}  // an accepted incoming packet
};

void join_call(CallSession& call, CallHost& host, const std::string& channel);  // guarded
void leave_call(CallSession& call, CallHost& host);
// During a call flips the expanded view; otherwise joins the first voice channel of `workspace`,
// creating one named "Voice" when it has none. Guarded.
void start_or_open_call(CallSession& call, CallHost& host, const std::vector<Channel>& channels,
                        const std::string& workspace);

void toggle_mute(CallSession& call, CallHost& host);        // unmuting also undeafens; guarded
void toggle_deafen(CallSession& call, CallHost& host);      // deafening also mutes; guarded
void toggle_audio_only(CallSession& call, CallHost& host);  // guarded
void toggle_screen_share(CallSession& call, CallHost& host);
void toggle_expanded(CallSession& call, CallHost& host);
void toggle_participants(CallSession& call);
// Stops a running screen share: the source, its publication and the document's flag.
void stop_sharing(CallSession& call, CallHost& host);

void publish_call_state(const CallSession& call, CallHost& host);  // talking is always !muted
void publish_ticket(const CallSession& call, CallHost& host);
void connect_peers(const CallSession& call, CallHost& host);

// The call part of the frame step: a pending leave first (`honour_pending_leave`), then, after
// the rest of sync, `call_frame_step`: the ticket of a link that just became ready, and in a call
// connecting peers and receiving media, outside a call releasing all media.
void honour_pending_leave(CallSession& call, CallHost& host);
void call_frame_step(CallSession& call, CallHost& host, MediaReceiveFilter& filter);

// Sends one packet of local media; false (with the status text set) when it had to stop.
bool send_media(CallSession& call, CallHost& host, MediaKind kind, std::chrono::nanoseconds timestamp,
                std::vector<uint8_t> payload);
// "{kind} stopped: encoded frame ({n} bytes) exceeds Chat's 2097152 byte media limit"
std::string media_limit_text(MediaKind kind, size_t bytes);

}  // namespace chat
