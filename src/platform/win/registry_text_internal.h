// What the pieces of the registry's text share: folded names, value slots and the
// lines they point into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/registry_text.h"

namespace win::reg {

char16_t FoldChar(char16_t c);

inline char16_t FoldFast(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return FoldChar(c);
}

// b already folded.
int CompareToFolded(const NameRef& a, const NameRef& b);

NameRef RefTo(std::u16string_view s);

// A view's name, from its line: plain ASCII is compared where it stands, anything
// escaped is read into scratch first.
NameRef SlotName(const ValueSlot& slot, const char* lines, std::u16string& scratch);

// A taken out value keeps its name (and its lines, until the next write) for the order.
constexpr std::uint32_t kGoneValue = 0x80000000U;

bool IsHex(char c);
int HexValue(char c);
bool Ascii(std::string_view text);
std::string_view SlotLines(const ValueSlot& slot, const char* lines);

}  // namespace win::reg
