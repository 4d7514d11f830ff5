// The search palette: Ctrl+K opens it over the window; typing queries every search provider;
// hits are listed by section with title and subtitle; arrow keys choose, Enter opens the chosen
// hit through its resolved resource's "open" action, Escape (or a click outside) closes it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/actions/resource.h"
#include "runtime/ui/canvas.h"
#include "runtime/ui/event.h"
#include "runtime/ui/search_provider.h"
#include "runtime/ui/text_input.h"

namespace kivo_ui::search {

inline constexpr size_t kPaletteHitsPerProvider = 50;  // hits asked of each provider per query

bool is_palette_shortcut(const KeyEvent& key);  // Ctrl+K

// One listed hit: which provider answered it and what it shows.
struct PaletteHit {
  size_t provider = 0;
  std::string section, title;
  std::optional<std::string> subtitle;
  kivo_actions::ActionAddress address;
};

// What an event did while the palette was open.
struct PaletteResponse {
  bool consumed = false;
  std::optional<kivo_actions::Resource> chosen;  // resolved resource whose "open" action is to run
};

class SearchPalette {
public:
  SearchPalette();

  bool is_open() const { return m_open; }
  void open(std::vector<std::unique_ptr<provider::SearchProvider>> providers);  // with an empty query
  void close();

  void set_query(std::string_view text);  // queries every provider
  const std::string& query() const { return m_field.text(); }
  const std::vector<PaletteHit>& hits() const { return m_hits; }  // grouped by provider, then section
  size_t selected() const { return m_selected; }

  // While open, every event goes here (the palette is modal).
  PaletteResponse handle_event(const Event& event);
  void draw(Canvas& canvas);  // over the whole canvas: scrim, field and the visible hits

private:
  void run_query();
  std::optional<kivo_actions::Resource> choose(size_t index) const;
  Rect panel_rect(Size window) const;

  bool m_open = false;
  std::vector<std::unique_ptr<provider::SearchProvider>> m_providers;
  TextInput m_field;
  std::vector<PaletteHit> m_hits;
  size_t m_selected = 0;
  size_t m_first_row = 0;  // first hit shown (the list scrolls with the selection)
  Size m_window{1280, 800};
  std::vector<std::pair<Rect, size_t>> m_row_rects;  // hit rows of the last draw
};

}  // namespace kivo_ui::search
