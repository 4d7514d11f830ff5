// ChatCallContinuation: the record handed to the toolkit's realtime continuity service so that a
// call can be resumed elsewhere, with its validity rules and its JSON form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call/call_session.h"
#include "model/chat_records.h"

namespace chat {

struct RealtimeMediaFacets {
  bool microphone = true;
  bool camera = false;        // not audio_only
  bool screen_share = false;  // sharing
  bool share_audio = false;
  bool operator==(const RealtimeMediaFacets&) const = default;
};

struct RealtimeControlIntent {
  bool microphone_muted = false;
  bool camera_muted = false;  // audio_only
  bool screen_share_paused = false;
  bool share_audio_muted = true;
  bool operator==(const RealtimeControlIntent&) const = default;
};

struct ChatCallContinuation {
  std::string workspace_id;
  std::string channel_id;
  RealtimeMediaFacets media;
  RealtimeControlIntent controls;
  bool operator==(const ChatCallContinuation&) const = default;
};

// Ids of 1..256 ASCII letters, digits, '-', '.', ':', '_'; the microphone always on, some medium
// on, shared audio never on (and only with a screen share).
bool is_valid_continuation(const ChatCallContinuation& c);

// The continuation of the session's call when it is in a call of a voice channel of `channels`
// and the record is valid; nothing otherwise.
std::optional<ChatCallContinuation> call_continuation(const CallSession& call, const std::vector<Channel>& channels);

std::string continuation_json(const ChatCallContinuation& c);  // keys in their fixed order
// A continuation received from the toolkit: nothing when it does not parse or is not valid.
std::optional<ChatCallContinuation> parse_continuation(std::string_view json);

// Resumes the call a continuation names without dispatching anything; answers whether it asks
// for a running screen share (the caller starts the screen-capture request then).
bool resume_call(CallSession& call, const ChatCallContinuation& c);

}  // namespace chat
