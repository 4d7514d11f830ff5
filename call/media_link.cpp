/*
 * Hands a network transport built off the UI thread over to the UI thread. start opens a fresh
 * slot stamped with a new generation and calls the starter. The starter's side calls deliver, and
 * poll on the UI thread takes the transport, replays the remembered publications and peers onto it
 * and turns the link Ready. Until then current() answers the pending transport.
 */
#include "call/media_link.h"

#include <cstdlib>

namespace chat {

bool desktop_session_in_environment() {
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

bool MediaStartSlot::deliver(uint64_t generation, std::unique_ptr<MediaTransport> transport) {
  kivo_ui::WakeHandle wake;
  {
    std::lock_guard lock(m_mutex);
    if (!m_open || generation != m_generation || !transport) return false;
    m_result = std::move(transport);
    wake = m_wake;
  }
  // The wake is copied under the lock and called only after the lock is released.
  wake.wake();
  return true;
}

std::unique_ptr<MediaTransport> MediaStartSlot::take(uint64_t generation) {
  std::lock_guard lock(m_mutex);
  if (generation != m_generation) return nullptr;
  return std::move(m_result);
}

void MediaStartSlot::close() {
  // Declared before the lock, so the dropped transport is destroyed after the lock is released.
  std::unique_ptr<MediaTransport> dropped;
  std::lock_guard lock(m_mutex);
  m_open = false;
  dropped = std::move(m_result);
}

MediaLink::~MediaLink() {
  if (m_slot) m_slot->close();
}

void MediaLink::start(kivo_ui::WakeHandle wake) {
  if (!can_start()) return;
  // Clearing the flag makes can_start false afterwards, so a link starts the network at most once.
  m_desktop_session = false;
  m_slot = std::make_shared<MediaStartSlot>();
  {
    std::lock_guard lock(m_slot->m_mutex);
    m_slot->m_generation = ++m_generation;
    m_slot->m_wake = std::move(wake);
  }
  m_state = MediaLinkState::Starting;
  m_starter(m_slot, m_generation);
}

bool MediaLink::poll() {
  if (m_state == MediaLinkState::Starting && m_slot) {
    if (auto transport = m_slot->take(m_generation)) {
      m_transport = std::move(transport);
      for (MediaKind kind : m_pending.kinds) m_transport->publish(kind);
      for (const auto& [user, counter] : m_pending.peers) m_transport->note_peer(user, counter);
      m_pending = {};
      m_slot.reset();
      m_state = MediaLinkState::Ready;
      m_became_ready = true;
    }
  }
  // Stays true until take_became_ready clears it.
  return m_became_ready;
}

MediaTransport& MediaLink::current() {
  poll();
  if (m_state == MediaLinkState::Starting) return m_pending_transport;
  return *m_transport;
}

bool MediaLink::take_became_ready() {
  poll();
  bool r = m_became_ready;
  m_became_ready = false;
  return r;
}

}  // namespace chat
