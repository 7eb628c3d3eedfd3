// The run-once entry by which a setup program finishes its installation after the restart
// (numbered when the name is taken). Standard C++ only: the uninstall program's Windows build
// reads it too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

inline constexpr const char* ResumeRunOnceName = "KestrineUnfinished";

// Which of a run-once key's value names is a resume's entry (the name, or it with up to nine
// digits, in any case), the lowest numbered first; nothing when no resume waits.
inline std::optional<std::string> WaitingResume(const std::vector<std::string>& RunOnceNames) {
  constexpr std::string_view name = ResumeRunOnceName;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::optional<std::pair<unsigned long long, std::string>> first;
  for (const std::string& value : RunOnceNames) {
    if (value.size() < name.size() || value.size() > name.size() + 9) continue;
    bool matches = true;
    for (std::size_t i = 0; i < name.size() && matches; ++i) matches = lower(value[i]) == lower(name[i]);
    unsigned long long number = 0;
    for (std::size_t i = name.size(); i < value.size() && matches; ++i) {
      matches = value[i] >= '0' && value[i] <= '9';
      number = number * 10 + static_cast<unsigned long long>(value[i] - '0');
    }
    if (matches && (!first || number < first->first)) first.emplace(number, value);
  }
  if (!first) return std::nullopt;
  return first->second;
}

}  // namespace engine
