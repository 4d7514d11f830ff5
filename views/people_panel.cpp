/*
 * Draws the side panel that lists the workspace's people. people_rows pairs each person with the
 * voice channel they are in and orders the rows: people in voice first, then by presence, then by
 * name. layout_people_rows places the rows top-down in fixed-height slots and drops every row that
 * does not fit, so the panel never scrolls. draw_people_panel draws the frame, title, subtitle,
 * close button and separator, then the placed rows inside a clip. The title and subtitle switch to
 * collaborator wording as soon as any person is an agent.
 */
#include "views/people_panel.h"

#include <algorithm>

#include "runtime/ui/surface.h"
#include "views/message_style.h"
#include "views/side_panel.h"
#include "views/view_helpers.h"

namespace chat {

namespace {

using kivo_ui::Rect;

// The first row starts this far below the panel's top, under the separator drawn at 52.
constexpr float kRowsTop = 60;
constexpr float kRowHeight = 46;

bool any_agent(const std::vector<Person>& people) {
  return std::any_of(people.begin(), people.end(), [](const Person& p) { return p.agent; });
}

// This answers the first channel in voice_participants' iteration order that lists the user and
// that st.channel resolves; a participant entry whose channel does not resolve is passed over and
// the search goes on.
const Channel* voice_channel_of(const ChatState& st, std::string_view user) {
  for (const auto& [channel, participants] : st.model.voice_participants)
    for (const auto& p : participants)
      if (p.user == user)
        if (const Channel* c = st.channel(channel)) return c;
  return nullptr;
}

// An empty string is blank too, because find_first_not_of answers npos for it.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The row's name: the person's own name (the identity's for a nameless local person), marked for
// the local person and for agents.
std::string row_name(const ChatState& st, const Person& p) {
  const bool local = st.identity.is_local(p.id);
  // A name of only whitespace counts as missing, and the fallback order is: the identity's own
  // name for the local person, otherwise display_name.
  std::string name = !blank(p.name) ? p.name : local ? st.identity.local.name : display_name(st, p.id);
  // The "(you)" mark wins over "(agent)" for a local person who is also an agent.
  if (local) return name + " (you)";
  if (p.agent) return name + " (agent)";
  return name;
}

void draw_row(ViewCtx& vc, const PeopleRow& row, Rect panel) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  const Person& p = *row.person;
  const Rect r = row.rect;
  if (st.view.selected_person == p.id)
    kivo_ui::surface::card(vc.canvas, Rect::from_edges(panel.x + 8, r.y, panel.right() - 8, r.bottom()), 10,
                           t.lift(t.accent, 0.55f));
  draw_author_avatar(vc, p.id, {panel.x + 32, r.y + 23}, 16);

  const float x = panel.x + 60, width = panel.right() - 16 - x;
  // The name column starts 60 past the panel's left edge and stops 16 short of its right edge; a
  // panel narrower than 76 shows only the selection and the avatar.
  if (width <= 0) return;
  vc.text.draw_text_weighted(vc.canvas, row_name(st, p), {x, r.y + 9}, 14, 2, t.text, width);
  if (row.voice)
    vc.text.draw_text_weighted(vc.canvas, "🔊 In voice · " + row.voice->name, {x, r.y + 25}, 11.5f, 1, t.accent, width);
  else
    vc.text.draw_text_weighted(vc.canvas, presence_label(p.presence), {x, r.y + 25}, 11.5f, 1, t.muted_text, width);
}

}  // namespace

const char* presence_label(Presence presence) {
  switch (presence) {
    case Presence::Online: return "Online";
    case Presence::Idle: return "Idle";
    case Presence::Dnd: return "Do not disturb";
    case Presence::Offline: return "Offline";
  }
  // This is reached only for a value outside the four enumerators.
  return "Offline";
}

std::string people_title(const std::vector<Person>& people) { return any_agent(people) ? "Collaborators" : "People"; }

std::string people_subtitle(const std::vector<Person>& people, std::string_view workspace_name) {
  const bool one = people.size() == 1;
  // The singular is used only for exactly one person; zero people reads "0 people".
  const char* noun = any_agent(people) ? (one ? "collaborator" : "collaborators") : (one ? "person" : "people");
  return std::to_string(people.size()) + " " + noun + " · " + std::string(workspace_name);
}

std::vector<PeopleRow> people_rows(const ChatState& state) {
  std::vector<PeopleRow> rows;
  for (const auto& p : state.model.workspace_people) rows.push_back({&p, voice_channel_of(state, p.id), {}});
  // Presence's enumerators run Online, Idle, Dnd, Offline: the display order. std::string
  // compares bytes as unsigned, so names order byte-wise.
  std::stable_sort(rows.begin(), rows.end(), [](const PeopleRow& a, const PeopleRow& b) {
    if ((a.voice != nullptr) != (b.voice != nullptr)) return a.voice != nullptr;
    if (a.person->presence != b.person->presence) return a.person->presence < b.person->presence;
    return a.person->name < b.person->name;
  });
  return rows;
}

std::vector<PeopleRow> layout_people_rows(std::vector<PeopleRow> rows, kivo_ui::Rect panel) {
  float y = panel.y + kRowsTop;
  size_t fitting = 0;
  for (auto& row : rows) {
    // Rows are placed until the first one that would cross the bottom, and resize then drops it
    // and every row after it. For example, with a panel 300 tall, the rows sit at offsets 60, 106,
    // 152, 198 and 244, so five rows fit and the sixth would end at 336.
    if (y + kRowHeight > panel.bottom()) break;
    row.rect = {panel.x, y, panel.w, kRowHeight};
    y += kRowHeight;
    ++fitting;
  }
  rows.resize(fitting);
  return rows;
}

void draw_people_panel(ViewCtx& vc, kivo_ui::Rect panel) {
  const auto& t = vc.theme;
  const ChatState& st = vc.state;
  const auto& people = st.model.workspace_people;
  draw_side_panel_frame(vc, panel);

  // The close button is a 28-pixel square at the top right, and the title's width stops 8 pixels
  // short of it.
  const Rect close = Rect::from_edges(panel.right() - 40, panel.y + 12, panel.right() - 12, panel.y + 40);
  const float x = panel.x + 16;
  vc.text.draw_text_weighted(vc.canvas, people_title(people), {x, panel.y + 12}, 15, 2, t.text,
                             std::max(close.x - 8 - x, 0.f));
  const Workspace* ws = st.workspace(st.view.shown_workspace);
  vc.text.draw_text_weighted(vc.canvas, people_subtitle(people, ws ? ws->name : std::string()), {x, panel.y + 31},
                             11.5f, 1, t.muted_text, std::max(panel.w - 70, 0.f));
  draw_panel_button(vc, close, "✕", 14, kivo_ui::ButtonStyle::Ghost, control::ToggleRightFlap{});
  const float separator_y = panel.y + 52;
  kivo_ui::surface::separator(vc.canvas, panel.x + 12, panel.right() - 12, separator_y);

  // The clip starts just below the separator's hairline and ends at the panel's bottom.
  vc.canvas.push_clip(Rect::from_edges(panel.x, separator_y + t.hairline, panel.right(), panel.bottom()));
  for (const PeopleRow& row : layout_people_rows(people_rows(st), panel)) draw_row(vc, row, panel);
  vc.canvas.pop_clip();
}

}  // namespace chat
