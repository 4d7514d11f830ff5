// The call through a whole application object: joining from the sidebar, the floating surface
// with its descriptor and controls, dragging and detaching it, the expanded overlay.
#include <algorithm>

#include "model/hydration.h"
#include "tests/app/app_fixture.h"

namespace chat::testing {
namespace {

using kivo_ui::FloatingMode;

// Each test starts in a call: the constructor clicks the centre of the huddle voice channel's
// region in the sidebar; if that region is missing, no click happens and the later checks fail.
struct CallFixture : AppFixture {
  CallFixture() {
    auto p = centre_of(control::VoiceChannel{"c_huddle"});
    EXPECT_TRUE(p);
    if (p) click(*p);
  }
  // Reads the local user's entry from the document's roster for c_huddle; nullopt means the
  // document records no participation.
  std::optional<CallParticipant> me() {
    for (const auto& p : call_participants(app.document(), "c_huddle"))
      if (p.user == "u_me") return p;
    return std::nullopt;
  }
  // A control counts as clickable when it currently has a hit region.
  bool has_hit(const ChatControl& c) const { return centre_of(c).has_value(); }
  // Returned by reference so tests can move or adopt the surface directly.
  kivo_ui::FloatingPlacement& placement() { return st().call_view.placement; }
};

TEST(CallApp, JoiningFromTheSidebarShowsTheFloatingSurfaceAndPublishes) {
  CallFixture f;
  ASSERT_TRUE(f.st().call.in_call);
  EXPECT_EQ(f.st().call.channel, "c_huddle");
  auto me = f.me();
  ASSERT_TRUE(me);
  // On joining, the local entry carries this ticket and is talking.
  EXPECT_EQ(me->ticket, "sim://local");
  EXPECT_TRUE(me->talking);

  auto surfaces = f.app.floating_surfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].surface_id, "chat-call:c_huddle");
  EXPECT_EQ(surfaces[0].title, "Active call");
  EXPECT_EQ(surfaces[0].restore_key, "active-call:c_huddle");
  EXPECT_EQ(surfaces[0].geometry, f.placement().attached_rect());
  // Intersecting with the content region leaves the geometry unchanged, so the surface lies wholly
  // inside the content area.
  EXPECT_TRUE(f.st().view.regions.content.intersect(surfaces[0].geometry) == surfaces[0].geometry);
  for (ChatControl c : {ChatControl(control::CallMute{}), ChatControl(control::CallDeafen{}),
                        ChatControl(control::CallExpand{}), ChatControl(control::CallLeave{}),
                        ChatControl(control::CallParticipantsToggle{})})
    EXPECT_TRUE(f.has_hit(c)) << c.index();
  // The continuation names the call while it runs.
  auto json = f.app.call_continuation_json();
  ASSERT_TRUE(json);
  EXPECT_NE(json->find("\"channel_id\":\"c_huddle\""), std::string::npos);
}

TEST(CallApp, TheSurfaceButtonsMuteAndLeave) {
  CallFixture f;
  // The surface's bar lies over the sidebar's footer buttons nowhere: click its own Mute.
  auto mute = f.centre_of(control::CallMute{});
  ASSERT_TRUE(mute);
  // The press lands inside the surface, so it reaches the surface's own Mute rather than a sidebar
  // footer button.
  ASSERT_TRUE(f.st().call_view.surface.contains(*mute));
  f.click(*mute);
  EXPECT_TRUE(f.st().call.muted);
  EXPECT_TRUE(f.me()->muted);
  // Muting also clears talking in the roster.
  EXPECT_FALSE(f.me()->talking);

  // Leaving removes the roster entry, the surface, its drag handle and the continuation together.
  f.click(*f.centre_of(control::CallLeave{}));
  EXPECT_FALSE(f.st().call.in_call);
  EXPECT_FALSE(f.me());
  EXPECT_TRUE(f.app.floating_surfaces().empty());
  EXPECT_FALSE(f.has_hit(control::CallDragHandle{}));
  EXPECT_FALSE(f.app.call_continuation_json());
}

TEST(CallApp, DraggingMovesTheSurfaceAndADoubleClickDetachesIt) {
  CallFixture f;
  kivo_ui::Rect before = f.placement().attached_rect();
  kivo_ui::Point grip{before.x + 20, before.y + 20};
  // Pressing 20 px inside the top-left corner grabs the surface; a move of (-200, +100) and a
  // release shift the attached rect by exactly those offsets.
  f.press(grip);
  EXPECT_TRUE(f.app.pointer_drag_active());
  f.send(kivo_ui::PointerMoveEvent{{grip.x - 200, grip.y + 100}, {}});
  f.release({grip.x - 200, grip.y + 100});
  EXPECT_FALSE(f.app.pointer_drag_active());
  kivo_ui::Rect after = f.placement().attached_rect();
  EXPECT_FLOAT_EQ(after.x, before.x - 200);
  EXPECT_FLOAT_EQ(after.y, before.y + 100);
  // The pointer ends over the moved surface, so it stays hovered.
  EXPECT_TRUE(f.st().call_view.hovered);

  grip = {after.x + 20, after.y + 20};
  // A click count of 2 is a double click, which detaches the surface into a window at least 760
  // wide.
  f.send(kivo_ui::PointerButtonEvent{grip, kivo_ui::PointerButton::Primary, true, 2, {}});
  EXPECT_EQ(f.placement().mode(), FloatingMode::Detached);
  EXPECT_GE(f.placement().detached_rect().w, 760);
  // A detached surface is not part of the window: its controls are not hit regions here.
  EXPECT_FALSE(f.has_hit(control::CallExpand{}));
  // Mute is still hit through the sidebar footer.
  EXPECT_TRUE(f.has_hit(control::CallMute{}));  // the footer's buttons stay
  // Closing its desktop window hands it back; once adopted it is attached again.
  f.app.floating_surface_closed("chat-call:c_huddle");
  EXPECT_EQ(f.placement().mode(), FloatingMode::Returning);
  EXPECT_TRUE(f.app.needs_animation_frame());
  f.placement().confirm_app_adoption();
  f.run_frame();
  EXPECT_TRUE(f.has_hit(control::CallExpand{}));
}

TEST(CallApp, ADetachedSurfaceIsClickedInItsOwnWindow) {
  CallFixture f;
  const std::string id = "chat-call:c_huddle";
  using kivo_ui::PointerButton;
  using kivo_ui::PointerButtonEvent;
  // Sends a primary press to the named surface; the result says whether the surface took it.
  auto press = [&](kivo_ui::Point p) { return f.app.floating_surface_event(id, PointerButtonEvent{p, PointerButton::Primary, true, 1, {}}); };
  // The regions of the surface as its desktop window last drew it, in that window's coordinates.
  auto in_window = [&](const ChatControl& c) -> std::optional<kivo_ui::Point> {
    for (const auto& h : f.st().detached_hits.regions)
      if (h.control == c) return kivo_ui::Point{h.rect.x + h.rect.w / 2, h.rect.y + h.rect.h / 2};
    return std::nullopt;
  };
  kivo_ui::Rect r = f.placement().attached_rect();
  // While attached, events addressed to the surface id are refused.
  EXPECT_FALSE(press({r.x + r.w / 2, r.y + r.h / 2})) << "an attached surface takes its input through the window";
  f.send(PointerButtonEvent{{r.x + 20, r.y + 20}, PointerButton::Primary, true, 2, {}});
  ASSERT_EQ(f.placement().mode(), FloatingMode::Detached);
  // Drawing the floating surfaces fills detached_hits in the window's own coordinates, which
  // in_window reads; an x below the detached width shows they are window-local.
  f.frame.draw_floating_surfaces(f.app);

  auto mute = in_window(control::CallMute{});
  ASSERT_TRUE(mute);
  EXPECT_LT(mute->x, f.placement().detached_rect().w);
  // Moving over Mute inside the window sets the hovered call control.
  EXPECT_TRUE(f.app.floating_surface_event(id, kivo_ui::PointerMoveEvent{*mute, {}}));
  EXPECT_EQ(f.st().view.hovered_call_control, ChatControl(control::CallMute{}).index());
  EXPECT_TRUE(press(*mute));
  EXPECT_TRUE(f.st().call.muted);
  EXPECT_TRUE(f.me()->muted);
  // The desktop window's title bar moves it; the surface's own strip does nothing there.
  EXPECT_FALSE(press({20, 20}));
  EXPECT_EQ(f.placement().mode(), FloatingMode::Detached);
  EXPECT_FALSE(f.app.floating_surface_event("chat-call:elsewhere", PointerButtonEvent{*mute, PointerButton::Primary, true, 1, {}}));

  // Drawing again after a frame refreshes the regions before looking up Leave.
  f.run_frame();
  f.frame.draw_floating_surfaces(f.app);
  auto leave = in_window(control::CallLeave{});
  ASSERT_TRUE(leave);
  EXPECT_TRUE(press(*leave));
  EXPECT_FALSE(f.st().call.in_call);
  EXPECT_FALSE(f.me());
}

TEST(CallApp, TheExpandedOverlayCoversTheConversation) {
  CallFixture f;
  f.click(*f.centre_of(control::CallExpand{}));
  ASSERT_TRUE(f.st().call.expanded);
  for (ChatControl c : {ChatControl(control::CallMute{}), ChatControl(control::CallDeafen{}),
                        ChatControl(control::CallAudioOnly{}), ChatControl(control::CallExpand{}),
                        ChatControl(control::CallLeave{})})
    EXPECT_TRUE(f.has_hit(c)) << c.index();
  // Nothing of the conversation beneath can be clicked.
  kivo_ui::Rect content = f.st().view.regions.content;
  // Every hit region lying wholly inside the content area must be a call control, so nothing
  // beneath the overlay takes clicks.
  for (const auto& h : f.st().hits.regions) {
    if (content.intersect(h.rect) == h.rect) {
      EXPECT_TRUE(is_call_control(h.control)) << h.control.index();
    }
  }
  f.click(*f.centre_of(control::CallAudioOnly{}));
  EXPECT_TRUE(f.me()->audio_only);
  // Escape collapses the overlay but leaves the call running.
  f.key(kivo_ui::Key::Escape);
  EXPECT_FALSE(f.st().call.expanded);
  EXPECT_TRUE(f.st().call.in_call);
}

}  // namespace
}  // namespace chat::testing
