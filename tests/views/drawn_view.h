// A fixture that draws views on an off-screen canvas: a Cairo image surface, the en-US catalog,
// a chat state to draw from, and the hit regions the views record in it.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

#include "l10n/catalog.h"
#include "views/view_context.h"

namespace chat::testing {

class DrawnView : public ::testing::Test {
protected:
  // Opens a canvas of w × h logical pixels; call it from SetUp.
  void open_canvas(float w, float h) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    cr = cairo_create(surface);
    canvas = std::make_unique<kivo_ui::Canvas>(cr, kivo_ui::Size{w, h}, theme);
    catalog = kivo_ui::i18n::EmbeddedCatalog::parse_lenient("en-US", l10n::en_us_source());
  }
  void TearDown() override {
    canvas.reset();
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  ViewCtx vc() { return ViewCtx{*canvas, kivo_ui::TextRenderer::shared(), theme, st, catalog, 0}; }

  // The recorded regions of one kind of control, in drawing order.
  template <typename T>
  std::vector<const HitRegion*> hits() const {
    std::vector<const HitRegion*> out;
    for (const auto& h : st.hits.regions)
      if (std::holds_alternative<T>(h.control)) out.push_back(&h);
    return out;
  }

  kivo_ui::Theme theme;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::unique_ptr<kivo_ui::Canvas> canvas;
  kivo_ui::i18n::EmbeddedCatalog catalog;
  ChatState st;
};

}  // namespace chat::testing
