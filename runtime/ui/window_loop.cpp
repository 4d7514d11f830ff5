/*
 * Runs the application's root widget in an SDL window whose frames are drawn with Cairo.
 * run_window sets up SDL, the theme, the clipboard and a cross-thread wake handle, builds the
 * widget, then loops: it waits for or polls SDL events, turns them into toolkit events, drains
 * automation requests and draws a frame when one is due. Every main-window event passes through
 * dispatch, which sends it to the search palette while that is open, opens the palette on its
 * shortcut, and otherwise hands it to the widget. After drawing, each frame gives every detached
 * floating surface a desktop window of its own and destroys the windows of surfaces no longer
 * detached.
 */
#include "runtime/ui/window_loop.h"

#include <SDL2/SDL.h>
#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

#include "runtime/ui/access_node.h"
#include "runtime/ui/automation_door.h"
#include "runtime/ui/clipboard.h"
#include "runtime/ui/floating_draw.h"
#include "runtime/ui/floating_placement.h"
#include "runtime/ui/search_palette.h"
#include "runtime/ui/text_renderer.h"
#include "runtime/ui/theme.h"
#include "runtime/ui/transition.h"

namespace kivo_ui::launch {

// An environment value is used only within 0.5 to 4; an unparsable or out-of-range value falls
// through to the display DPI. That is rounded to quarter steps and clamped to 1..4: a horizontal
// DPI of 150 gives 150/96 = 1.5625, times 4 is 6.25, which rounds to 6, so the scale is 1.5.
float display_scale_factor() {
  if (const char* env = std::getenv("KIVO_UI_SCALE")) {
    float v = std::strtof(env, nullptr);
    if (v >= 0.5f && v <= 4.f) return v;
  }
  float ddpi = 0, hdpi = 0, vdpi = 0;
  // The DPI is asked only once the video subsystem is up; run_window calls this after SDL_Init.
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 0) {
    float s = std::round(hdpi / 96.f * 4) / 4;  // quarter steps
    return std::clamp(s, 1.f, 4.f);
  }
  return 1.f;
}

namespace {

// One top-level window with the Cairo surface its frames are drawn into.
struct NativeWindow {
  // Owns the SDL window and the Cairo image surface, and frees both on destruction; pw and ph are
  // the surface's size in pixels.
  SDL_Window* window = nullptr;
  cairo_surface_t* surface = nullptr;
  int pw = 0, ph = 0;

  ~NativeWindow() {
    if (surface) cairo_surface_destroy(surface);
    if (window) SDL_DestroyWindow(window);
  }

  // Draws one frame through draw(canvas) and shows it.
  template <typename DrawFn>
  void present(const Theme& theme, DrawFn&& draw) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) return;
    // The Cairo surface is recreated whenever the window surface's pixel size changes, so the
    // canvas always covers the whole window.
    if (!surface || target->w != pw || target->h != ph) {
      if (surface) cairo_surface_destroy(surface);
      pw = target->w;
      ph = target->h;
      surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    }
    cairo_t* cr = cairo_create(surface);
    // Drawing happens in logical units: the canvas size is the pixel size divided by the scale,
    // and Cairo scales every stroke back up to pixels.
    cairo_scale(cr, theme.scale, theme.scale);
    Canvas canvas(cr, Size{pw / theme.scale, ph / theme.scale}, theme);
    draw(canvas);
    cairo_destroy(cr);
    // Cairo requires a flush before its pixel data is read directly; the SDL surface below wraps
    // that data with the Cairo stride and copies nothing.
    cairo_surface_flush(surface);
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), pw, ph, 32,
                                                            cairo_image_surface_get_stride(surface),
                                                            SDL_PIXELFORMAT_ARGB8888);
    if (frame) {
      // Blending is off so the blit replaces the window's pixels instead of compositing the
      // frame's alpha over the previous frame.
      SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
      SDL_BlitSurface(frame, nullptr, target, nullptr);
      SDL_FreeSurface(frame);
    }
    SDL_UpdateWindowSurface(window);
  }
};

Modifiers mods_of(Uint16 m) {
  Modifiers out;
  out.shift = m & KMOD_SHIFT;
  out.ctrl = m & KMOD_CTRL;
  out.alt = m & KMOD_ALT;
  out.super = m & KMOD_GUI;
  return out;
}

KeyEvent key_of(const SDL_KeyboardEvent& k) {
  // Keys not listed below and not printable characters leave the event's default key; Space sets
  // both its key and the ' ' character.
  KeyEvent e;
  e.pressed = k.type == SDL_KEYDOWN;
  e.repeat = k.repeat != 0;
  e.mods = mods_of(k.keysym.mod);
  SDL_Keycode c = k.keysym.sym;
  switch (c) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: e.key = Key::Enter; break;
    case SDLK_ESCAPE: e.key = Key::Escape; break;
    case SDLK_TAB: e.key = Key::Tab; break;
    case SDLK_BACKSPACE: e.key = Key::Backspace; break;
    case SDLK_DELETE: e.key = Key::Delete; break;
    case SDLK_LEFT: e.key = Key::Left; break;
    case SDLK_RIGHT: e.key = Key::Right; break;
    case SDLK_UP: e.key = Key::Up; break;
    case SDLK_DOWN: e.key = Key::Down; break;
    case SDLK_HOME: e.key = Key::Home; break;
    case SDLK_END: e.key = Key::End; break;
    case SDLK_PAGEUP: e.key = Key::PageUp; break;
    case SDLK_PAGEDOWN: e.key = Key::PageDown; break;
    case SDLK_SPACE: e.key = Key::Space; e.character = ' '; break;
    case SDLK_INSERT: e.key = Key::Insert; break;
    case SDLK_F1: e.key = Key::F1; break;
    case SDLK_F2: e.key = Key::F2; break;
    case SDLK_F10: e.key = Key::F10; break;
    default:
      // SDL gives printable keys their Unicode code point as keycode; keycodes carrying the
      // scancode mask and values past the Unicode range are not treated as characters.
      if (c > 0 && c < 0x110000 && !(c & SDLK_SCANCODE_MASK)) {
        e.key = Key::Character;
        e.character = char32_t(c);
      }
  }
  return e;
}

Uint32 wake_event_type() {
  // Registered once, on the first call, so every caller shares the same user event type.
  static Uint32 type = SDL_RegisterEvents(1);
  return type;
}

// Writes `text` to `path` through a temporary file, so a reader never sees half a file.
void write_file_atomically(const char* path, const std::string& text) {
  // The rename happens only when the whole text was written and the file closed cleanly; on any
  // failure the target file keeps its old content.
  std::string tmp = std::string(path) + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) == 0 && ok) std::rename(tmp.c_str(), path);
  }
}

// KIVO_UI_FRAME_COUNT_FILE names a file that holds the number of frames drawn (for tests).
struct FrameCounter {
  // Read once, when the counter is made; with the variable unset, tick only counts.
  const char* path = std::getenv("KIVO_UI_FRAME_COUNT_FILE");
  uint64_t frames = 0;
  void tick() {
    ++frames;
    if (path) write_file_atomically(path, std::to_string(frames) + "\n");
  }
};

// KIVO_UI_ACCESS_FILE names a file that holds the root widget's accessibility tree as JSON
// (for tests); it is rewritten after a frame whose tree differs from the one last written.
struct AccessTreeWriter {
  const char* path = std::getenv("KIVO_UI_ACCESS_FILE");
  std::string last;
  void after_frame(const Widget& widget) {
    if (!path) return;
    a11y::AccessNode root;
    if (!widget.accessibility(root)) return;
    std::string text = a11y::to_json(root).dump();
    // An unchanged tree is not rewritten, so the file changes only when the accessibility tree
    // does.
    if (text == last) return;
    write_file_atomically(path, text + "\n");
    last = std::move(text);
  }
};

}  // namespace

// Answers 0 after a normal quit and 1 when SDL, the main window or the widget cannot be created;
// each failure path releases what was set up before it.
int run_window(const WindowOptions& options, const std::function<std::unique_ptr<Widget>(WidgetContext&)>& make_widget) {
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::cerr << "cannot open a window: " << SDL_GetError() << "\n";
    return 1;
  }
  float scale = display_scale_factor();
  Theme theme = Theme::light(scale);
  TextRenderer::shared().set_font_families(theme.font_families());

  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!options.decorated) flags |= SDL_WINDOW_BORDERLESS;
  flags |= options.start_hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  auto main_window = std::make_unique<NativeWindow>();
  main_window->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         int(options.size.w * scale), int(options.size.h * scale), flags);
  if (!main_window->window) {
    std::cerr << "cannot open a window: " << SDL_GetError() << "\n";
    SDL_Quit();
    return 1;
  }
  Uint32 main_id = SDL_GetWindowID(main_window->window);

  clipboard::install({[] {
                        char* t = SDL_GetClipboardText();
                        std::string s = t ? t : "";
                        SDL_free(t);
                        return s;
                      },
                      [](const std::string& s) { SDL_SetClipboardText(s.c_str()); }});

  // Wake-ups from other threads: at most one user event is queued at a time.
  auto wake_pending = std::make_shared<std::atomic<bool>>(false);
  Uint32 wake_type = wake_event_type();
  WidgetContext ctx;
  ctx.interactive = true;
  ctx.scale = scale;
  // The exchange lets only the first wake push an event; later wakes are dropped until the loop
  // receives that event and clears the flag, so a burst of wakes from a worker thread queues a
  // single SDL event.
  ctx.wake = WakeHandle([wake_pending, wake_type] {
    if (wake_pending->exchange(true)) return;
    SDL_Event e{};
    e.type = wake_type;
    SDL_PushEvent(&e);
  });

  std::unique_ptr<Widget> widget = make_widget(ctx);
  if (!widget) {
    std::cerr << "the application created no widget\n";
    clipboard::install({});
    main_window.reset();
    SDL_Quit();
    return 1;
  }
  widget->set_focus(true);
  // Text input must be started for SDL to deliver the text and composition events dispatched
  // below.
  SDL_StartTextInput();

  // The automation door: its requests run here, between frames, on this thread.
  std::unique_ptr<automation::AutomationDoor> door;
  if (options.automation_socket) {
    auto opened = automation::AutomationDoor::open(*options.automation_socket, ctx.wake);
    if (opened.ok())
      door = std::move(opened).value();
    else
      std::cerr << "note: no automation door: " << opened.error().message << "\n";
  }
  // Requests run between frames, so the clock is refreshed before each one.
  auto run_automation = [&](const automation::Request& request) {
    ctx.now = monotonic_seconds();
    return automation::run_request(*widget, ctx, request);
  };

  std::map<std::string, std::unique_ptr<NativeWindow>> floating;  // detached surfaces by id
  FrameCounter counter;
  AccessTreeWriter access_writer;
  bool running = true, need_frame = true;

  // The search palette (Ctrl+K) takes every event while it is open.
  search::SearchPalette palette;
  // A resource with no "open" action is ignored silently; a failing action is only reported on
  // stderr.
  auto open_resource = [&](const kivo_actions::Resource& resource) {
    const kivo_actions::ActionSpec* open = resource.find_action("open");
    if (!open) return;
    auto status = widget->perform_encoded_action(ctx, kivo_actions::resource::invoke(*open, {}));
    if (!status.ok()) std::cerr << "note: cannot open " << resource.address << ": " << status.error().message << "\n";
  };

  auto dispatch = [&](const Event& e) {
    // Clearing the request here lets the widget's handling of this one event set it anew.
    ctx.redraw_requested = false;
    need_frame = true;  // input always gets a frame
    if (palette.is_open()) {
      if (auto chosen = palette.handle_event(e).chosen) open_resource(*chosen);
      return;
    }
    // The shortcut opens the palette only when the widget offers at least one provider; otherwise
    // the key reaches the widget like any other.
    if (const auto* key = std::get_if<KeyEvent>(&e); key && search::is_palette_shortcut(*key)) {
      if (auto providers = widget->search_providers(ctx); !providers.empty()) {
        palette.open(std::move(providers));
        return;
      }
    }
    widget->handle_event(ctx, e);
  };
  auto to_logical = [&](int x, int y) { return Point{x / scale, y / scale}; };
  // Pointer input in the desktop window of a detached surface goes to its host.
  auto to_floating = [&](Uint32 window_id, const Event& e) {
    // Events from a window that matches no detached surface, or arriving while the widget has no
    // floating host, are dropped.
    FloatingSurfaceHost* host = widget->floating_host();
    if (!host) return;
    for (const auto& [surface_id, win] : floating)
      if (SDL_GetWindowID(win->window) == window_id) {
        if (host->floating_surface_event(surface_id, e)) need_frame = true;
        return;
      }
  };
  auto button_of = [&](const SDL_MouseButtonEvent& ev) {
    PointerButtonEvent b;
    b.pos = to_logical(ev.x, ev.y);
    b.pressed = ev.type == SDL_MOUSEBUTTONDOWN;
    b.clicks = ev.clicks;
    b.mods = mods_of(SDL_GetModState());
    // Buttons other than right and middle, including extra side buttons, are reported as primary.
    b.button = ev.button == SDL_BUTTON_RIGHT    ? PointerButton::Secondary
               : ev.button == SDL_BUTTON_MIDDLE ? PointerButton::Middle
                                                : PointerButton::Primary;
    return b;
  };

  auto handle = [&](const SDL_Event& ev) {
    if (ev.type == wake_type) {
      wake_pending->store(false);
      need_frame = true;
      return;
    }
    switch (ev.type) {
      case SDL_QUIT: running = false; break;
      case SDL_WINDOWEVENT: {
        Uint32 id = ev.window.windowID;
        // Events of a floating window never reach dispatch. A move or resize stores the window's
        // rect relative to the main window in logical units: main window at x 100, floating window
        // at x 400, scale 2 gives x = (400 - 100) / 2 = 150.
        if (id != main_id) {
          for (auto it = floating.begin(); it != floating.end(); ++it) {
            if (SDL_GetWindowID(it->second->window) != id) continue;
            FloatingSurfaceHost* host = widget->floating_host();
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE && host) host->floating_surface_closed(it->first);
            if (ev.window.event == SDL_WINDOWEVENT_LEAVE && host) host->floating_surface_event(it->first, PointerLeaveEvent{});
            if (ev.window.event == SDL_WINDOWEVENT_MOVED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
              if (FloatingPlacement* p = host ? host->floating_placement(it->first) : nullptr) {
                int mx, my, fx, fy, fw, fh;
                SDL_GetWindowPosition(main_window->window, &mx, &my);
                SDL_GetWindowPosition(it->second->window, &fx, &fy);
                SDL_GetWindowSize(it->second->window, &fw, &fh);
                p->set_detached_rect({(fx - mx) / scale, (fy - my) / scale, fw / scale, fh / scale});
              }
            }
            break;
          }
          need_frame = true;
          break;
        }
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_CLOSE: running = false; break;
          case SDL_WINDOWEVENT_LEAVE: dispatch(PointerLeaveEvent{}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: dispatch(FocusEvent{true}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: dispatch(FocusEvent{false}); break;
          default: need_frame = true;  // exposed, resized, shown
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (ev.key.windowID == main_id) dispatch(key_of(ev.key));
        break;
      case SDL_TEXTINPUT:
        if (ev.text.windowID == main_id) dispatch(TextInputEvent{ev.text.text});
        break;
      case SDL_TEXTEDITING: {
        std::string text = ev.edit.text;
        // The loop counts UTF-8 lead bytes until it reaches the caret's character index, then the
        // while loop steps past that character's continuation bytes. For "héllo" with start 2, 'h'
        // gives cursor 1, the lead byte of 'é' gives cursor 2, and its continuation byte moves it
        // to 3, the byte just after 'é'.
        int cursor = 0;  // SDL counts the caret in characters; convert to bytes
        for (int i = 0, chars = 0; i < int(text.size()) && chars < ev.edit.start; ++i)
          if ((static_cast<unsigned char>(text[size_t(i)]) & 0xC0) != 0x80) ++chars, cursor = i + 1;
        while (cursor < int(text.size()) && (static_cast<unsigned char>(text[size_t(cursor)]) & 0xC0) == 0x80) ++cursor;
        dispatch(CompositionEvent{text, ev.edit.start > 0 ? cursor : 0});
        break;
      }
      case SDL_MOUSEMOTION: {
        PointerMoveEvent move{to_logical(ev.motion.x, ev.motion.y), mods_of(SDL_GetModState())};
        if (ev.motion.windowID == main_id) dispatch(move);
        else to_floating(ev.motion.windowID, move);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (ev.button.windowID == main_id) dispatch(button_of(ev.button));
        else to_floating(ev.button.windowID, button_of(ev.button));
        break;
      case SDL_MOUSEWHEEL: {
        // Wheel input over floating windows is ignored; the event carries no position, so the
        // current pointer position is used, and a flipped wheel is turned back to the usual
        // direction.
        if (ev.wheel.windowID != main_id) break;
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        WheelEvent w;
        w.pos = to_logical(mx, my);
        float dir = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
        w.dx = float(ev.wheel.x) * dir;
        w.dy = float(ev.wheel.y) * dir;
        dispatch(w);
        break;
      }
      default: break;
    }
  };

  // Per frame the widget is synced, laid out, drawn and then asked whether it wants another frame.
  // A failed layout is only logged and the frame is still drawn with the bounds applied below.
  auto frame = [&] {
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(main_window->window, &pw, &ph);
    ctx.window_size = Size{pw / scale, ph / scale};
    ctx.now = monotonic_seconds();
    ctx.redraw_requested = false;
    widget->sync(ctx);
    if (auto status = widget->build_layout(ctx); !status.ok())
      std::cerr << "layout failed: " << status.error().message << "\n";
    widget->apply_layout(ctx, Rect{0, 0, ctx.window_size.w, ctx.window_size.h});
    main_window->present(theme, [&](Canvas& canvas) {
      widget->draw(ctx, canvas);
      draw_unattached_floating_surfaces(*widget, canvas, true);
      // The palette is drawn last, so it lies over the widget and its attached floating surfaces.
      palette.draw(canvas);
    });
    ++ctx.frame;
    access_writer.after_frame(*widget);
    counter.tick();
    if (auto r = widget->text_input_rect()) {
      // SDL expects the IME rectangle in pixels, so the widget's logical rect is scaled up.
      SDL_Rect ime{int(r->x * scale), int(r->y * scale), int(r->w * scale), int(r->h * scale)};
      SDL_SetTextInputRect(&ime);
    }

    // Detached floating surfaces get desktop windows of their own; others lose theirs.
    FloatingSurfaceHost* host = widget->floating_host();
    // Surfaces detached in this frame are noted here; the erase loop below destroys the desktop
    // window of every surface not noted.
    std::map<std::string, bool> seen;
    if (host) {
      for (const FloatingSurfaceDescriptor& d : host->floating_surfaces()) {
        FloatingPlacement* p = host->floating_placement(d.surface_id);
        if (!p || !p->is_detached()) continue;
        seen[d.surface_id] = true;
        auto& win = floating[d.surface_id];
        if (!win) {
          win = std::make_unique<NativeWindow>();
          Rect r = p->detached_rect();
          int mx = 0, my = 0;
          SDL_GetWindowPosition(main_window->window, &mx, &my);
          win->window = SDL_CreateWindow(d.title.c_str(), mx + int(r.x * scale), my + int(r.y * scale),
                                         int(r.w * scale), int(r.h * scale),
                                         SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
          // When the desktop window cannot be created, the surface is reattached to the
          // application so it stays visible inside the main window.
          if (!win->window) {
            std::cerr << "cannot open the floating window: " << SDL_GetError() << "\n";
            floating.erase(d.surface_id);
            p->reattach_to_app();
            continue;
          }
        }
        win->present(theme, [&](Canvas& canvas) {
          canvas.clear(theme.panel_bg);
          host->draw_floating_surface(d.surface_id, canvas);
        });
      }
    }
    for (auto it = floating.begin(); it != floating.end();) it = seen.count(it->first) ? std::next(it) : floating.erase(it);

    // Another frame follows only when the widget requested a redraw, has a pending redraw request,
    // or has background work waiting for sync.
    bool again = ctx.redraw_requested;
    if (widget->take_redraw_request()) again = true;
    if (widget->has_pending_work()) again = true;
    need_frame = again;
  };

  // The loop has three ways to wait: idle, it blocks until an event arrives; animating without
  // other work, it waits at most 16 ms and then forces a frame; with a frame already due, it only
  // drains what is queued.
  while (running) {
    SDL_Event ev;
    bool animating = widget->needs_animation_frame();
    if (!need_frame && !animating) {
      if (SDL_WaitEvent(&ev)) handle(ev);  // idle: sleep until something happens
    } else if (animating && !need_frame) {
      if (SDL_WaitEventTimeout(&ev, 16)) handle(ev);  // about 60 frames a second while animating
      need_frame = true;
    }
    while (running && SDL_PollEvent(&ev)) handle(ev);
    // Answered automation requests may have changed the widget's state, so any of them makes a
    // frame due.
    if (running && door && door->drain(run_automation) > 0) need_frame = true;
    if (running && (need_frame || animating)) frame();
  }

  door.reset();  // answers what still waits, before the widget goes
  SDL_StopTextInput();
  // Desktop windows of floating surfaces are destroyed before the widget that hosts those
  // surfaces.
  floating.clear();
  widget.reset();  // the application object goes before the window
  clipboard::install({});
  main_window.reset();
  SDL_Quit();
  return 0;
}

}  // namespace kivo_ui::launch
