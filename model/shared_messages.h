// SharedMessages: a list of messages that several owners share without copying it (the model and
// the message cache hold the same list). Reading is a vector's; the first write through a shared
// list copies it first, so no other owner ever sees a change.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "model/chat_records.h"

namespace chat {

class SharedMessages {
public:
  using List = std::vector<Message>;
  using value_type = Message;
  using const_iterator = List::const_iterator;
  using iterator = List::const_iterator;

  SharedMessages() = default;
  SharedMessages(std::shared_ptr<const List> list) : m_list(std::move(list)) {}
  SharedMessages(List list) : m_list(std::make_shared<List>(std::move(list))) {}

  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  size_t size() const { return m_list ? m_list->size() : 0; }
  bool empty() const { return size() == 0; }
  const Message* data() const { return m_list ? m_list->data() : nullptr; }
  const Message& operator[](size_t i) const { return list()[i]; }
  const Message& front() const { return list().front(); }
  const Message& back() const { return list().back(); }
  operator std::span<const Message>() const { return {data(), size()}; }
  const std::shared_ptr<const List>& shared() const { return m_list; }

  // Writes: the list is copied first unless this is its only owner.
  Message& operator[](size_t i) { return mut()[i]; }
  Message& back() { return mut().back(); }
  void push_back(Message m) { mut().push_back(std::move(m)); }
  void clear() { m_list.reset(); }

  friend bool operator==(const SharedMessages& a, const SharedMessages& b) { return a.list() == b.list(); }

private:
  const List& list() const {
    static const List empty;
    return m_list ? *m_list : empty;
  }
  List& mut() {
    // Lists are always made mutable (make_shared<List>), so writing through the sole owner is sound.
    if (!m_list) m_list = std::make_shared<List>();
    else if (m_list.use_count() > 1) m_list = std::make_shared<List>(*m_list);
    return const_cast<List&>(*m_list);
  }
  std::shared_ptr<const List> m_list;
};

}  // namespace chat
