// kivo-e2e-x11: what the end-to-end test needs of the X server besides xdotool.
//   kivo-e2e-x11 shot FILE.png   writes the whole screen (the root window) as a PNG
//   kivo-e2e-x11 close WINDOW    asks the window to close, as a window manager's close button does
//                                (WM_DELETE_WINDOW); WINDOW is the decimal id xdotool prints
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int shot(Display* dpy, const char* file) {
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, root, &attrs)) return 1;
  cairo_surface_t* screen = cairo_xlib_surface_create(dpy, root, attrs.visual, attrs.width, attrs.height);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attrs.width, attrs.height);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_surface(cr, screen, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(image, file);
  cairo_surface_destroy(image);
  cairo_surface_destroy(screen);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "kivo-e2e-x11: cannot write %s: %s\n", file, cairo_status_to_string(status));
    return 1;
  }
  return 0;
}

int close_window(Display* dpy, const char* id) {
  Window window = std::strtoul(id, nullptr, 0);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(dpy, window, False, NoEventMask, &ev)) return 1;
  XSync(dpy, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (argc != 3 || (command != "shot" && command != "close")) {
    std::fprintf(stderr, "usage: kivo-e2e-x11 shot FILE.png | close WINDOW\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "kivo-e2e-x11: cannot open the display\n");
    return 1;
  }
  int rc = command == "shot" ? shot(dpy, argv[2]) : close_window(dpy, argv[2]);
  XCloseDisplay(dpy);
  return rc;
}
