// Registry names compared without regard to case, and the value bytes of strings.
#include "platform/win/registry_text.h"

#include <algorithm>
#include <chrono>

#include "platform/win/registry_text_internal.h"

namespace fs = std::filesystem;

namespace win::reg {

// ---------------------------------------------------------------------------------------
// Names compare without regard to case over the letters code page 1252 and the common
// European scripts have; other characters compare as they are.

char16_t FoldChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 0 ? static_cast<char16_t>(c - 1) : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
    return c % 2 == 1 ? static_cast<char16_t>(c - 1) : c;
  }
  if (c == 0x192) return 0x191;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = FoldChar(c);
  return out;
}

bool IsStringType(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<std::uint8_t> Utf16Bytes(std::u16string_view s) {
  std::vector<std::uint8_t> out;
  out.reserve(s.size() * 2);
  for (char16_t c : s) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

std::u16string BytesUtf16(const std::vector<std::uint8_t>& data) {
  std::u16string out(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return out;
}

std::uint64_t NowFileTime() {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return kFileTimeUnixEpoch + static_cast<std::uint64_t>(ns / 100);
}

namespace {

// Compares a and b folded; foldB tells how b is folded (not at all when it is already).
template <class FoldB>
int CompareFoldedWith(const NameRef& a, const NameRef& b, FoldB foldB) {
  const std::size_t n = std::min(a.size, b.size);
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = FoldFast(a[i]);
    const char16_t y = foldB(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
}

}  // namespace

int CompareToFolded(const NameRef& a, const NameRef& b) {
  return CompareFoldedWith(a, b, [](char16_t c) { return c; });
}

int CompareFolded(const NameRef& a, const NameRef& b) { return CompareFoldedWith(a, b, FoldFast); }

}  // namespace win::reg
