/*
 * Computes the 8.3 forms of long file names and finds the long name behind one. Two schemes run
 * side by side: a hashed form built from the UTF-16 name, which is handed out and recognised, and
 * a numbered form, which is recognised but not handed out. The ShortNameIndex constructor works
 * out the keys of both once, and Find and ShortNameOf then just read the tables. Keys are
 * upper-cased and built the same way when stored and when looked up, so a change on one side needs
 * the same change on the other.
 */
#include "platform/win/short_names.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/win/codepage.h"

namespace win {
namespace {

// The name as Wine sees it: the UTF-16 of the file's Linux name.
std::u16string WideName(std::string_view ansi) { return Utf8ToUtf16(HostNameFromAnsi(ansi)); }

// Characters a DOS name cannot hold; the hashed form also leaves out "~" and ".".
bool IsInvalidDosChar(char16_t c) { return c > 0x7F || std::strchr("*?<>|\"+=,;[] ", static_cast<char>(c)) != nullptr; }

char16_t LowerForHash(char16_t c) {
  if (c < 0x80) return static_cast<char16_t>(std::tolower(c));
  // Wine folds the whole of Unicode; the C.UTF-8 locale's tables do the same.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // Without the locale, characters beyond ASCII go into the hash unfolded, so names differing in
  // the case of such letters hash differently.
  if (utf8 == static_cast<locale_t>(nullptr)) return c;
  const wint_t lower = towlower_l(c, utf8);
  return lower <= 0xFFFF ? static_cast<char16_t>(lower) : c;
}

bool IsValidWide(std::u16string_view name) {
  if (name.empty() || name.size() > 12) return false;
  if (name[0] == u'.') return name == u"." || name == u"..";
  std::size_t dot = std::u16string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c > 0x7F || c == u':' || c == u'/' || c == u'\\' ||
        (c != u'.' && c != u'~' && IsInvalidDosChar(c)))
      return false;
    if (c == u'.') {
      if (dot != std::u16string_view::npos) return false;
      dot = i;
    }
  }
  if (dot == std::u16string_view::npos) return name.size() <= 8;
  // The difference counts the dot too, so 2 to 4 means one to three extension characters:
  // "README.TXT" gives 10 - 6 = 4 and passes, "FILE." gives 1 and "A.HTML" gives 5, and both fail.
  return dot <= 8 && name.size() - dot > 1 && name.size() - dot < 5;
}

std::string HashedWide(std::u16string_view name) {
  static constexpr char kHashChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  std::uint32_t hash = 0xBEEF;
  std::size_t i = 0;
  // Each step mixes in a character and its successor. Writing the test as i + 1 keeps an empty
  // name from wrapping size() - 1, and the loop leaves i on the last character, which has no
  // successor and is mixed in alone below.
  for (; i + 1 < name.size(); ++i)
    hash = ((hash << 3) ^ (hash >> 5) ^ LowerForHash(name[i]) ^ (std::uint32_t{LowerForHash(name[i + 1])} << 8)) &
           0xFFFF;
  if (!name.empty()) hash = ((hash << 3) ^ (hash >> 5) ^ LowerForHash(name[i])) & 0xFFFF;

  // The extension starts at the last dot that is neither the first nor the last character.
  std::size_t ext = std::u16string_view::npos;
  for (std::size_t p = 1; p + 1 < name.size(); ++p)
    if (name[p] == u'.') ext = p;

  const auto dosChar = [](char16_t c) {
    return IsInvalidDosChar(c) || c == u'~' || c == u'.' ? '_' : static_cast<char>(std::toupper(c));
  };
  std::string out;
  // Stops at the extension's dot, while earlier dots become "_": "a.b.txt" gives "A_B", which the
  // next line pads to "A_B~~". The padding is at least one tilde, which MayBeShortName relies on.
  for (std::size_t p = 0; p < 4 && p < name.size() && p != ext; ++p) out += dosChar(name[p]);
  out.append(5 - out.size(), '~');
  // Three groups of five bits index the 32 characters. These include digits, so a hashed name can
  // also look like a numbered one.
  out += kHashChars[(hash >> 10) & 0x1F];
  out += kHashChars[(hash >> 5) & 0x1F];
  out += kHashChars[hash & 0x1F];
  if (ext != std::u16string_view::npos) {
    out += '.';
    for (std::size_t p = ext + 1; p < name.size() && p < ext + 4; ++p) out += dosChar(name[p]);
  }
  return out;
}

// The part the numbered form of Windows keeps of a long name: up to six characters of its
// stem and three of its last extension, upper-cased, without spaces or dots.
struct Mangled {
  std::string stem;
  std::string ext;
};

bool IsWindowsShortNameChar(unsigned char c) {
  return std::isalnum(c) || c >= 128 || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Leading dots are dropped before the last dot is sought, so ".bashrc" becomes stem "BASHRC"
// without an extension, and "My Report.final.docx" becomes "MYREPO" and "DOC".
Mangled MangleParts(std::string_view longName) {
  const std::string upper = CharUpper(longName);
  const auto first = upper.find_first_not_of('.');
  const std::string name = first == std::string::npos ? std::string() : upper.substr(first);
  const auto lastDot = name.find_last_of('.');
  const auto clean = [](std::string_view s, std::size_t max) {
    std::string out;
    for (char c : s) {
      if (out.size() == max) break;
      if (c == ' ' || c == '.') continue;
      out += IsWindowsShortNameChar(static_cast<unsigned char>(c)) ? c : '_';
    }
    return out;
  };
  Mangled m;
  m.stem = clean(std::string_view(name).substr(0, lastDot), 6);
  if (lastDot != std::string::npos) m.ext = clean(std::string_view(name).substr(lastDot + 1), 3);
  // A name of nothing but dots or spaces still gets a one-character stem, so the index has a
  // prefix to store for it.
  if (m.stem.empty()) m.stem.push_back('_');
  return m;
}

}  // namespace

bool IsValidShortName(std::string_view name) { return IsValidWide(WideName(name)); }

std::string HashedShortName(std::string_view name) { return HashedWide(WideName(name)); }

bool MayBeShortName(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  return stem.find('~') != std::string_view::npos && IsValidShortName(name);
}

bool IsNumberedShortName(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  const auto tilde = stem.rfind('~');
  // The last test matters because all_of is true for an empty range: "ABC~" would otherwise pass
  // as numbered.
  if (tilde == std::string_view::npos || tilde == 0 || tilde + 1 == stem.size()) return false;
  const std::string_view number = stem.substr(tilde + 1);
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         IsValidShortName(name);
}

void ShortNameIndex::Add(Table& table, std::string key, const std::string& entry) {
  const auto [it, added] = table.try_emplace(std::move(key), Hit{entry});
  // The mark stays once set, whatever is added later. The same entry listed twice does not set it.
  if (!added && it->second.entry != entry) it->second.ambiguous = true;
}

std::optional<std::string> ShortNameIndex::Unique(const Table& table, const std::string& key) {
  const auto it = table.find(key);
  if (it == table.end() || it->second.ambiguous) return std::nullopt;
  return it->second.entry;
}

ShortNameIndex::ShortNameIndex(const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    Add(names_, CharUpper(e), e);
    const std::u16string wide = WideName(e);
    // A name that is its own short name stays out of the other tables, so it cannot make a long
    // name's key ambiguous.
    if (IsValidWide(wide)) continue;
    Add(hashed_, HashedWide(wide), e);
    const Mangled m = MangleParts(e);
    Add(exact_, m.stem + "." + m.ext, e);
    // Stem "VERYLO" with "TXT" is stored under "V.TXT", "VE.TXT" and so on up to "VERYLO.TXT". The
    // dot is there even when the extension is empty, as in the key Find builds.
    for (std::size_t n = 1; n <= m.stem.size(); ++n) Add(prefixes_, m.stem.substr(0, n) + "." + m.ext, e);
  }
}

std::optional<std::string> ShortNameIndex::Find(std::string_view shortName) const {
  if (!MayBeShortName(shortName)) return std::nullopt;
  const std::string key = CharUpper(shortName);
  if (const auto hit = hashed_.find(key); hit != hashed_.end()) {
    // An ambiguous hash ends the search here instead of being tried as a numbered name.
    if (hit->second.ambiguous) return std::nullopt;
    return hit->second.entry;
  }
  if (!IsNumberedShortName(key)) return std::nullopt;
  // "STEM~N.EXT" fits a long name whose mangled stem, cut to the room the number leaves,
  // is STEM, with the same extension.
  const auto dot = key.find('.');
  const std::string stemAndNumber = key.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : key.substr(dot + 1);
  const auto tilde = stemAndNumber.rfind('~');
  const std::string stem = stemAndNumber.substr(0, tilde);
  // "VERYL~10.TXT" leaves room for 8 - 3 = 5 characters and its stem fills them, so it may have
  // been cut and prefixes_ is asked. "AB~1" has room for 6 but uses 2, so the whole mangled stem
  // must be "AB". The subtraction relies on the eight-character stem limit checked by
  // IsNumberedShortName.
  const std::size_t room = 8 - (stemAndNumber.size() - tilde);
  return Unique(stem.size() < room ? exact_ : prefixes_, stem + "." + ext);
}

std::string ShortNameIndex::ShortNameOf(const std::string& entry) const {
  const std::u16string wide = WideName(entry);
  if (IsValidWide(wide)) return entry;
  std::string hashed = HashedWide(wide);
  const auto mine = Unique(hashed_, hashed);
  // A real entry with the hashed name would be found first on the way back, so the long name is
  // returned instead. The same happens for an entry the index was not built with.
  if (!mine || *mine != entry || names_.count(hashed) != 0) return entry;
  return hashed;
}

std::optional<std::string> LongNameIn(const std::vector<std::string>& entries, const std::string& component) {
  const auto same =
      std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return lstrcmpi(e, component) == 0; });
  if (same != entries.end()) return *same;
  if (!MayBeShortName(component)) return std::nullopt;
  // Builds a whole index for one lookup, hence the cheaper tests first; for repeated lookups in
  // one folder, keep a ShortNameIndex.
  return ShortNameIndex(entries).Find(component);
}

}  // namespace win
