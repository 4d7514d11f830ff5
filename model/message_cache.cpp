#include "model/message_cache.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/hydration.h"
#include "model/workspace_doc.h"

namespace chat {

using kivo::doc::ObjId;

namespace {

std::vector<std::string> people_of(const std::vector<Message>& messages) {
  std::unordered_set<std::string_view> seen;
  for (const auto& m : messages) {
    seen.insert(m.author);
    for (const auto& r : m.reactions) seen.insert(r.users.begin(), r.users.end());
    for (const auto& mention : m.mentions) seen.insert(mention.user);
  }
  std::vector<std::string> out(seen.begin(), seen.end());
  std::sort(out.begin(), out.end());
  return out;
}

uint64_t next_version() {
  static uint64_t version = 0;
  return ++version;
}

const std::shared_ptr<const std::vector<Message>> kNoMessages = std::make_shared<std::vector<Message>>();

}  // namespace

const CachedChannel& MessageCache::channel(const kivo::doc::Document& doc, std::string_view channel) {
  // Revisions are only compared within one document: another one starts from nothing.
  if (m_doc != &doc.state()) {
    m_slots.clear();
    m_doc = &doc.state();
  }
  auto it = m_slots.find(channel);
  if (it == m_slots.end()) it = m_slots.emplace(std::string(channel), Slot{}).first;
  Slot& slot = it->second;
  auto list = channel_list(doc, channel);
  if (!list) {
    if (slot.has_list || !slot.data.messages) {
      slot = Slot{};
      slot.data.messages = kNoMessages;
      slot.data.version = next_version();
    }
    return slot.data;
  }
  const uint64_t revision = doc.revision(*list);
  if (!slot.has_list || !(slot.list == *list) || slot.list_revision != revision) {
    if (!slot.has_list || !(slot.list == *list)) slot = Slot{};
    reload(doc, channel, *list, slot);
    slot.has_list = true;
    slot.list = *list;
    slot.list_revision = revision;
  }
  return slot.data;
}

void MessageCache::reload(const kivo::doc::Document& doc, std::string_view channel, ObjId list, Slot& slot) {
  auto key = [](ObjId o) { return o.counter * 1000003u ^ o.actor; };
  // What was written below the list since it was last read, when the document still knows: the
  // other messages keep their revisions without being looked up one by one.
  std::optional<std::unordered_set<uint64_t>> changed;
  if (slot.has_list)
    if (auto ids = doc.changed_since(slot.list_revision)) {
      changed.emplace();
      for (ObjId id : *ids) changed->insert(key(id));
    }

  // The list is rewritten in place when nobody else holds it (messages arrive, are edited or get
  // reactions: nothing moves); otherwise a new list is made and the unchanged messages copied.
  std::shared_ptr<const std::vector<Message>> held = std::move(slot.data.messages);
  const bool in_place = held && held.use_count() == 1;
  std::shared_ptr<std::vector<Message>> out =
      in_place ? std::const_pointer_cast<std::vector<Message>>(held) : std::make_shared<std::vector<Message>>();
  if (in_place) held.reset();  // otherwise kept for reading: its other owners keep it as it is
  std::vector<MessageKey>& keys = slot.data.keys;
  const std::vector<Message>* old_messages = in_place ? nullptr : held.get();

  // Old entries past the first place where the list's order changed, kept aside for lookup.
  size_t kept = in_place ? keys.size() : 0;  // places of `out` and `keys` still holding old entries
  std::vector<Message> tail_messages;
  std::vector<MessageKey> tail_keys;
  std::vector<bool> tail_taken;
  std::unordered_map<uint64_t, size_t> tail_index;
  std::vector<MessageKey> old_keys;
  if (!in_place) {
    old_keys = std::move(keys);
    keys.clear();
  }
  size_t at = 0;  // the element being read
  auto revision_of = [&](ObjId obj, const MessageKey* old) {
    return changed && old && old->obj == obj && !changed->count(key(obj)) ? old->revision : doc.revision(obj);
  };
  auto fresh = [&](ObjId obj) {
    ++m_messages_read;
    return load_message(doc, obj, channel);
  };
  doc.for_each_element(list, [&](size_t, const kivo::doc::Value& value) {
    auto msg = as_map(value);
    if (!msg) return;
    if (at < kept && keys[at].obj == *msg) {
      // Same message at the same place: read again only if it changed.
      const uint64_t revision = revision_of(*msg, &keys[at]);
      if (revision != keys[at].revision) {
        (*out)[at] = fresh(*msg);
        keys[at].revision = revision;
      }
      ++at;
      return;
    }
    if (at < kept) {
      // The order changed here: everything from this place on is set aside and found by object.
      tail_messages.assign(std::make_move_iterator(out->begin() + at), std::make_move_iterator(out->begin() + kept));
      tail_keys.assign(keys.begin() + at, keys.begin() + kept);
      tail_taken.assign(tail_keys.size(), false);
      for (size_t i = 0; i < tail_keys.size(); ++i) tail_index.emplace(key(tail_keys[i].obj), i);
      out->resize(at);
      keys.resize(at);
      kept = at;
    }
    const MessageKey* old = nullptr;
    const Message* old_message = nullptr;
    if (!tail_keys.empty()) {
      auto it = tail_index.find(key(*msg));
      if (it != tail_index.end() && tail_keys[it->second].obj == *msg && !tail_taken[it->second]) {
        old = &tail_keys[it->second];
        old_message = &tail_messages[it->second];
        tail_taken[it->second] = true;
      }
    } else if (old_messages && at < old_keys.size() && old_keys[at].obj == *msg) {
      old = &old_keys[at];
      old_message = &(*old_messages)[at];
    } else if (old_messages) {
      if (tail_index.empty())
        for (size_t i = 0; i < old_keys.size(); ++i) tail_index.emplace(key(old_keys[i].obj), i);
      auto it = tail_index.find(key(*msg));
      if (it != tail_index.end() && old_keys[it->second].obj == *msg) {
        old = &old_keys[it->second];
        old_message = &(*old_messages)[it->second];
      }
    }
    const uint64_t revision = revision_of(*msg, old);
    if (old && old->revision == revision)
      out->push_back(tail_keys.empty() ? *old_message : std::move(*const_cast<Message*>(old_message)));
    else
      out->push_back(fresh(*msg));
    keys.push_back(MessageKey{*msg, revision});
    ++at;
  });
  // Messages that are no longer in the list.
  out->resize(at);
  keys.resize(at);
  slot.data.top_level = 0;
  for (const auto& m : *out) slot.data.top_level += m.is_top_level();
  slot.data.people = people_of(*out);
  slot.data.messages = std::move(out);
  slot.data.version = next_version();
}

void MessageCache::keep_only(const std::vector<std::string>& channels) {
  for (auto it = m_slots.begin(); it != m_slots.end();)
    it = std::find(channels.begin(), channels.end(), it->first) == channels.end() ? m_slots.erase(it) : std::next(it);
}

}  // namespace chat
