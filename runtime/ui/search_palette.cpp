/*
 * Runs the search palette overlay. open takes the providers, focuses the field and runs a first
 * query; every edit queries each provider again and keeps its hits grouped by section. While it is
 * open the palette consumes every event: keys move the selection, Enter or a click on a row
 * resolves a hit through its provider, and a click outside the panel closes it. draw records the
 * window size and the row rectangles that later clicks are tested against, and moves m_first_row
 * so the selection stays visible; panel_rect reads both.
 */
#include "runtime/ui/search_palette.h"

#include <algorithm>

#include "runtime/ui/surface.h"

namespace kivo_ui::search {

namespace {

constexpr float kPanelWidth = 640;
constexpr float kFieldHeight = 48;
constexpr float kHeaderHeight = 26;
constexpr float kRowHeight = 32;
constexpr float kRowWithSubtitleHeight = 46;
constexpr float kPad = 12;

// Rows with a subtitle are taller.
float row_height(const PaletteHit& hit) { return hit.subtitle ? kRowWithSubtitleHeight : kRowHeight; }

// The height hits [first, last] take, with a header before each new section.
float rows_height(const std::vector<PaletteHit>& hits, size_t first, size_t last) {
  float h = 0;
  for (size_t i = first; i <= last && i < hits.size(); ++i) {
    // A header is counted at the first row and at each change of section or provider, the same
    // rule draw uses, so the heights agree with what is painted.
    if (i == first || hits[i].section != hits[i - 1].section || hits[i].provider != hits[i - 1].provider) h += kHeaderHeight;
    h += row_height(hits[i]);
  }
  return h;
}

}  // namespace

bool is_palette_shortcut(const KeyEvent& key) { return is_ctrl_char(key, U'k') && !key.mods.shift; }

SearchPalette::SearchPalette() : m_field(15.f, false) { m_field.set_placeholder("Search"); }

void SearchPalette::open(std::vector<std::unique_ptr<provider::SearchProvider>> providers) {
  m_providers = std::move(providers);
  m_open = true;
  m_field.set_text("");
  // Clears the change flag set_text raised, so the next handle_event does not query again for this
  // change.
  m_field.take_dirty();
  m_field.set_focused(true);
  // The first provider with a hint sets the placeholder; without one, the placeholder last set
  // stays.
  for (const auto& p : m_providers)
    if (p)
      if (auto hint = p->placeholder()) {
        m_field.set_placeholder(*hint);
        break;
      }
  run_query();
}

void SearchPalette::close() {
  m_open = false;
  // Hits refer to providers by index, so they are cleared together.
  m_providers.clear();
  m_hits.clear();
  m_row_rects.clear();
  m_field.set_focused(false);
}

void SearchPalette::set_query(std::string_view text) {
  m_field.set_text(text);
  m_field.take_dirty();
  run_query();
}

void SearchPalette::run_query() {
  m_hits.clear();
  m_selected = 0;
  m_first_row = 0;
  // The provider index is stored in each hit for choose; null providers are skipped but keep their
  // slot.
  for (size_t i = 0; i < m_providers.size(); ++i) {
    if (!m_providers[i]) continue;
    // Hits of one provider grouped by section, sections in the order their best hit came.
    std::vector<std::string> sections;
    std::vector<PaletteHit> found;
    for (const auto& hit : m_providers[i]->query_limited(query(), kPaletteHitsPerProvider).hits) {
      auto address = hit.result.action_address();
      // Hits whose action holds no address are dropped.
      if (!address) continue;
      if (std::find(sections.begin(), sections.end(), hit.result.section) == sections.end())
        sections.push_back(hit.result.section);
      found.push_back(PaletteHit{i, hit.result.section, hit.result.title, hit.result.subtitle, *address});
    }
    // Sections appear in the order they were first seen: hits A (Messages), B (People), C
    // (Messages) come out A, C, B.
    for (const auto& section : sections)
      for (const auto& hit : found)
        if (hit.section == section) m_hits.push_back(hit);
  }
}

// Only a resource with an "open" action counts as chosen.
std::optional<kivo_actions::Resource> SearchPalette::choose(size_t index) const {
  if (index >= m_hits.size()) return std::nullopt;
  const PaletteHit& hit = m_hits[index];
  const auto& provider = m_providers[hit.provider];
  if (!provider) return std::nullopt;
  auto resource = provider->resolve(hit.address);
  if (!resource || !resource->find_action("open")) return std::nullopt;
  return resource;
}

PaletteResponse SearchPalette::handle_event(const Event& event) {
  PaletteResponse r;
  if (!m_open) return r;
  // Every event counts as consumed while the palette is open, even when ignored, so none reaches
  // the UI below.
  r.consumed = true;
  auto chosen = [&](size_t index) {
    r.chosen = choose(index);
    // Closes only on success, so a hit that cannot be opened leaves the palette open.
    if (r.chosen) close();
  };
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    if (key->pressed) {
      if (key->key == Key::Escape || is_palette_shortcut(*key)) {
        close();
        return r;
      }
      if (key->key == Key::Up) {
        if (m_selected > 0) --m_selected;
        return r;
      }
      if (key->key == Key::Down) {
        if (m_selected + 1 < m_hits.size()) ++m_selected;
        return r;
      }
      if (key->key == Key::Enter) {
        chosen(m_selected);
        return r;
      }
    }
  } else if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
    // m_row_rects comes from the last draw and holds hit indices.
    if (!button->pressed || button->button != PointerButton::Primary) return r;
    for (const auto& [rect, index] : m_row_rects)
      if (rect.contains(button->pos)) {
        m_selected = index;
        chosen(index);
        return r;
      }
    // A click inside the panel but not on a row does nothing; the panel comes from the window size
    // of the last draw.
    if (!panel_rect(m_window).contains(button->pos)) close();
    return r;
  } else if (!std::holds_alternative<TextInputEvent>(event) && !std::holds_alternative<CompositionEvent>(event)) {
    return r;
  }
  m_field.handle_event(event);
  if (m_field.take_dirty()) run_query();
  return r;
}

Rect SearchPalette::panel_rect(Size window) const {
  // For an 800x600 window: width 640, top 72, max height 512, x 80.
  float w = std::min(kPanelWidth, window.w - 32);
  float top = std::max(16.f, window.h * 0.12f);
  float max_h = std::max(kFieldHeight, window.h - top - 16);
  float list = m_hits.empty() ? 40.f : rows_height(m_hits, m_first_row, m_hits.size() - 1) + kPad;
  return Rect{(window.w - w) / 2, top, w, std::min(max_h, kFieldHeight + list)};
}

void SearchPalette::draw(Canvas& canvas) {
  if (!m_open) return;
  const Theme& theme = canvas.theme();
  m_window = canvas.size();
  canvas.fill_rect(Rect{0, 0, m_window.w, m_window.h}, theme.scrim);

  // Keep the selection in view: the list starts early enough that it fits.
  float list_room = std::max(kFieldHeight, m_window.h - std::max(16.f, m_window.h * 0.12f) - 16) - kFieldHeight - kPad;
  if (m_selected < m_first_row) m_first_row = m_selected;
  while (m_first_row < m_selected && rows_height(m_hits, m_first_row, m_selected) > list_room) ++m_first_row;

  Rect panel = panel_rect(m_window);
  surface::popover(canvas, panel, 12);
  m_field.apply_layout_external(Rect{panel.x + kPad, panel.y + 12, panel.w - 2 * kPad, 24});
  m_field.draw(canvas);
  surface::separator(canvas, panel.x, panel.x + panel.w, panel.y + kFieldHeight);

  // Rebuilt on every draw, so only rows painted last time can be clicked.
  m_row_rects.clear();
  float y = panel.y + kFieldHeight + kPad / 2;
  float bottom = panel.y + panel.h;
  float text_x = panel.x + kPad + 8, text_w = panel.w - 2 * kPad - 16;
  if (m_hits.empty()) {
    // Only spaces and tabs count as blank.
    bool blank = query().find_first_not_of(" \t") == std::string::npos;
    canvas.text(blank ? "Type to search" : "No results", Point{text_x, y + 8}, theme.body_text_size, theme.muted_text);
    return;
  }
  canvas.push_clip(Rect{panel.x, y, panel.w, bottom - y});
  for (size_t i = m_first_row; i < m_hits.size() && y < bottom; ++i) {
    const PaletteHit& hit = m_hits[i];
    if (i == m_first_row || hit.section != m_hits[i - 1].section || hit.provider != m_hits[i - 1].provider) {
      canvas.text(hit.section, Point{text_x, y + 6}, 12, theme.muted_text, 2);
      y += kHeaderHeight;
    }
    Rect row{panel.x + kPad / 2, y, panel.w - kPad, row_height(hit)};
    if (i == m_selected) canvas.fill_rounded_rect(row, 8, theme.field_bg);
    canvas.text_truncated(hit.title, Point{text_x, y + 7}, theme.body_text_size, theme.text, text_w);
    if (hit.subtitle) canvas.text_truncated(*hit.subtitle, Point{text_x, y + 26}, 12, theme.muted_text, text_w);
    m_row_rects.emplace_back(row, i);
    y += row.h;
  }
  canvas.pop_clip();
}

}  // namespace kivo_ui::search
