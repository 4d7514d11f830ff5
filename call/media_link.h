// MediaLink: the transport call media uses now. It starts on the simulated loop-back; the first
// join in a desktop session starts the network transport off the UI thread, and while that runs
// publications and peers are remembered and media is dropped.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "call/media_transport.h"
#include "runtime/ui/wake_handle.h"

namespace chat {

enum class MediaLinkState { Ready, Starting };

// Where a started network transport is handed back to the UI thread: one slot per start,
// guarded by the start's generation number.
class MediaStartSlot {
public:
  // From any thread: keeps the transport only for the current generation and an open slot, then
  // wakes the UI. Answers whether it was kept.
  bool deliver(uint64_t generation, std::unique_ptr<MediaTransport> transport);
  std::unique_ptr<MediaTransport> take(uint64_t generation);  // the UI thread's poll, without waiting
  void close();  // the link is gone: later deliveries are dropped

private:
  friend class MediaLink;
  std::mutex m_mutex;
  bool m_open = true;
  uint64_t m_generation = 0;
  kivo_ui::WakeHandle m_wake;
  std::unique_ptr<MediaTransport> m_result;
};

// Builds the network transport (on a thread or task of its own) and delivers it into the slot.
using NetworkStarter = std::function<void(std::shared_ptr<MediaStartSlot> slot, uint64_t generation)>;

// True when the environment names a desktop session (DBUS_SESSION_BUS_ADDRESS or WAYLAND_DISPLAY).
bool desktop_session_in_environment();

class MediaLink {
public:
  explicit MediaLink(bool desktop_session = false) : m_desktop_session(desktop_session) {}
  ~MediaLink();
  MediaLink(const MediaLink&) = delete;
  MediaLink& operator=(const MediaLink&) = delete;

  MediaLinkState state() const { return m_state; }
  bool desktop_session() const { return m_desktop_session; }
  void set_desktop_session(bool present) { if (m_state == MediaLinkState::Ready && !m_slot) m_desktop_session = present; }
  void set_network_starter(NetworkStarter starter) { m_starter = std::move(starter); }

  // True when start() would start the network now.
  bool can_start() const { return m_state == MediaLinkState::Ready && m_desktop_session && m_starter != nullptr; }
  void start(kivo_ui::WakeHandle wake = {});
  MediaTransport& current();   // polls a pending start first
  bool poll();                 // polls a pending start; true while a just-ready link awaits its ticket
  bool take_became_ready();

  const MediaBookkeeping& pending() const { return m_pending; }

private:
  MediaLinkState m_state = MediaLinkState::Ready;
  bool m_desktop_session;
  bool m_became_ready = false;
  std::unique_ptr<MediaTransport> m_transport = std::make_unique<SimulatedTransport>();
  MediaBookkeeping m_pending;
  PendingTransport m_pending_transport{m_pending};
  NetworkStarter m_starter;
  std::shared_ptr<MediaStartSlot> m_slot;
  uint64_t m_generation = 0;
};

}  // namespace chat
