// The rules behind the rail and the sidebar that need no canvas: the unread badge, the inbox's
// groups and their order, the online pill's wording and placement, and the channel tree's rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_state.h"
#include "model/chat_records.h"

namespace chat {

// --- rail ---

uint64_t total_unread(const std::vector<Channel>& channels);  // over every channel, saturating
std::string unread_badge_text(uint64_t total);                // "" for 0, "99+" from 100 on

// --- inbox ---

struct InboxGroup {
  const Workspace* workspace = nullptr;
  std::vector<const Channel*> channels;  // unread count descending, then order ascending
};

// One group per workspace with a listed channel (a text channel that is not archived), by
// workspace name byte-wise; equal names keep the workspace list's order.
std::vector<InboxGroup> inbox_groups(const std::vector<Workspace>& workspaces, const std::vector<Channel>& channels);

// --- workspace header ---

bool has_other_people(const std::vector<Person>& people, const IdentityState& identity);  // anyone but the local person
std::string online_pill_text(const std::vector<Person>& people);  // "{n} {noun} online"
// Whether a pill of `pill_width` stands beside the title in a header of `header_width` (title start to
// header end, `gap` between them) and still leaves the title 72 pixels.
bool pill_beside_title(float header_width, float pill_width, float gap);

// Upper-cased text (Unicode case mapping); text that is not valid UTF-8 only has its ASCII letters changed.
std::string upper_case(std::string_view text);

// --- channel tree ---

enum class TreeRowKind { Channel, CategoryHeader, Participant };

struct TreeRow {
  TreeRowKind kind = TreeRowKind::Channel;
  float y = 0, h = 0;
  const Channel* channel = nullptr;              // Channel rows, and the voice channel of a Participant row
  const Category* category = nullptr;            // CategoryHeader rows
  const CallParticipant* participant = nullptr;  // Participant rows
};

struct TreeMetrics {
  float category_header = 24;
  float channel_row = 32;
  float participant_row = 26;  // gap included
  float row_gap = 2;           // between channel rows
  float after_group = 6;       // after the last row of a group
};

struct TreeSource {
  std::string_view workspace;
  const std::vector<Channel>& channels;
  const std::vector<Category>& categories;
  const std::map<std::string, std::vector<CallParticipant>>& participants;  // by voice channel id
  const std::vector<Person>& people;  // only participants listed here get a row
};

// The shown workspace's categories by order (a stable sort).
std::vector<const Category*> workspace_categories(const std::vector<Category>& categories, std::string_view workspace);
// The channels listed in the tree under `category` (empty: the uncategorised ones, which include
// channels whose category is not one of the workspace's), archived ones left out, by order (stable).
std::vector<const Channel*> tree_channels(const TreeSource& src, std::string_view category);

// The rows of the tree from `top` down: uncategorised channels first, then each category with its
// channels and the voice participants under them. No category header starts below `list_bottom`.
std::vector<TreeRow> layout_channel_tree(const TreeSource& src, const TreeMetrics& m, float top, float list_bottom);

}  // namespace chat
