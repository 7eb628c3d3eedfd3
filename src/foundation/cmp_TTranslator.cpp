// Language tables: the line grammar, the parse after every change, the lookups; the font tables.
#include "foundation/cmp_TTranslator.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/win/codepage.h"
#include "platform/win/system_profile.h"

namespace foundation {

namespace {

// The N-th Delimiter-separated token of s, counted from 1; empty past the last.
std::string_view Token(std::string_view s, int n, char delimiter) {
  for (int i = 1; i < n; ++i) {
    auto p = s.find(delimiter);
    if (p == std::string_view::npos) return {};
    s.remove_prefix(p + 1);
  }
  return s.substr(0, s.find(delimiter));
}

bool IsBlank(std::string_view s) { return vcl::Trim(s).empty(); }

// The class library's integer reading: leading blanks allowed, trailing ones not, 32 bits.
bool ReadGLID(std::string_view text, std::int32_t& glid) {
  if (text.empty() || static_cast<unsigned char>(text.back()) <= ' ') return false;
  try {
    std::int64_t v = vcl::StrToInt(text);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
      return false;
    glid = static_cast<std::int32_t>(v);
    return true;
  } catch (const vcl::EConvertError&) {
    return false;
  }
}

[[noreturn]] void RaiseNotGLIDText(int line, const std::string& t) {
  throw vcl::Exception(
      vcl::Format("The %d'th string (%s) does not have the proper format of GLID;Text", line, t));
}

[[noreturn]] void RaiseNotGLIDTextOrMemo(int line, const std::string& t) {
  throw vcl::Exception(vcl::Format(
      "The %d'th string (%s) does not have the proper format of GLID;Text or .GLID;", line, t));
}

std::int32_t GLIDOfLine(std::string_view glidText, int line, const std::string& t) {
  if (glidText.empty()) RaiseNotGLIDText(line, t);
  std::int32_t glid = 0;
  if (!ReadGLID(glidText, glid)) RaiseNotGLIDTextOrMemo(line, t);
  return glid;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

}  // namespace

// ---- TLangFormatStrings -----------------------------------------------------------------

const std::string& TLangFormatStrings::operator[](int index) const {
  CheckIndex(index, false);
  return lines_[static_cast<std::size_t>(index)];
}

void TLangFormatStrings::CheckIndex(int index, bool allowEnd) const {
  if (index < 0 || index > Count() || (index == Count() && !allowEnd))
    throw vcl::Exception(vcl::Format("List index out of bounds (%d)", index));
}

void TLangFormatStrings::Changed() { language_.ParseStrings(); }

int TLangFormatStrings::Add(std::string_view s) {
  lines_.emplace_back(s);
  Changed();
  return Count() - 1;
}

void TLangFormatStrings::AddStrings(const std::vector<std::string>& lines) {
  lines_.insert(lines_.end(), lines.begin(), lines.end());
  Changed();
}

void TLangFormatStrings::Clear() {
  lines_.clear();
  Changed();
}

void TLangFormatStrings::Insert(int index, std::string_view s) {
  CheckIndex(index, true);
  lines_.insert(lines_.begin() + index, std::string(s));
  Changed();
}

// A delete parses again too: only shifting the line numbers would keep the deleted line's
// text (and a memo's stale lines) alive.
void TLangFormatStrings::Delete(int index) {
  CheckIndex(index, false);
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TLangFormatStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex, false);
  CheckIndex(newIndex, false);
  std::string line = std::move(lines_[static_cast<std::size_t>(curIndex)]);
  lines_.erase(lines_.begin() + curIndex);
  lines_.insert(lines_.begin() + newIndex, std::move(line));
  Changed();
}

void TLangFormatStrings::Put(int index, std::string_view s) {
  CheckIndex(index, false);
  lines_[static_cast<std::size_t>(index)] = std::string(s);
  Changed();
}

void TLangFormatStrings::Assign(const std::vector<std::string>& lines) {
  if (&lines == &lines_) return;
  lines_ = lines;
  Changed();
}

void TLangFormatStrings::SetText(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  Assign(lines);
}

std::string TLangFormatStrings::Text() const { return JoinLines(lines_); }

// ---- TLanguage --------------------------------------------------------------------------

TLanguage::TLanguage(TTranslator* translator, TKtrnLanguage languageIdent, std::string languageFile,
                     std::string bitmapName)
    : translator_(translator),
      languageIdent_(languageIdent),
      languageFile_(std::move(languageFile)),
      bitmapName_(std::move(bitmapName)) {}

void TLanguage::ClearElements() {
  texts_.clear();
  memos_.clear();
}

void TLanguage::ParseStrings() {
  if (!parseAllowed_) return;
  ClearElements();
  try {
    const auto& lines = strings_.Lines();
    bool inMemo = false;
    std::int32_t memoGLID = 0;
    int memoLine = 0;
    std::vector<std::string> memoLines;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      const std::string t = vcl::Trim(lines[static_cast<std::size_t>(i)]);
      if (t.empty()) continue;
      if (t == "#") {
        if (!inMemo)
          throw vcl::Exception(vcl::Format(
              "Found the end of memo marker # at line %d. Was not in a memo however", i));
        TLanguageMemo memo;
        memo.GLID = memoGLID;
        memo.Language = this;
        memo.LineIndex = memoLine;
        memo.Lines = std::move(memoLines);
        memos_.push_back(std::move(memo));
        memoLines.clear();
        inMemo = false;
        continue;
      }
      if (t.front() == '*') continue;
      if (inMemo) {
        memoLines.push_back(t);
        continue;
      }
      if (t.front() == '#') {
        memoGLID = GLIDOfLine(Token(t, 1, ';').substr(1), i, t);
        memoLine = i;
        memoLines.clear();
        inMemo = true;
        continue;
      }
      TLanguageString text;
      text.GLID = GLIDOfLine(Token(t, 1, ';'), i, t);
      std::string_view body = Token(t, 2, ';');
      if (IsBlank(body)) RaiseNotGLIDText(i, t);
      text.Language = this;
      text.LineIndex = i;
      // Kept whole: a cut at 255 bytes loses the end of long page texts and can split a
      // double-byte character of the Asian tables.
      text.Text = std::string(body);
      texts_.push_back(std::move(text));
    }
  } catch (...) {
    ClearElements();
    throw;
  }
}

const TLanguageString* TLanguage::FindStringByGLID(std::int32_t glid) const {
  auto it = std::find_if(texts_.begin(), texts_.end(), [&](const auto& e) { return e.GLID == glid; });
  return it == texts_.end() ? nullptr : &*it;
}

const TLanguageMemo* TLanguage::FindMemoByGLID(std::int32_t glid) const {
  auto it = std::find_if(memos_.begin(), memos_.end(), [&](const auto& e) { return e.GLID == glid; });
  return it == memos_.end() ? nullptr : &*it;
}

const TLanguageString* TLanguage::FindStringByText(std::string_view text) const {
  auto it = std::find_if(texts_.begin(), texts_.end(),
                         [&](const auto& e) { return win::SameText(e.Text, text); });
  return it == texts_.end() ? nullptr : &*it;
}

const TLanguageMemo* TLanguage::FindMemoByText(const std::vector<std::string>& lines) const {
  const std::string wanted = JoinLines(lines);
  auto it = std::find_if(memos_.begin(), memos_.end(),
                         [&](const auto& e) { return JoinLines(e.Lines) == wanted; });
  return it == memos_.end() ? nullptr : &*it;
}

// ---- Tables of languages, character sets and faces --------------------------------------

std::uint16_t PrimaryLangID(std::uint16_t langId) { return langId & 0x3FF; }

TKtrnLanguage LanguageOfLangID(std::uint16_t primaryLangId) {
  switch (primaryLangId) {
    case 0x04: return klChineseSimplified;
    case 0x05: return klCzech;
    case 0x06: return klDanish;
    case 0x07: return klGerman;
    case 0x08: return klGreek;
    case 0x09: return klEnglish;
    case 0x0A: return klSpanish;
    case 0x0C: return klFrench;
    case 0x0D: return klHebrew;
    case 0x10: return klItalian;
    case 0x11: return klJapanese;
    case 0x12: return klKorean;
    case 0x15: return klPolish;
    case 0x16: return klPortugese;
    case 0x19: return klRussian;
    case 0x2A: return klVietnamese;
    default: return klEnglish;
  }
}

namespace {

struct FontRule {
  int charset;
  const char* face;
  int minSize;
};

// Face names are bytes in the language's own code page.
const FontRule* FontRuleOf(TKtrnLanguage language) {
  static const FontRule kArial{0, "Arial", 8};
  // The simplified-Chinese face is SimSun in GB2312; the stored name was a cut-off
  // traditional-Chinese name that no GB2312 font carries.
  static const FontRule kChinese{134, "\xCB\xCE\xCC\xE5", 9};
  static const FontRule kCentralEurope{238, "Arial", 8};
  static const FontRule kGerman{0, "MS Sans Serif", 8};
  static const FontRule kGreek{0, "SGreek", 8};
  static const FontRule kHebrew{177, "Arial", 8};
  static const FontRule kJapanese{128, "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", 9};
  static const FontRule kKorean{129, "\xB9\xD9\xC5\xC1", 9};
  static const FontRule kRussian{204, "Arial", 8};
  static const FontRule kVietnamese{163, "Arial", 8};
  switch (language) {
    case klChineseSimplified: return &kChinese;
    case klCzech: case klPolish: return &kCentralEurope;
    case klDanish: case klEnglish: case klFrench: case klItalian: case klPortugese: case klSpanish:
      return &kArial;
    case klGerman: return &kGerman;
    case klGreek: return &kGreek;
    case klHebrew: return &kHebrew;
    case klJapanese: return &kJapanese;
    case klKorean: return &kKorean;
    case klRussian: return &kRussian;
    case klVietnamese: return &kVietnamese;
    case klUser: break;
  }
  throw vcl::Exception("Unrecognized language");
}

}  // namespace

int CharsetOfLanguage(TKtrnLanguage language) { return FontRuleOf(language)->charset; }
std::string FaceNameOfLanguage(TKtrnLanguage language) { return FontRuleOf(language)->face; }
int MinFontSizeOfLanguage(TKtrnLanguage language) { return FontRuleOf(language)->minSize; }

void ApplyLanguageFontData(TFontData& font, const TLanguage& language) {
  if (language.FontOverride()) {
    font = language.Font();
    return;
  }
  const FontRule& rule = *FontRuleOf(language.LanguageIdent());
  font.Charset = rule.charset;
  font.Name = rule.face;
  font.Size = std::max(font.Size, rule.minSize);
}

// ---- TTranslator ------------------------------------------------------------------------

TTranslator* DefaultTranslator = nullptr;

namespace {

struct LanguageFiles {
  TKtrnLanguage ident;
  const char* file;
  const char* bitmap;
};

constexpr LanguageFiles kLanguageFiles[] = {
    {klChineseSimplified, "kvniChineseSimplified.txt", "BM_LANG_SIMPCHINESE"},
    {klCzech, "kvniCzech.txt", "BM_LANG_CZECH"},
    {klDanish, "kvniDanish.txt", "BM_LANG_DANISH"},
    {klEnglish, "kvniEnglish.txt", "BM_LANG_ENGLISH"},
    {klFrench, "kvniFrench.txt", "BM_LANG_FRENCH"},
    {klGerman, "kvniGerman.txt", "BM_LANG_GERMAN"},
    {klGreek, "kvniGreek.txt", "BM_LANG_GREEK"},
    {klHebrew, "kvniHebrew.txt", "BM_LANG_HEBREW"},
    {klItalian, "kvniItalian.txt", "BM_LANG_ITALIAN"},
    {klJapanese, "kvniJapanese.txt", "BM_LANG_JAPANESE"},
    {klKorean, "kvniKorean.txt", "BM_LANG_KOREAN"},
    {klPolish, "kvniPolish.txt", "BM_LANG_POLISH"},
    {klPortugese, "kvniPortugese.txt", "BM_LANG_PORTUGESE"},
    {klRussian, "kvniRussian.txt", "BM_LANG_RUSSIAN"},
    {klSpanish, "kvniSpanish.txt", "BM_LANG_SPANISH"},
    {klVietnamese, "kvniVietnamese.txt", "BM_LANG_VIETNAMESE"},
};

}  // namespace

TTranslator::TTranslator() {
  for (const auto& f : kLanguageFiles)
    languages_.push_back(std::make_unique<TLanguage>(this, f.ident, f.file, f.bitmap));
  if (!DefaultTranslator) DefaultTranslator = this;
}

TTranslator::~TTranslator() {
  if (DefaultTranslator == this) DefaultTranslator = nullptr;
}

void TTranslator::SetTranslateIntoLanguage(TKtrnLanguage value) {
  translateIntoLanguage_ = value;
  if (OnChange) OnChange(*this);
}

TLanguage* TTranslator::FindLanguage(TKtrnLanguage ident) const {
  for (const auto& l : languages_)
    if (l->LanguageIdent() == ident) return l.get();
  return nullptr;
}

TLanguage* TTranslator::UserLanguage() const {
  try {
    return FindLanguage(LanguageOfLangID(PrimaryLangID(win::GetUserDefaultLangID())));
  } catch (...) {
    return nullptr;
  }
}

TLanguage* TTranslator::TargetLanguage() const {
  return translateIntoLanguage_ == klUser ? UserLanguage() : FindLanguage(translateIntoLanguage_);
}

TLanguage* TTranslator::SourceLanguage(TKtrnLanguage fromLanguage) const {
  return fromLanguage == klUser ? UserLanguage() : FindLanguage(fromLanguage);
}

std::string TTranslator::TranslateText(TKtrnLanguage fromLanguage, std::string_view text) const {
  const TLanguage* source = SourceLanguage(fromLanguage);
  if (!source) return std::string(text);
  const TLanguageString* english = source->FindStringByText(text);
  if (!english) return std::string(text);
  const TLanguage* target = TargetLanguage();
  const TLanguageString* translated = target ? target->FindStringByGLID(english->GLID) : nullptr;
  return translated ? translated->Text : std::string(text);
}

std::string TTranslator::TextByGLID(std::int32_t glid, std::string_view fallback) const {
  const TLanguage* target = TargetLanguage();
  const TLanguageString* text = target ? target->FindStringByGLID(glid) : nullptr;
  return text ? text->Text : std::string(fallback);
}

void TTranslator::TranslateLines(TKtrnLanguage fromLanguage, const std::vector<std::string>& source,
                                 std::vector<std::string>& dest) const {
  dest = source;
  const TLanguage* from = SourceLanguage(fromLanguage);
  const TLanguageMemo* memo = from ? from->FindMemoByText(source) : nullptr;
  if (!memo) return;
  const TLanguage* target = TargetLanguage();
  const TLanguageMemo* translated = target ? target->FindMemoByGLID(memo->GLID) : nullptr;
  if (translated) dest = translated->Lines;
}

std::string TranslateEnglishText(std::string_view text) {
  return DefaultTranslator ? DefaultTranslator->TranslateText(klEnglish, text) : std::string(text);
}

// ---- IException -------------------------------------------------------------------------

std::string IException::FormatTranslated(std::string_view fmt,
                                         const std::function<std::string(std::string_view)>& format) {
  const std::string translated = TranslateEnglishText(fmt);
  if (translated == fmt) return format(fmt);
  try {
    return format(translated);
  } catch (const vcl::EConvertError&) {
    return format(fmt);
  }
}

}  // namespace foundation
