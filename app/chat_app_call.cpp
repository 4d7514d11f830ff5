// ChatApp as the host of the call operations and of the floating call surface: the document and
// media link the operations reach, the surface's descriptor and drawing, and its pointer gestures.
#include <algorithm>

#include "actions/describe_chat_action.h"
#include "app/chat_app.h"
#include "call/call_continuation.h"
#include "call/call_view.h"
#include "model/hydration.h"
#include "runtime/ui/text_renderer.h"

namespace chat {

namespace {

constexpr kivo_ui::Size kDetachedMinSize{760, 300};

std::string surface_id(const CallSession& call) { return "chat-call:" + call.channel; }

}  // namespace

std::vector<CallParticipant> ChatApp::participants(const std::string& channel) {
  return call_participants(document(), channel);
}

void ChatApp::start_media_link() { m_media.start(m_ctx ? m_ctx->wake : kivo_ui::WakeHandle{}); }

void ChatApp::reset_call_view() { chat::reset_call_view(m_state.call_view); }

std::optional<std::string> ChatApp::call_continuation_json() const {
  auto c = call_continuation(m_state.call, m_state.model.channels);
  if (!c) return std::nullopt;
  return continuation_json(*c);
}

std::vector<kivo_ui::FloatingSurfaceDescriptor> ChatApp::floating_surfaces() {
  const CallSession& call = m_state.call;
  if (!call.in_call) return {};
  return {{surface_id(call), "Active call", std::string(kAppId), "active-call:" + call.channel,
           m_state.call_view.surface}};
}

kivo_ui::FloatingPlacement* ChatApp::floating_placement(const std::string& id) {
  if (!m_state.call.in_call || id != surface_id(m_state.call)) return nullptr;
  return &m_state.call_view.placement;
}

void ChatApp::draw_floating_surface(const std::string& id, kivo_ui::Canvas& canvas) {
  if (!floating_placement(id)) return;
  // Its regions are kept apart from the window's: a detached surface is clicked in its own window.
  m_state.detached_hits.clear();
  ViewCtx vc{canvas, kivo_ui::TextRenderer::shared(), canvas.theme(), m_state, m_catalog, m_ctx ? m_ctx->now : 0,
             &m_state.detached_hits};
  kivo_ui::Size size = canvas.size();
  draw_call_surface(vc, {0, 0, size.w, size.h}, true);
}

bool ChatApp::floating_surface_event(const std::string& id, const kivo_ui::Event& event) {
  kivo_ui::FloatingPlacement* p = floating_placement(id);
  if (!p || !p->is_detached()) return false;
  std::optional<size_t>& hovered = m_state.view.hovered_call_control;
  const HitRegions& hits = m_state.detached_hits;
  if (const auto* move = std::get_if<kivo_ui::PointerMoveEvent>(&event)) {
    std::optional<size_t> over;
    if (const HitRegion* r = hits.at(move->pos); r && is_call_control(r->control)) over = r->control.index();
    bool changed = over != hovered;
    hovered = over;
    return changed;
  }
  if (std::holds_alternative<kivo_ui::PointerLeaveEvent>(event)) {
    bool changed = hovered.has_value();
    hovered.reset();
    return changed;
  }
  const auto* button = std::get_if<kivo_ui::PointerButtonEvent>(&event);
  if (!button || !button->pressed || button->button != kivo_ui::PointerButton::Primary) return false;
  const HitRegion* r = hits.at(button->pos);
  // The desktop window is moved by its own title bar: the surface's drag strip does nothing here.
  if (!r || std::holds_alternative<control::CallDragHandle>(r->control)) return false;
  ChatControl control = r->control;
  activate(control);
  return true;
}

void ChatApp::settle_call_handoff() {
  kivo_ui::FloatingPlacement& p = m_state.call_view.placement;
  if (p.mode() == kivo_ui::FloatingMode::Returning && !p.is_handoff_animating()) p.confirm_app_adoption();
  if (!m_state.call.in_call && p.mode() != kivo_ui::FloatingMode::Attached) p.reset();
}

bool ChatApp::call_pointer_press(const kivo_ui::PointerButtonEvent& button) {
  kivo_ui::FloatingPlacement& p = m_state.call_view.placement;
  if (!m_state.call.in_call || m_state.call.expanded) return false;
  if (button.clicks >= 2) {
    // A double click pops the surface out to the desktop (the desktop window's close brings it back).
    p.detach_to_desktop(kDetachedMinSize);
    // Where it was, pulled back so that the larger desktop window stays over the application's.
    kivo_ui::Rect r = p.detached_rect();
    r.x = std::max(m_bounds.x, std::min(r.x, m_bounds.right() - r.w));
    r.y = std::max(m_bounds.y, std::min(r.y, m_bounds.bottom() - r.h));
    p.set_detached_rect(r);
    m_state.call_view.hovered = false;
    m_redraw_after_sync = true;
    return true;
  }
  m_call_drag_start = button.pos;
  p.set_window_bounds(m_bounds);
  p.begin_drag(button.pos);
  return true;
}

bool ChatApp::call_pointer_move(kivo_ui::Point pos) {
  CallViewState& view = m_state.call_view;
  bool changed = false;
  if (view.placement.dragging()) {
    view.placement.update_drag(pos);
    changed = true;
  }
  bool over = m_state.call.in_call && !m_state.call.expanded && view.placement.is_attached() && view.placement.attached_rect().contains(pos);
  if (over != view.hovered) {
    view.hovered = over;
    changed = true;
  }
  return changed;
}

bool ChatApp::call_pointer_release(kivo_ui::Point pos) {
  kivo_ui::FloatingPlacement& p = m_state.call_view.placement;
  if (!p.dragging()) return false;
  p.update_drag(pos);
  p.end_drag();
  // Let go outside the window: the surface leaves for the desktop where it was dropped.
  if (!m_bounds.contains(pos) && !m_bounds.empty()) {
    p.detach_to_desktop(kDetachedMinSize);
    kivo_ui::Rect r = p.detached_rect();
    p.set_detached_rect({pos.x - r.w / 2, pos.y - 20, r.w, r.h});
  }
  m_redraw_after_sync = true;
  return true;
}

}  // namespace chat
