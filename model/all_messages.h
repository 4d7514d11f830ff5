// AllMessages: every channel's messages, channel after channel, as one sequence that shares the
// per-channel lists instead of copying them; a model rebuild after one new message costs nothing
// for the channels that did not change.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "model/chat_records.h"

namespace chat {

// Presents the appended channel lists as one forward sequence without copying them; copies of
// AllMessages share the same lists. The iterator holds a part number and an index within that
// part, and skip_empty moves past the end of a part and over empty parts, so end() is the position
// (number of parts, 0). append ignores null and empty lists, which keeps size() equal to the sum
// of the part sizes and lets every valid iterator short of end() point at a message.
class AllMessages {
public:
  using Part = std::shared_ptr<const std::vector<Message>>;

  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Message;
    using difference_type = std::ptrdiff_t;
    using pointer = const Message*;
    using reference = const Message&;

    const_iterator() = default;
    reference operator*() const { return (*(*m_parts)[m_part])[m_index]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++m_index;
      skip_empty();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    // Compares positions only, not which AllMessages the iterators come from.
    bool operator==(const const_iterator& o) const { return m_part == o.m_part && m_index == o.m_index; }

  private:
    friend class AllMessages;
    const_iterator(const std::vector<Part>* parts, size_t part) : m_parts(parts), m_part(part) { skip_empty(); }
    void skip_empty() {
      while (m_part < m_parts->size() && m_index >= (*m_parts)[m_part]->size()) {
        ++m_part;
        m_index = 0;
      }
    }
    const std::vector<Part>* m_parts = nullptr;
    size_t m_part = 0;
    size_t m_index = 0;
  };

  using iterator = const_iterator;
  using value_type = Message;

  void clear() {
    m_parts.clear();
    m_size = 0;
  }
  void append(Part part) {  // a channel's list, after those appended before
    if (!part || part->empty()) return;
    m_size += part->size();
    m_parts.push_back(std::move(part));
  }
  // Wraps the one message in a list of its own, so every push_back adds a part.
  void push_back(Message m) { append(std::make_shared<const std::vector<Message>>(std::vector<Message>{std::move(m)})); }

  const_iterator begin() const { return const_iterator(&m_parts, 0); }
  const_iterator end() const { return const_iterator(&m_parts, m_parts.size()); }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const Message& front() const { return *begin(); }
  std::vector<Message> to_vector() const { return {begin(), end()}; }

  // Compares messages in order, however they are split into parts: one list of two equals two
  // lists of one.
  friend bool operator==(const AllMessages& a, const AllMessages& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (!(*i == *j)) return false;
    return true;
  }

private:
  std::vector<Part> m_parts;
  size_t m_size = 0;
};

}  // namespace chat
