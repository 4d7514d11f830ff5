// CallViewState: what the call view keeps between frames: the floating surface's placement, the
// participant list's scroll, hover and collapse, the images it shows, and where it was drawn.
#pragma once

#include <map>
#include <string>

#include "runtime/ui/floating_placement.h"
#include "runtime/ui/image.h"

namespace chat {

struct CallViewState {
  kivo_ui::FloatingPlacement placement;           // attached, dragged, detached or handed back
  float list_scroll = 0;                          // of the participant list
  bool hovered = false;                           // the pointer is over the floating surface
  float collapse = 0;                             // 0: the whole surface, 1: folded to its header and bar
  std::map<std::string, kivo_ui::ImageRef> camera_images;  // latest camera picture per sender
  std::map<std::string, kivo_ui::ImageRef> screen_images;  // latest shared screen per sender
  kivo_ui::ImageRef local_preview;                // the local camera preview
  kivo_ui::Rect surface;                          // where the call surface was drawn last (window coordinates)
};

// Forgets the scroll and layout state of the last call (the placement stays where the user put it).
inline void reset_call_view(CallViewState& v) {
  v.list_scroll = 0;
  v.hovered = false;
  v.collapse = 0;
  v.camera_images.clear();
  v.screen_images.clear();
  v.local_preview.reset();
}

}  // namespace chat
