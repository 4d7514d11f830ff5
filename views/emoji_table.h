// The emoji the picker offers: the quick reactions (shown as its "Frequent" group) and four
// themed groups of twelve, in the order the picker lists them.
#pragma once

#include <span>
#include <string_view>

namespace chat {

inline constexpr std::string_view kQuickReactions[] = {"👍", "🎉", "❤️", "😂", "🚀", "👀"};

inline constexpr std::string_view kSmileys[] = {"😀", "😄", "😁", "😂", "🙂", "😉", "😍", "😎", "🤔", "😇", "🥳", "😴"};
inline constexpr std::string_view kGestures[] = {"👍", "👎", "👏", "🙌", "🙏", "💪", "🤝", "👋", "✌️", "🤙", "👀", "🫶"};
inline constexpr std::string_view kSymbols[] = {"❤️", "🔥", "⭐", "✨", "🎉", "🚀", "💯", "✅", "❌", "⚡", "💡", "📌"};
inline constexpr std::string_view kObjects[] = {"☕", "🍕", "🎧", "📷", "🖥️", "📝", "🐛", "🌈", "🌙", "☀️", "🎈", "🧩"};

struct EmojiGroup {
  std::string_view name;
  std::span<const std::string_view> emoji;
};

inline constexpr EmojiGroup kEmojiGroups[] = {
    {"Frequent", kQuickReactions}, {"Smileys", kSmileys}, {"Gestures", kGestures},
    {"Symbols", kSymbols},         {"Objects", kObjects},
};

}  // namespace chat
