// A CallHost that records what the call operations asked of it, over a real MediaLink.
#pragma once

#include <string>
#include <vector>

#include "call/call_operations.h"

namespace chat::testing {

// Each override records its call or returns a fixed answer: dispatch stores the action and reports
// success, participants returns the same roster whatever the channel, and each screen-capture
// request is answered with the next number counting from 1. sent<T> picks dispatched actions of
// one type and names lists every action's name, both in dispatch order.
struct FakeCallHost : CallHost {
  bool allow = true;
  std::string me = "u_me";
  std::vector<ChatAction> actions;
  std::vector<int> tones;
  std::vector<MediaPacket> played;
  std::vector<CallParticipant> roster;  // participants of every channel
  MediaLink link;
  uint64_t capture_requests = 0;
  int releases = 0;
  std::vector<MediaKind> stopped;

  bool permitted() const override { return allow; }
  const std::string& local_user() const override { return me; }
  bool dispatch(const ChatAction& action) override {
    actions.push_back(action);
    return true;
  }
  MediaLink& media() override { return link; }
  std::vector<CallParticipant> participants(const std::string&) override { return roster; }
  void play_tone(int hz) override { tones.push_back(hz); }
  std::optional<uint64_t> request_screen_capture() override { return ++capture_requests; }
  void stop_media_source(MediaKind kind) override { stopped.push_back(kind); }
  void release_media() override { ++releases; }
  void play_media(const MediaPacket& p) override { played.push_back(p); }

  template <typename T>
  std::vector<T> sent() const {
    std::vector<T> out;
    for (const auto& a : actions)
      if (auto* t = std::get_if<T>(&a)) out.push_back(*t);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& a : actions) out.emplace_back(chat_action_name(a));
    return out;
  }
};

}  // namespace chat::testing
