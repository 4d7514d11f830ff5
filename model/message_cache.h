// Hydrated messages kept from one model rebuild to the next. A channel is read again only when its
// list's revision moved, and then only the messages whose own revision moved; the rest are reused.
// What it answers is always what load_messages would read from the document at that moment.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/chat_records.h"
#include "runtime/doc/document.h"

namespace chat {

// Which document object a hydrated message was read from, and that object's revision when read:
// equal keys mean equal messages.
struct MessageKey {
  kivo::doc::ObjId obj;
  uint64_t revision = 0;
  bool operator==(const MessageKey&) const = default;
};

struct CachedChannel {
  std::shared_ptr<const std::vector<Message>> messages;  // in list order, as load_messages gives them
  std::vector<MessageKey> keys;     // one per message
  std::vector<std::string> people;  // authors, reactors and mentioned users, sorted, unique
  uint64_t top_level = 0;           // messages without a parent
  uint64_t version = 0;             // changes whenever the lists above are read again
};

class MessageCache {
public:
  // The channel's messages as of the document's current state; reads only what changed. Messages
  // are moved on from the previous list when nobody else holds it any more, copied otherwise.
  const CachedChannel& channel(const kivo::doc::Document& doc, std::string_view channel);
  // Drops every channel not named, so deleted channels don't hold memory.
  void keep_only(const std::vector<std::string>& channels);

  uint64_t messages_read() const { return m_messages_read; }  // hydrated from the document so far

private:
  struct Slot {
    bool has_list = false;
    kivo::doc::ObjId list;
    uint64_t list_revision = 0;
    CachedChannel data;          // never with a null list
  };
  void reload(const kivo::doc::Document& doc, std::string_view channel, kivo::doc::ObjId list, Slot& slot);

  std::map<std::string, Slot, std::less<>> m_slots;
  const void* m_doc = nullptr;  // the document state the slots were read from
  uint64_t m_messages_read = 0;
};

}  // namespace chat
