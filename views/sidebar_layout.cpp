/*
 * Sidebar and rail rules that need no canvas: counting unread messages, grouping and ordering
 * inbox channels, wording and placing the online pill, upper-casing labels and laying out the
 * channel tree. layout_channel_tree asks workspace_categories and tree_channels for each group in
 * turn, and channel_rows appends rows while advancing one shared y. The returned groups and rows
 * hold pointers into the vectors passed in, so they stay valid only while those vectors are left
 * unchanged.
 */
#include "views/sidebar_layout.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace chat {

uint64_t total_unread(const std::vector<Channel>& channels) {
  uint64_t total = 0;
  for (const auto& c : channels) {
    // Saturating add: if the next count would pass the maximum, the maximum is returned, for
    // example max - 1 plus 5 gives max.
    if (c.unread > std::numeric_limits<uint64_t>::max() - total) return std::numeric_limits<uint64_t>::max();
    total += c.unread;
  }
  return total;
}

std::string unread_badge_text(uint64_t total) {
  if (total == 0) return {};
  // Any total from 100 up shows "99+"; 99 shows "99".
  if (total >= 100) return "99+";
  return std::to_string(total);
}

std::vector<InboxGroup> inbox_groups(const std::vector<Workspace>& workspaces, const std::vector<Channel>& channels) {
  std::vector<InboxGroup> groups;
  for (const auto& ws : workspaces) {
    InboxGroup g{&ws, {}};
    for (const auto& c : channels)
      if (c.workspace == ws.id && c.kind == ChannelKind::Text && !c.archived) g.channels.push_back(&c);
    // Workspaces with no listed channel get no group.
    if (g.channels.empty()) continue;
    std::stable_sort(g.channels.begin(), g.channels.end(), [](const Channel* a, const Channel* b) {
      // More unread first; equal unread falls back to channel order, with the stable sort keeping
      // list order on ties.
      if (a->unread != b->unread) return a->unread > b->unread;
      return a->order < b->order;
    });
    groups.push_back(std::move(g));
  }
  // std::string compares with char_traits<char>, which orders bytes as unsigned: byte-wise.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const InboxGroup& a, const InboxGroup& b) { return a.workspace->name < b.workspace->name; });
  return groups;
}

bool has_other_people(const std::vector<Person>& people, const IdentityState& identity) {
  return std::any_of(people.begin(), people.end(), [&](const Person& p) { return !identity.is_local(p.id); });
}

std::string online_pill_text(const std::vector<Person>& people) {
  size_t online = 0;
  bool agents = false;
  for (const auto& p : people) {
    if (p.presence == Presence::Online) ++online;
    agents = agents || p.agent;
  }
  // Any agent among all people, online or not, switches the noun; the singular is used only for
  // exactly one online, so zero reads "0 people online".
  const char* noun = agents ? (online == 1 ? "collaborator" : "collaborators") : (online == 1 ? "person" : "people");
  return std::to_string(online) + " " + noun + " online";
}

bool pill_beside_title(float header_width, float pill_width, float gap) {
  // For example a 200 header, 100 pill and 8 gap leave 92, which is at least 72, so the pill sits
  // beside the title.
  return header_width - pill_width - gap >= 72;
}

std::string upper_case(std::string_view text) {
  // Unicode upper-casing is applied only to valid UTF-8; otherwise only ASCII a to z are changed,
  // byte by byte.
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
    gchar* up = g_utf8_strup(text.data(), gssize(text.size()));
    std::string out(up);
    g_free(up);
    return out;
  }
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  return out;
}

std::vector<const Category*> workspace_categories(const std::vector<Category>& categories, std::string_view workspace) {
  std::vector<const Category*> out;
  for (const auto& c : categories)
    if (c.workspace == workspace) out.push_back(&c);
  std::stable_sort(out.begin(), out.end(), [](const Category* a, const Category* b) { return a->order < b->order; });
  return out;
}

std::vector<const Channel*> tree_channels(const TreeSource& src, std::string_view category) {
  // A category counts only if it exists and belongs to the same workspace.
  auto known = [&](std::string_view id) {
    return std::any_of(src.categories.begin(), src.categories.end(),
                       [&](const Category& c) { return c.id == id && c.workspace == src.workspace; });
  };
  std::vector<const Channel*> out;
  for (const auto& c : src.channels) {
    if (c.workspace != src.workspace || c.archived) continue;
    // A channel left pointing at a category that is gone (or belongs elsewhere) is still listed,
    // among the uncategorised ones, rather than vanishing from the tree.
    bool uncategorised = c.category.empty() || !known(c.category);
    // An empty category asks for the uncategorised channels; otherwise the channel's category id
    // must match exactly.
    if (category.empty() ? uncategorised : c.category == category) out.push_back(&c);
  }
  std::stable_sort(out.begin(), out.end(), [](const Channel* a, const Channel* b) { return a->order < b->order; });
  return out;
}

namespace {

bool listed(const std::vector<Person>& people, std::string_view id) {
  return std::any_of(people.begin(), people.end(), [&](const Person& p) { return p.id == id; });
}

// The rows of one group of channels with their participants; y advances past the group's trailing gap.
void channel_rows(const TreeSource& src, const TreeMetrics& m, const std::vector<const Channel*>& group, float& y,
                  std::vector<TreeRow>& out) {
  for (size_t i = 0; i < group.size(); ++i) {
    const Channel* c = group[i];
    // Each channel row but the first is preceded by row_gap; participant rows carry no extra gap.
    if (i > 0) y += m.row_gap;
    out.push_back({TreeRowKind::Channel, y, m.channel_row, c, nullptr, nullptr});
    y += m.channel_row;
    if (c->kind != ChannelKind::Voice) continue;
    auto it = src.participants.find(c->id);
    if (it == src.participants.end()) continue;
    for (const auto& p : it->second) {
      // Participants not present in people get no row.
      if (!listed(src.people, p.user)) continue;
      out.push_back({TreeRowKind::Participant, y, m.participant_row, c, nullptr, &p});
      y += m.participant_row;
    }
  }
  // An empty group adds no trailing gap, so a category with no channels takes only its header's
  // height.
  if (!group.empty()) y += m.after_group;
}

}  // namespace

std::vector<TreeRow> layout_channel_tree(const TreeSource& src, const TreeMetrics& m, float top, float list_bottom) {
  std::vector<TreeRow> rows;
  float y = top;
  channel_rows(src, m, tree_channels(src, ""), y, rows);
  for (const Category* cat : workspace_categories(src.categories, src.workspace)) {
    // The test is strict and made before each header, so a header starting exactly at list_bottom
    // is still placed and its channel rows may run beyond it.
    if (y > list_bottom) break;
    rows.push_back({TreeRowKind::CategoryHeader, y, m.category_header, nullptr, cat, nullptr});
    y += m.category_header;
    if (!cat->collapsed) channel_rows(src, m, tree_channels(src, cat->id), y, rows);
  }
  return rows;
}

}  // namespace chat
