/*
 * Builds, checks, serialises, parses and applies the record that lets a call continue elsewhere.
 * call_continuation derives a record from a CallSession and the channel list; continuation_json
 * and parse_continuation turn it into JSON and back; resume_call writes a received record into a
 * CallSession. Both the builder and the parser pass the result through is_valid_continuation, so
 * neither hands out a record that fails it.
 */
#include "call/call_continuation.h"

#include <nlohmann/json.hpp>

namespace chat {

namespace {

// Length is counted in bytes and each byte is read unsigned, so any non-ASCII byte, such as part
// of a UTF-8 accent, rejects the id.
bool valid_id(const std::string& id) {
  if (id.empty() || id.size() > 256) return false;
  for (unsigned char ch : id) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
              ch == '.' || ch == ':' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Every clause must hold; for example media {microphone, no camera, screen share, share audio}
// fails on the final !share_audio even though a screen is shared.
bool is_valid_continuation(const ChatCallContinuation& c) {
  const RealtimeMediaFacets& m = c.media;
  return valid_id(c.workspace_id) && valid_id(c.channel_id) && (m.microphone || m.camera || m.screen_share) &&
         (!m.share_audio || m.screen_share) && m.microphone && !m.share_audio;
}

std::optional<ChatCallContinuation> call_continuation(const CallSession& call, const std::vector<Channel>& channels) {
  if (!call.in_call) return std::nullopt;
  const Channel* channel = nullptr;
  // There is no break, so if several voice channels share the id, the last one in the list is
  // used.
  for (const auto& c : channels)
    if (c.id == call.channel && c.kind == ChannelKind::Voice) channel = &c;
  if (!channel) return std::nullopt;
  ChatCallContinuation c;
  c.workspace_id = channel->workspace;
  c.channel_id = channel->id;
  // Media facets derive from the session: microphone on, camera unless audio-only, screen share
  // while sharing, shared audio off.
  c.media = {true, !call.audio_only, call.sharing, false};
  // Camera-muted mirrors audio-only, the screen share is never marked paused and shared audio is
  // marked muted; with these values only an invalid id can fail validation.
  c.controls = {call.muted, call.audio_only, false, true};
  if (!is_valid_continuation(c)) return std::nullopt;
  return c;
}

std::string continuation_json(const ChatCallContinuation& c) {
  nlohmann::ordered_json media = {{"microphone", c.media.microphone},
                                  {"camera", c.media.camera},
                                  {"screen_share", c.media.screen_share},
                                  {"share_audio", c.media.share_audio}};
  nlohmann::ordered_json controls = {{"microphone_muted", c.controls.microphone_muted},
                                     {"camera_muted", c.controls.camera_muted},
                                     {"screen_share_paused", c.controls.screen_share_paused},
                                     {"share_audio_muted", c.controls.share_audio_muted}};
  nlohmann::ordered_json j = {
      {"workspace_id", c.workspace_id}, {"channel_id", c.channel_id}, {"media", media}, {"controls", controls}};
  return j.dump();
}

std::optional<ChatCallContinuation> parse_continuation(std::string_view text) {
  // With exceptions disabled, malformed text yields a discarded value instead of throwing, which
  // the next check turns into nothing.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto str = [](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto flag = [](const nlohmann::json& o, const char* key) -> std::optional<bool> {
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  auto ws = str(j, "workspace_id"), ch = str(j, "channel_id");
  auto media = j.find("media"), controls = j.find("controls");
  // Both ids must be strings and both sections objects; keys not read here are ignored.
  if (!ws || !ch || media == j.end() || controls == j.end() || !media->is_object() || !controls->is_object())
    return std::nullopt;
  auto mic = flag(*media, "microphone"), cam = flag(*media, "camera"), screen = flag(*media, "screen_share"),
       share_audio = flag(*media, "share_audio");
  auto mic_muted = flag(*controls, "microphone_muted"), cam_muted = flag(*controls, "camera_muted"),
       paused = flag(*controls, "screen_share_paused"), audio_muted = flag(*controls, "share_audio_muted");
  // All eight flags must be present and boolean; the struct defaults are never used to fill a gap.
  if (!mic || !cam || !screen || !share_audio || !mic_muted || !cam_muted || !paused || !audio_muted) return std::nullopt;
  ChatCallContinuation c{*ws, *ch, {*mic, *cam, *screen, *share_audio}, {*mic_muted, *cam_muted, *paused, *audio_muted}};
  if (!is_valid_continuation(c)) return std::nullopt;
  return c;
}

// The session always ends with sharing off, unexpanded and undeafened; screen sharing restarts
// only if the caller acts on the returned flag.
bool resume_call(CallSession& call, const ChatCallContinuation& c) {
  call.in_call = true;
  call.channel = c.channel_id;
  call.expanded = false;
  call.deafened = false;
  call.sharing = false;
  call.muted = c.controls.microphone_muted;
  // Audio-only is set when the camera is absent or muted, so camera on and unmuted is the only
  // case that leaves video on.
  call.audio_only = !c.media.camera || c.controls.camera_muted;
  return c.media.screen_share && !c.controls.screen_share_paused;
}

}  // namespace chat
