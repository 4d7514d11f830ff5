// The people panel: the shown workspace's people, those in a voice channel first, then by
// presence and name, with the selected person's row marked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "views/view_context.h"

namespace chat {

struct PeopleRow {
  const Person* person = nullptr;
  const Channel* voice = nullptr;  // the voice channel the person is in, if any
  kivo_ui::Rect rect;              // filled in by layout_people_rows
};

// The workspace people in display order: in a voice channel first, then Online, Idle, Do not
// disturb, Offline, and by name (byte-wise) within each.
std::vector<PeopleRow> people_rows(const ChatState& state);
// Places the rows, 46 high from the panel's top + 60; stops at the first row that would end
// below the panel (the rows that do not fit are left out).
std::vector<PeopleRow> layout_people_rows(std::vector<PeopleRow> rows, kivo_ui::Rect panel);

std::string people_title(const std::vector<Person>& people);  // "Collaborators" with an agent, else "People"
std::string people_subtitle(const std::vector<Person>& people, std::string_view workspace_name);  // "3 people · Acme"
const char* presence_label(Presence presence);  // "Online", "Idle", "Do not disturb", "Offline"

void draw_people_panel(ViewCtx& vc, kivo_ui::Rect panel);

}  // namespace chat
