// The search palette: queries every provider as the user types, lists hits by section, moves
// the choice with the arrow keys and opens the chosen hit's resolved resource.
#include <gtest/gtest.h>

#include <cairo.h>

#include "runtime/ui/search_palette.h"

namespace kivo_ui::search {
namespace {

using kivo_actions::ActionAddress;
using kivo_actions::Resource;
using namespace provider;

// A provider over a few (section, title) documents; resolves everything but "gone" titles.
class ListProvider final : public SearchProvider {
public:
  // Each title becomes one document keyed name:title. Recency counts down from 0, so earlier
  // titles rank first among equal matches in their section.
  ListProvider(std::string name, std::vector<std::pair<std::string, std::string>> docs) : m_name(name), m_catalog(name) {
    int64_t recency = 0;
    for (const auto& [section, title] : docs) {
      std::string key = m_name + ":" + title;
      m_catalog.upsert({key, title, SearchResult{section, title, "in " + section, std::nullopt,
                                                 SearchResult::action_id_for({key, "open"}), recency--}});
    }
  }
  std::string name() const override { return m_name; }
  SearchStats stats() const override { return m_catalog.stats(); }
  bool cursor_is_current(const SearchCursor& c) const override { return m_catalog.cursor_is_current(c); }
  SearchPage query_page(std::string_view text, const std::optional<SearchCursor>& cursor, size_t limit) const override {
    return m_catalog.query_page(text, cursor, limit);
  }
  std::optional<Resource> resolve(const ActionAddress& address) const override {
    // Any address containing "gone" fails to resolve, which lets the tests pick a hit that can no
    // longer be opened.
    if (address.resource.find("gone") != std::string::npos) return std::nullopt;
    kivo_actions::ActionSpec open;
    open.id = "open";
    open.label = "Open";
    return std::move(Resource{address.resource, "test", address.resource, {}, {}}).with_action(open);
  }

private:
  std::string m_name;
  SearchCatalog m_catalog;
};

std::vector<std::unique_ptr<SearchProvider>> providers() {
  std::vector<std::unique_ptr<SearchProvider>> out;
  // Provider A holds three People titles and one Rooms title; B adds Notes/alphabet, which also
  // matches "alpha" as a prefix.
  out.push_back(std::make_unique<ListProvider>(
      "A", std::vector<std::pair<std::string, std::string>>{
               {"People", "alpha one"}, {"Rooms", "alpha room"}, {"People", "alpha two"}, {"People", "alpha gone"}}));
  out.push_back(std::make_unique<ListProvider>("B", std::vector<std::pair<std::string, std::string>>{{"Notes", "alphabet"}}));
  return out;
}

KeyEvent key(Key k) {
  KeyEvent e;
  e.key = k;
  return e;
}

std::vector<std::string> titles(const SearchPalette& p) {
  std::vector<std::string> out;
  for (const auto& h : p.hits()) out.push_back(h.section + "/" + h.title);
  return out;
}

TEST(SearchPalette, TypingQueriesEveryProviderAndGroupsBySection) {
  SearchPalette p;
  EXPECT_FALSE(p.handle_event(key(Key::Down)).consumed);  // closed: nothing is taken
  p.open(providers());
  EXPECT_TRUE(p.is_open());
  EXPECT_TRUE(p.hits().empty());
  // Text input is appended to the query piece by piece. Matching ignores case, so "ALpha" finds
  // all five titles, grouped under their sections in order.
  for (const char* text : {"AL", "pha"}) EXPECT_TRUE(p.handle_event(TextInputEvent{text}).consumed);
  EXPECT_EQ(p.query(), "ALpha");
  EXPECT_EQ(titles(p), (std::vector<std::string>{"People/alpha one", "People/alpha two", "People/alpha gone",
                                                 "Rooms/alpha room", "Notes/alphabet"}));
  // Backspace drops one character and the query runs again; "ALph" is still a prefix of every
  // title.
  p.handle_event(key(Key::Backspace));
  EXPECT_EQ(p.query(), "ALph");
  EXPECT_EQ(p.hits().size(), 5u);
  // set_query replaces the whole query rather than appending to it.
  p.set_query("room");
  EXPECT_EQ(titles(p), (std::vector<std::string>{"Rooms/alpha room"}));
}

TEST(SearchPalette, ArrowsAndEnterOpenTheChosenHit) {
  SearchPalette p;
  p.open(providers());
  p.set_query("alpha");
  // Up on the first hit stays at 0, and Down stops at the last of the five hits.
  p.handle_event(key(Key::Up));
  EXPECT_EQ(p.selected(), 0u);
  for (int i = 0; i < 9; ++i) p.handle_event(key(Key::Down));
  EXPECT_EQ(p.selected(), 4u);  // stops at the last hit
  // Two steps up land on index 2, People/alpha gone, whose resolve fails.
  p.handle_event(key(Key::Up));
  p.handle_event(key(Key::Up));
  auto r = p.handle_event(key(Key::Enter));  // "alpha gone" no longer resolves: nothing opens
  EXPECT_FALSE(r.chosen);
  EXPECT_TRUE(p.is_open());
  // One more Up selects alpha two, which resolves. Choosing it closes the palette and returns the
  // resource with its open action.
  p.handle_event(key(Key::Up));
  r = p.handle_event(key(Key::Enter));
  ASSERT_TRUE(r.chosen);
  EXPECT_EQ(r.chosen->address, "A:alpha two");
  EXPECT_NE(r.chosen->find_action("open"), nullptr);
  EXPECT_FALSE(p.is_open());
}

TEST(SearchPalette, EscapeShortcutAndClicksClose) {
  // Ctrl+K is the palette shortcut; a bare character key is not.
  KeyEvent ctrl_k = key(Key::Character);
  ctrl_k.character = U'k';
  ctrl_k.mods.ctrl = true;
  EXPECT_TRUE(is_palette_shortcut(ctrl_k));
  EXPECT_FALSE(is_palette_shortcut(key(Key::Character)));

  SearchPalette p;
  p.open(providers());
  p.handle_event(key(Key::Escape));
  EXPECT_FALSE(p.is_open());
  p.open(providers());
  // The shortcut also closes a palette that is already open.
  p.handle_event(ctrl_k);
  EXPECT_FALSE(p.is_open());

  // Drawn rows take clicks; a click outside the panel closes it.
  p.open(providers());
  p.set_query("alpha");
  // An 800 × 600 image surface gives draw a real canvas to lay rows out on, and the click below is
  // matched against those rows.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr, Size{800, 600}, Theme::light());
  p.draw(canvas);
  PointerButtonEvent click;
  click.pos = Point{400, 600 * 0.12f + 48 + 6 + 26 + 10};  // the first row under the first header
  auto r = p.handle_event(click);
  ASSERT_TRUE(r.chosen);
  EXPECT_EQ(r.chosen->address, "A:alpha one");
  p.open(providers());
  p.draw(canvas);
  // A point near the bottom-left corner lies outside the panel.
  click.pos = Point{5, 590};
  EXPECT_FALSE(p.handle_event(click).chosen);
  EXPECT_FALSE(p.is_open());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace kivo_ui::search
