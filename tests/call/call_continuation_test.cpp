/*
 * Builds a call continuation from a call session and its channel list, writes it as JSON with a
 * fixed key order, parses it back, checks it for validity and resumes a session from it. A
 * continuation is produced only for a session that is in a call on a channel present in the list
 * as a voice channel with an acceptable id. Validation limits ids to 256 ASCII characters from a
 * small set of punctuation and requires the microphone and consistent share flags. In each case
 * below, the parse result has a value exactly when the continuation is valid.
 */
#include <gtest/gtest.h>

#include "call/call_continuation.h"

namespace chat {
namespace {

// Returns a one-element list holding a voice channel in ws_acme, which is the lookup
// call_continuation needs to find the session's channel.
std::vector<Channel> voice_channel(std::string id) {
  Channel c;
  c.id = std::move(id);
  c.workspace = "ws_acme";
  c.kind = ChannelKind::Voice;
  return {c};
}

TEST(CallContinuation, BuiltFromTheSessionWithItsKeysInOrder) {
  CallSession call;
  call.in_call = true;
  call.channel = "c_huddle";
  call.muted = true;
  call.sharing = true;
  // Muted while sharing: the microphone is on in media but muted in controls, the camera is on and
  // unmuted because audio_only is false, and share audio is off, so share_audio_muted is true.
  auto c = call_continuation(call, voice_channel("c_huddle"));
  ASSERT_TRUE(c);
  EXPECT_EQ(continuation_json(*c),
            R"({"workspace_id":"ws_acme","channel_id":"c_huddle","media":{"microphone":true,"camera":true,)"
            R"("screen_share":true,"share_audio":false},"controls":{"microphone_muted":true,"camera_muted":false,)"
            R"("screen_share_paused":false,"share_audio_muted":true}})");
  // Parsing the serialized text must give back an equal value, so writing and reading agree key
  // for key.
  EXPECT_EQ(parse_continuation(continuation_json(*c)), c);

  // audio_only switches the camera off in media and marks it muted in controls.
  call.audio_only = true;
  auto audio = call_continuation(call, voice_channel("c_huddle"));
  EXPECT_FALSE(audio->media.camera);
  EXPECT_TRUE(audio->controls.camera_muted);
}

TEST(CallContinuation, NotProducedOutsideAValidVoiceCall) {
  CallSession call;
  call.channel = "c_huddle";
  EXPECT_FALSE(call_continuation(call, voice_channel("c_huddle")));  // not in a call
  call.in_call = true;
  EXPECT_FALSE(call_continuation(call, {}));                          // channel gone
  auto text = voice_channel("c_huddle");
  text[0].kind = ChannelKind::Text;
  EXPECT_FALSE(call_continuation(call, text));
  // The space fails id validation, so no continuation is produced even though a matching voice
  // channel exists.
  call.channel = "c huddle";
  EXPECT_FALSE(call_continuation(call, voice_channel("c huddle")));  // a space in the id
}

TEST(CallContinuation, ValidityRules) {
  ChatCallContinuation good{"ws_a", "c_b", {}, {}};
  ASSERT_TRUE(is_valid_continuation(good));
  struct Case {
    const char* what;
    void (*edit)(ChatCallContinuation&);
    bool valid;
  };
  // Each case edits a copy of the valid continuation; the validator and the parser of its JSON
  // must reach the same answer.
  std::vector<Case> cases = {
      {"empty workspace", [](auto& c) { c.workspace_id = ""; }, false},
      {"256 characters", [](auto& c) { c.channel_id = std::string(256, 'c'); }, true},
      {"257 characters", [](auto& c) { c.channel_id = std::string(257, 'c'); }, false},
      {"allowed punctuation", [](auto& c) { c.channel_id = "a-b.c:d_E9"; }, true},
      {"slash", [](auto& c) { c.workspace_id = "ws/a"; }, false},
      {"non-ASCII", [](auto& c) { c.channel_id = "c_\xC3\xA9"; }, false},
      {"microphone off", [](auto& c) { c.media.microphone = false; c.media.camera = true; }, false},
      {"nothing on", [](auto& c) { c.media = {false, false, false, false}; }, false},
      {"share audio with a share", [](auto& c) { c.media.screen_share = c.media.share_audio = true; }, false},
      {"share audio alone", [](auto& c) { c.media.share_audio = true; }, false},
      {"screen share", [](auto& c) { c.media.screen_share = true; }, true},
  };
  for (const auto& k : cases) {
    ChatCallContinuation c = good;
    k.edit(c);
    EXPECT_EQ(is_valid_continuation(c), k.valid) << k.what;
    EXPECT_EQ(parse_continuation(continuation_json(c)).has_value(), k.valid) << k.what;
  }
  EXPECT_FALSE(parse_continuation("not json"));
  EXPECT_FALSE(parse_continuation(R"({"workspace_id":"a","channel_id":"b"})"));
}

TEST(CallContinuation, ResumingTakesTheControlsWithoutAShareUnlessAsked) {
  CallSession call;
  call.deafened = call.expanded = true;
  ChatCallContinuation c{"ws_a", "c_b", {true, false, false, false}, {true, false, false, true}};
  // The result is true only when the media ask for a screen share and it is not paused; here there
  // is no share, so it is false. Resuming still joins c_b, keeps the muted microphone, turns a
  // switched-off camera into audio_only and clears deafened, expanded and sharing.
  EXPECT_FALSE(resume_call(call, c));
  EXPECT_TRUE(call.in_call && call.muted && call.audio_only);
  EXPECT_FALSE(call.deafened || call.expanded || call.sharing);
  EXPECT_EQ(call.channel, "c_b");
  // With the camera on and unmuted, audio_only is cleared, and the requested share makes the
  // result true.
  c.media = {true, true, true, false};
  c.controls.camera_muted = false;
  EXPECT_TRUE(resume_call(call, c));
  EXPECT_FALSE(call.audio_only);
  c.controls.screen_share_paused = true;
  // Pausing the share in controls turns the result back to false.
  EXPECT_FALSE(resume_call(call, c));
}

}  // namespace
}  // namespace chat
