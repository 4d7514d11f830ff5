/*
 * Renders still screenshots of the chat window for named scenarios. apply_scenario sets flaps,
 * thread, menus, the attachment picker, editing, the composer or a demo call on a fresh ChatApp's
 * state, and render_screenshot then syncs a ShotFrame of the requested size, preloads images, lays
 * out, applies any floating-call placement, draws and writes a PNG. The floating-call step comes
 * after layout and draws once more itself, because the call chrome is placed from the regions that
 * drawing filled in. An unknown or empty scenario name only closes the right flap.
 */
#include "app/screenshot.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "call/call_view.h"
#include "runtime/ui/shot_frame.h"

namespace chat {

namespace {

constexpr const char* kEditText =
    "That's the one. Starting a huddle to walk through the grid \xE2\x80\x94 jump in. Moving it to 3pm so the "
    "west-coast folks can make it.";
constexpr const char* kComposerText =
    "Shipping the composer on the shared TextInput \xE2\x80\x94 real caret, selection, and Ctrl+C/V now.\n"
    "Enter sends, Shift+Enter for a new line.\nPlease check teh adress";

void close_flap(Flap& flap) {
  flap.override_state = FlapOverride::Closed;
  flap.v = 0;
}

void open_flap(Flap& flap) {
  flap.override_state = FlapOverride::Open;
  flap.v = 1;
}

// expanded is true for the call and share scenarios and false for collaboration and every
// floating-call one.
void enter_demo_call(CallSession& call, bool expanded) {
  call.in_call = true;
  call.channel = "c_huddle";
  call.expanded = expanded;
}

std::vector<AttachmentCandidate> demo_candidates() {
  return {
      {"kivo-demo://call-grid", "call-overlay-v3.png", 84992, false},
      {"kivo-demo://shared-shot", "design-handoff.png", 132480, false},
  };
}

// The image cache key of an attachment's blob field.
std::string image_key(const std::string& blob) {
  if (blob.rfind("kivo-demo://", 0) == 0) return blob;
  return "kivo-blob://" + blob;
}

// Step 8 of a floating-call scenario: where the surface is (attached, on the desktop, handed
// back, folded) and what the pointer is over. The regions of a first draw place its chrome.
void apply_floating_call(ChatApp& app, std::string_view name, kivo_ui::launch::shot_frame::ShotFrame& frame) {
  // Names not starting with floating-call return here, before the extra draw and layout.
  if (name.rfind("floating-call", 0) != 0) return;
  frame.draw(app);
  (void)frame.layout(app);
  ChatState& st = app.state();
  CallViewState& view = st.call_view;
  // The hand-over runs on a clock of its own, stopped part of the way through.
  auto now = std::make_shared<double>(0);
  view.placement = kivo_ui::FloatingPlacement([now] { return *now; });
  view.placement.set_window_bounds({0, 0, float(frame.width()), float(frame.height())});
  view.placement.set_attached_chrome(call_chrome_rect(st.view.regions, view.collapse));
  auto detach = [&] {
    view.placement.detach_to_desktop({760, 300});
    float w = 760, h = 320;
    // The detached surface is 760 by 320 with its right edge 48 and its bottom edge 56 inside the
    // frame; at 1280x800 its rect starts at 472, 424.
    view.placement.set_detached_rect({float(frame.width()) - w - 48, float(frame.height()) - h - 56, w, h});
  };
  const std::string_view collapse_prefix = "floating-call-collapse-";
  if (name == "floating-call" || name == "floating-call-hover") {
    detach();
    st.call.participants_open = true;
    if (name == "floating-call-hover") {
      view.hovered = true;
      st.view.hovered_call_control = ChatControl(control::CallMute{}).index();
    }
  } else if (name.rfind("floating-call-returning", 0) == 0) {
    detach();
    view.placement.reattach_to_app();
    *now = 0.08;
  } else if (name == "floating-call-returned") {
    detach();
    view.placement.reattach_to_app();
    view.placement.confirm_app_adoption();
  } else if (name.rfind(collapse_prefix, 0) == 0) {
    // The suffix is read as thousandths of folding: "250" gives collapse 0.75, anything over 1000
    // clamps to 0, and a suffix stoul cannot read counts as 0, leaving collapse at 1.
    std::string digits(name.substr(collapse_prefix.size()));
    unsigned long n = 0;
    try {
      n = std::stoul(digits);
    } catch (...) {
      n = 0;
    }
    view.collapse = 1.f - float(std::min(n, 1000ul)) / 1000.f;
    st.call.participants_open = false;
    // The chrome rect depends on collapse, so it is set again after collapse changes.
    view.placement.set_attached_chrome(call_chrome_rect(st.view.regions, view.collapse));
  }
}

// Starts every image a frame of this state will show, then waits for them (bounded).
void preload_images(ChatState& st) {
  // Message images are requested only when file permission is granted; attachment candidates are
  // requested either way.
  if (st.permissions.check(kivo_ui::permissions::PermissionKind::Files)) {
    for (const auto& m : st.model.all_messages)
      if (m.attachment)
        if (const auto* image = std::get_if<attachment::Image>(&*m.attachment)) st.images.get(image_key(image->blob));
  }
  for (const auto& c : st.view.attach.candidates) st.images.get(c.path);
  // The wait for the requested loads is capped at three seconds.
  st.images.block_until_idle(std::chrono::seconds(3));
}

}  // namespace

void apply_scenario(ChatApp& app, std::string_view name) {
  ChatState& st = app.m_state;
  ViewState& v = st.view;
  // Every scenario starts with the thread closed and the call surface at its default place; the
  // ones that show a thread or a call set them again.
  v.open_thread.reset();
  st.call_view.placement.reset();

  if (name == "narrow") {
    close_flap(v.left_flap);
    close_flap(v.right_flap);
  } else if (name == "history") {
    close_flap(v.right_flap);
    v.scroll.at_bottom = false;
    v.scroll.offset = 220;
  } else if (name == "starter") {
    app.request_seed_home();
  } else if (name == "people") {
    open_flap(v.right_flap);
  } else if (name == "thread-narrow") {
    v.open_thread = "m_concept";
    open_flap(v.right_flap);
  } else if (name == "collaboration") {
    v.open_thread = "m_concept";
    // Unlike open_flap, this sets only the override and leaves v as it was.
    v.right_flap.override_state = FlapOverride::Open;
    enter_demo_call(st.call, false);
  } else if (name == "context") {
    close_flap(v.right_flap);
    app.open_menu(MenuKind::Channel, "c_frontend", {240, 230});
  } else if (name == "msgmenu") {
    close_flap(v.right_flap);
    app.open_menu(MenuKind::Message, "m_me2", {360, 300});
  } else if (name == "attach" || name == "attach-loading" || name == "attach-error") {
    close_flap(v.right_flap);
    v.attach.open = true;
    v.attach.candidates = demo_candidates();
    if (name == "attach-loading") {
      // The loading shot has no candidates, a listing request of 0 and a status line instead.
      v.attach.candidates.clear();
      v.attach.listing_request = 0;
      v.attach.status = "Loading attachments\xE2\x80\xA6";
    } else if (name == "attach-error") {
      v.attach.status = "Attachment import failed: file is unavailable";
    }
  } else if (name == "edit") {
    close_flap(v.right_flap);
    std::string text = kEditText;
    v.editing = "m_me2";
    st.fields.edit.set_text(text);
    // The cursor goes at the end of the text, counted in bytes as text.size() gives them.
    st.fields.edit.set_cursor_pos(text.size());
    app.update_focus();
  } else if (name == "composer") {
    close_flap(v.right_flap);
    v.focus = FocusTarget::Main;
    app.set_composer_override(kComposerText);
  } else if (name == "call" || name == "share") {
    close_flap(v.right_flap);
    enter_demo_call(st.call, true);
    st.call.sharing = name == "share";
  } else if (name.rfind("floating-call", 0) == 0) {
    close_flap(v.right_flap);
    enter_demo_call(st.call, false);
  } else {
    close_flap(v.right_flap);
  }
}

kivo::Status render_screenshot(const kivo_ui::launch::ScreenshotRequest& request) {
  // Without an output path it fails before building any state.
  if (!request.output) return kivo::make_error("missing screenshot output");
  ChatApp app;
  apply_scenario(app, request.scenario.value_or(""));

  // 1280x800 when the request gives no size, the same as default_window_size.
  kivo_ui::Size size = request.size.value_or(kivo_ui::Size{1280, 800});
  kivo_ui::launch::shot_frame::ShotFrame frame(int(size.w), int(size.h), kivo_ui::launch::shot_theme(request));
  frame.sync(app);
  // Images are preloaded after sync and before layout and draw, so the drawn frame can use any
  // that finished loading.
  preload_images(app.state());
  KIVO_TRY(frame.layout(app));
  apply_floating_call(app, request.scenario.value_or(""), frame);
  frame.draw(app);
  frame.draw_floating_surfaces(app);
  KIVO_TRY(frame.write_png(*request.output));
  std::printf("chat: wrote shot to %s\n", request.output->c_str());
  std::fflush(stdout);
  return {};
}

}  // namespace chat
