// Language tables (grammar, parse after every change, lookups) and the translator over them: texts, memos, component
// trees, fonts.
#include "foundation/cmp_TTranslator.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "foundation/routines_Strings.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/system_profile.h"

namespace foundation {

namespace {

bool IsBlank(std::string_view s) { return vcl::Trim(s).empty(); }

// The class library's integer reading: leading blanks allowed, trailing ones not, 32 bits.
bool ReadGLID(std::string_view text, std::int32_t& glid) {
  // Trailing blanks are refused before StrToInt sees the text. The cast keeps bytes from 0x80 up,
  // which may be negative as char, from counting as blanks.
  if (text.empty() || static_cast<unsigned char>(text.back()) <= ' ') return false;
  try {
    // Held in 64 bits so that a number such as 2147483648 is refused and not wrapped to a negative
    // GLID.
    std::int64_t v = vcl::StrToInt(text);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    glid = static_cast<std::int32_t>(v);
    return true;
  } catch (const vcl::EConvertError&) {
    return false;
  }
}

[[noreturn]] void RaiseNotGLIDText(int line, const std::string& t) {
  // The parser passes the list index, which counts from 0: the first string is reported as number
  // 0.
  throw vcl::Exception(vcl::Format("The %d'th string (%s) does not have the proper format of GLID;Text", line, t));
}

[[noreturn]] void RaiseNotGLIDTextOrMemo(int line, const std::string& t) {
  throw vcl::Exception(
      vcl::Format("The %d'th string (%s) does not have the proper format of GLID;Text or .GLID;", line, t));
}

std::int32_t GLIDOfLine(std::string_view glidText, int line, const std::string& t) {
  // An empty number gets the message for texts; one that is there but unreadable gets the message
  // that also names the memo form.
  if (glidText.empty()) RaiseNotGLIDText(line, t);
  std::int32_t glid = 0;
  if (!ReadGLID(glidText, glid)) RaiseNotGLIDTextOrMemo(line, t);
  return glid;
}

// The break after each line keeps the line borders in the comparison: "a", "b" does not equal
// "ab".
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

const vcl::TClassInfo& TLangFormatStrings::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TLangFormatStrings>("TLangFormatStrings", &vcl::TStringList::StaticClass()).Build();
  return info;
}

// Runs one change of the list and parses the language again when the outermost change has ended; a
// change made inside another leaves the parse to the outer one. If f raises, there is no parse and
// the old elements stay. If the parse raises, the changed lines stay in the list but the language
// has no elements.
template <class F>
auto TLangFormatStrings::Change(F&& f) {
  // Counts down in the destructor, so also when f raises; a count left above zero would make
  // ParseStrings return at once from then on.
  struct Depth {
    int& n;
    ~Depth() { --n; }
  };
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    {
      // The inner block ends before the test below, so the count is already back to its earlier
      // value there.
      Depth d{++changing_};
      f();
    }
    if (changing_ == 0) language_.ParseStrings();
  } else {
    R r;
    {
      Depth d{++changing_};
      r = f();
    }
    if (changing_ == 0) language_.ParseStrings();
    return r;
  }
}

void TLangFormatStrings::Put(int Index, const std::string& S) {
  // The qualified name reaches the base class; a plain Put would call this method again without
  // end.
  Change([&] { vcl::TStringList::Put(Index, S); });
}

int TLangFormatStrings::Add(const std::string& S) {
  return Change([&] { return vcl::TStringList::Add(S); });
}

void TLangFormatStrings::Insert(int Index, const std::string& S) {
  Change([&] { vcl::TStringList::Insert(Index, S); });
}

// A delete parses again too: only shifting the line numbers would keep the deleted line's
// text (and a memo's stale lines) alive.
void TLangFormatStrings::Delete(int Index) {
  Change([&] { vcl::TStringList::Delete(Index); });
}

void TLangFormatStrings::Clear() {
  Change([&] { vcl::TStringList::Clear(); });
}

void TLangFormatStrings::Assign(const vcl::TPersistent& Source) {
  Change([&] { vcl::TStringList::Assign(Source); });
}

void TLangFormatStrings::Assign(const std::vector<std::string>& lines) {
  // One change around the clearing and the adding, so the table is parsed once, with its lines in
  // place.
  Change([&] {
    vcl::TStringList::Clear();
    for (const auto& l : lines) vcl::TStringList::Add(l);
  });
}

void TLangFormatStrings::AddStrings(const vcl::TStrings& Strings) {
  Change([&] { vcl::TStringList::AddStrings(Strings); });
}

void TLangFormatStrings::SetText(std::string_view Value) {
  Change([&] { vcl::TStringList::SetText(Value); });
}

void TLangFormatStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  Change([&] {
    std::string line = Get(CurIndex);
    vcl::TObject* object = GetObject(CurIndex);
    (void)Get(NewIndex);  // both indexes are checked before anything moves
    // NewIndex counts in the list after the removal: moving 0 to 2 in A, B, C gives B, C, A. Text
    // and object were saved above because the delete drops them from the list.
    vcl::TStringList::Delete(CurIndex);
    vcl::TStringList::Insert(NewIndex, line);
    PutObject(NewIndex, object);
  });
}

// ---- TLanguage --------------------------------------------------------------------------

TLanguage::TLanguage(TTranslator* translator, TKtrnLanguage languageIdent, std::string languageFile,
                     std::string bitmapName)
    : translator_(translator),
      languageIdent_(languageIdent),
      languageFile_(std::move(languageFile)),
      bitmapName_(std::move(bitmapName)) {}

// Pointers that the Find methods returned point into these two lists, so they must not be used
// after a change of the strings.
void TLanguage::ClearElements() {
  texts_.clear();
  memos_.clear();
}

const vcl::TClassInfo& TLanguage::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TLanguage>("TLanguage", &vcl::TPersistent::StaticClass())
          .Persistent("Font", [](TLanguage& l) -> TFontData& { return l.Font(); })
          .Boolean("FontOverride", &TLanguage::FontOverride, &TLanguage::SetFontOverride, false)
          .Strings("Strings", [](TLanguage& l) -> vcl::TStrings& { return l.Strings(); })
          .Build();
  return info;
}

// Rebuilds texts and memos from the lines: "5;Hello" is text 5, "#7;" opens memo 7, and a "#"
// alone closes it. Blank lines and lines beginning with "*" are skipped, inside a memo too. A memo
// is stored when its end marker is met, so one still open after the last line is not kept.
void TLanguage::ParseStrings() {
  // In the middle of a change the list may be half built; Change calls again when the change is
  // over.
  if (strings_.changing_ > 0) return;
  ClearElements();
  try {
    bool inMemo = false;
    std::int32_t memoGLID = 0;
    int memoLine = 0;
    std::vector<std::string> memoLines;
    for (int i = 0; i < strings_.Count(); ++i) {
      const std::string t = vcl::Trim(strings_[i]);
      if (t.empty()) continue;
      // Must come before the test for a leading "#", which would take the end marker for the head
      // of a new memo.
      if (t == "#") {
        if (!inMemo)
          throw vcl::Exception(vcl::Format("Found the end of memo marker # at line %d. Was not in a memo however", i));
        TLanguageMemo memo;
        memo.GLID = memoGLID;
        memo.Language = this;
        memo.LineIndex = memoLine;
        memo.Lines = std::move(memoLines);
        memos_.push_back(std::move(memo));
        // A moved-from vector has no promised content, so it is emptied before the next memo uses
        // it.
        memoLines.clear();
        inMemo = false;
        continue;
      }
      if (t.front() == '*') continue;
      // Must come before the number is read: inside a memo a line such as "12;abc" or "#9;" is
      // plain memo text.
      if (inMemo) {
        memoLines.push_back(t);
        continue;
      }
      if (t.front() == '#') {
        // For "#7;" the first token is "#7", and without its first character "7" is left as the
        // number.
        const std::string head = GetToken(t, 1, ";");
        memoGLID = GLIDOfLine(std::string_view(head).substr(1), i, t);
        memoLine = i;
        memoLines.clear();
        inMemo = true;
        continue;
      }
      TLanguageString text;
      text.GLID = GLIDOfLine(GetToken(t, 1, ";"), i, t);
      const std::string body = GetToken(t, 2, ";");
      if (IsBlank(body)) RaiseNotGLIDText(i, t);
      text.Language = this;
      text.LineIndex = i;
      // Kept whole: a cut at 255 bytes loses the end of long page texts and can split a
      // double-byte character of the Asian tables.
      text.Text = body;
      texts_.push_back(std::move(text));
    }
  } catch (...) {
    // All or nothing: after a bad line the lookups find nothing, where half a table would
    // translate some texts and leave others.
    ClearElements();
    throw;
  }
}

// A plain search from the front, so of two entries with the same GLID the first one wins. The
// pointer holds until the next parse.
const TLanguageString* TLanguage::FindStringByGLID(std::int32_t glid) const {
  auto it = std::find_if(texts_.begin(), texts_.end(), [&](const auto& e) { return e.GLID == glid; });
  return it == texts_.end() ? nullptr : &*it;
}

const TLanguageMemo* TLanguage::FindMemoByGLID(std::int32_t glid) const {
  auto it = std::find_if(memos_.begin(), memos_.end(), [&](const auto& e) { return e.GLID == glid; });
  return it == memos_.end() ? nullptr : &*it;
}

// Case is ignored, so "CANCEL" finds an entry "Cancel"; its GLID then leads to the text in another
// language.
const TLanguageString* TLanguage::FindStringByText(std::string_view text) const {
  auto it = std::find_if(texts_.begin(), texts_.end(), [&](const auto& e) { return vcl::SameText(e.Text, text); });
  return it == texts_.end() ? nullptr : &*it;
}

const TLanguageMemo* TLanguage::FindMemoByText(const std::vector<std::string>& lines) const {
  // The comparison is exact, case included. Stored memo lines are trimmed and not blank, so the
  // lines given must have that form to match.
  const std::string wanted = JoinLines(lines);
  auto it = std::find_if(memos_.begin(), memos_.end(), [&](const auto& e) { return JoinLines(e.Lines) == wanted; });
  return it == memos_.end() ? nullptr : &*it;
}

// ---- Tables of languages, character sets and faces --------------------------------------

std::uint16_t PrimaryLangID(std::uint16_t langId) { return langId & 0x3FF; }

TKtrnLanguage LanguageOfLangID(std::uint16_t primaryLangId) {
  // Expects the low ten bits of a Windows language identifier: 0x0407 and 0x0807 (German in
  // Germany and in Switzerland) both come as 0x07. The region is gone by then, so 0x04 stands for
  // Chinese of every region.
  switch (primaryLangId) {
    case 0x04:
      return klChineseSimplified;
    case 0x05:
      return klCzech;
    case 0x06:
      return klDanish;
    case 0x07:
      return klGerman;
    case 0x08:
      return klGreek;
    case 0x09:
      return klEnglish;
    case 0x0A:
      return klSpanish;
    case 0x0C:
      return klFrench;
    case 0x0D:
      return klHebrew;
    case 0x10:
      return klItalian;
    case 0x11:
      return klJapanese;
    case 0x12:
      return klKorean;
    case 0x15:
      return klPolish;
    case 0x16:
      return klPortugese;
    case 0x19:
      return klRussian;
    case 0x2A:
      return klVietnamese;
    // A language without a table of its own falls back to English.
    default:
      return klEnglish;
  }
}

namespace {

// The font a language needs to show its text; minSize is a lower limit, not a fixed size.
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
  // The Greek table is written in the Greek code page, so it needs the Greek character set;
  // a symbol face over the ANSI set would show its letters as Latin ones.
  static const FontRule kGreek{161, "Arial", 8};
  // No face was ever chosen for Hebrew (its table is empty); Arial carries Hebrew letters.
  static const FontRule kHebrew{177, "Arial", 8};
  static const FontRule kJapanese{128, "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", 9};
  static const FontRule kKorean{129, "\xB9\xD9\xC5\xC1", 9};
  static const FontRule kRussian{204, "Arial", 8};
  static const FontRule kVietnamese{163, "Arial", 8};
  // Gives a valid pointer or raises, which is why the callers use the result without a null test.
  switch (language) {
    case klChineseSimplified:
      return &kChinese;
    case klCzech:
    case klPolish:
      return &kCentralEurope;
    case klDanish:
    case klEnglish:
    case klFrench:
    case klItalian:
    case klPortugese:
    case klSpanish:
      return &kArial;
    case klGerman:
      return &kGerman;
    case klGreek:
      return &kGreek;
    case klHebrew:
      return &kHebrew;
    case klJapanese:
      return &kJapanese;
    case klKorean:
      return &kKorean;
    case klRussian:
      return &kRussian;
    case klVietnamese:
      return &kVietnamese;
    // klUser stands for the user's language and has no font of its own; it must be resolved to a
    // real language before this call.
    case klUser:
      break;
  }
  throw vcl::Exception("Unrecognized language");
}

}  // namespace

int CharsetOfLanguage(TKtrnLanguage language) { return FontRuleOf(language)->charset; }
std::string FaceNameOfLanguage(TKtrnLanguage language) { return FontRuleOf(language)->face; }
int MinFontSizeOfLanguage(TKtrnLanguage language) { return FontRuleOf(language)->minSize; }

void ApplyLanguageFontData(TFontData& font, const TLanguage& language) {
  // A font set for the language is taken as it is; the minimum size below does not apply to it.
  if (language.FontOverride()) {
    font = language.Font();
    return;
  }
  const FontRule& rule = *FontRuleOf(language.LanguageIdent());
  font.Charset = rule.charset;
  font.Name = rule.face;
  // Raises a small size and leaves a larger one: with a minimum of 9, size 8 becomes 9 and 12
  // stays 12.
  font.Size = std::max(font.Size, rule.minSize);
  font.Changed();
}

// ---- TTranslator ------------------------------------------------------------------------

TTranslator* DefaultTranslator = nullptr;

namespace {

struct LanguageFiles {
  TKtrnLanguage ident;
  const char* file;
  const char* bitmap;
};

// One row per language object. The constructor and the class table both walk these rows, so each
// published language property has its object. klUser has no row, so FindLanguage returns null for
// it.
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

// The names must stand in the order of the enum's values, because StaticClass picks a name with
// the value as its index.
const vcl::TEnumInfo TKtrnLanguageInfo{"TKtrnLanguage",
                                       {"klChineseSimplified", "klCzech", "klDanish", "klEnglish", "klFrench",
                                        "klGerman", "klGreek", "klHebrew", "klItalian", "klJapanese", "klKorean",
                                        "klPolish", "klPortugese", "klRussian", "klSpanish", "klUser", "klVietnamese"}};

TTranslator* AutoCreatedTranslator = nullptr;

const vcl::TClassInfo& TTranslator::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TTranslator> b("TTranslator", &vcl::TComponent::StaticClass());
    b.Creatable();
    for (const auto& f : kLanguageFiles) {
      // Copied by value into the getter, which is called long after this loop has ended.
      const TKtrnLanguage ident = f.ident;
      // Cuts the "kl" off the identifier: klGerman is published as "lgGerman".
      b.Persistent(std::string("lg") + (TKtrnLanguageInfo.identifiers[ident].c_str() + 2),
                   [ident](TTranslator& t) -> TLanguage& { return *t.FindLanguage(ident); });
    }
    b.Enum("TranslateIntoLanguage", TKtrnLanguageInfo, &TTranslator::TranslateIntoLanguage,
           &TTranslator::SetTranslateIntoLanguage, klUser);
    return b.Build();
  }();
  return info;
}

TTranslator::TTranslator(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {
  // An automatically made translator gives way to the next one constructed. The global is cleared
  // before the delete, so it does not point at an object being destroyed. This must come before
  // the default is set below: if the old one was the default, its destructor frees that place for
  // this one.
  if (AutoCreatedTranslator) {
    TTranslator* old = std::exchange(AutoCreatedTranslator, nullptr);
    delete old;
  }
  for (const auto& f : kLanguageFiles)
    languages_.push_back(std::make_unique<TLanguage>(this, f.ident, f.file, f.bitmap));
  // The first translator becomes the default, and later ones do not displace it while it lives.
  if (!DefaultTranslator) DefaultTranslator = this;
}

TTranslator::~TTranslator() {
  // Without this the free functions below would call into a destroyed object. Another living
  // translator is not moved up; until a new one is constructed or set, they return their input.
  if (DefaultTranslator == this) DefaultTranslator = nullptr;
  if (AutoCreatedTranslator == this) AutoCreatedTranslator = nullptr;
}

void TTranslator::SetTranslateIntoLanguage(TKtrnLanguage value) {
  translateIntoLanguage_ = value;
  // Called after the value is stored, so a handler sees the new language; setting the same value
  // again calls it too.
  if (OnChange) OnChange(*this);
}

TLanguage* TTranslator::FindLanguage(TKtrnLanguage ident) const {
  for (const auto& l : languages_)
    if (l->LanguageIdent() == ident) return l.get();
  return nullptr;
}

// Asks the system at each call. If the query raises, the result is null, which the callers take as
// no language and so leave texts as they are.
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

// Goes from text to number to text: if "Cancel" has GLID 12 in the source table, the result is
// text 12 of the target table. When a language, the text or the number is not found, the text
// comes back unchanged.
std::string TTranslator::TranslateText(TKtrnLanguage fromLanguage, std::string_view text) const {
  const TLanguage* source = SourceLanguage(fromLanguage);
  if (!source) return std::string(text);
  // This is the entry in the source language, whichever that is; its number is what links the
  // tables.
  const TLanguageString* english = source->FindStringByText(text);
  if (!english) return std::string(text);
  const TLanguage* target = TargetLanguage();
  const TLanguageString* translated = target ? target->FindStringByGLID(english->GLID) : nullptr;
  return translated ? translated->Text : std::string(text);
}

// Needs no source language, so the text a control shows now may differ from the tables; it serves
// as the fallback.
std::string TTranslator::TextByGLID(std::int32_t glid, std::string_view fallback) const {
  const TLanguage* target = TargetLanguage();
  const TLanguageString* text = target ? target->FindStringByGLID(glid) : nullptr;
  return text ? text->Text : std::string(fallback);
}

void TTranslator::TranslateLines(TKtrnLanguage fromLanguage, const vcl::TStrings& source, vcl::TStrings& dest) const {
  // Copied first to get the plain list that the memo search compares with.
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(source.Count()));
  for (int i = 0; i < source.Count(); ++i) lines.push_back(source[i]);
  // Source and dest may be the same object, as for a memo control; otherwise dest receives the
  // original lines and keeps them if no translation is found.
  if (&dest != &source) dest.Assign(source);
  const TLanguage* from = SourceLanguage(fromLanguage);
  const TLanguageMemo* memo = from ? from->FindMemoByText(lines) : nullptr;
  if (!memo) return;
  const TLanguage* target = TargetLanguage();
  const TLanguageMemo* translated = target ? target->FindMemoByGLID(memo->GLID) : nullptr;
  if (!translated) return;
  // The memo is replaced as a whole, so the number of lines may change with the language.
  dest.Clear();
  for (const auto& l : translated->Lines) dest.Add(l);
}

// ---- Translating components through the property table ----------------------------------

namespace {

// Class kinds by the names in the class table: the controls publish themselves under the
// class library's names.
bool IsKindOf(const vcl::TComponent& c, std::initializer_list<std::string_view> classNames) {
  // Climbs from the component's own class to its ancestors, so "TCustomMemo" also matches classes
  // derived from it.
  for (const vcl::TClassInfo* k = &c.ClassType(); k; k = k->parent)
    for (auto n : classNames)
      if (vcl::SameText(k->name, n)) return true;
  return false;
}

// The kind is checked with the name because the callers go on to use the accessor of that kind,
// such as getString or getOrdinal.
const vcl::TPropInfo* FindPropertyOfKind(const vcl::TPersistent& obj, std::string_view name, vcl::TPropKind kind) {
  const vcl::TPropInfo* p = obj.ClassType().FindProperty(name);
  return p && p->kind == kind ? p : nullptr;
}

// A control is what publishes its own visibility.
const vcl::TPropInfo* VisibleProperty(const vcl::TComponent& c) {
  return FindPropertyOfKind(c, "Visible", vcl::TPropKind::Boolean);
}

bool IsLabel(const vcl::TComponent& c) { return IsKindOf(c, {"TCustomLabel", "TTranslateLabel"}); }
bool IsForm(const vcl::TComponent& c) { return IsKindOf(c, {"TCustomForm"}); }

vcl::TStrings* StringsProperty(vcl::TComponent& c, std::string_view name) {
  const vcl::TPropInfo* p = FindPropertyOfKind(c, name, vcl::TPropKind::Strings);
  return p ? dynamic_cast<vcl::TStrings*>(&p->getObject(c)) : nullptr;
}

// Hides a control and stops a label sizing itself while its texts change; puts both back
// when the translation ends, also when it raises.
class TControlFreeze {
 public:
  explicit TControlFreeze(vcl::TComponent& c) : control_(c) {
    visible_ = VisibleProperty(c);
    // A component without a Visible property is not a control: nothing is changed, and the
    // destructor does nothing either.
    if (!visible_) return;
    wasVisible_ = visible_->getOrdinal(c);
    // Forms and images stay visible; the old value was saved above for the others to return to.
    if (!IsForm(c) && !IsKindOf(c, {"TImage"})) visible_->setOrdinal(c, 0);
    if (IsLabel(c)) autoSize_ = FindPropertyOfKind(c, "AutoSize", vcl::TPropKind::Boolean);
    if (autoSize_) {
      wasAutoSize_ = autoSize_->getOrdinal(c);
      autoSize_->setOrdinal(c, 0);
    }
  }
  ~TControlFreeze() {
    if (!visible_) return;
    // The label gets its self-sizing back before it is shown again, and the realign comes last,
    // when size and visibility are settled.
    if (autoSize_) autoSize_->setOrdinal(control_, wasAutoSize_);
    visible_->setOrdinal(control_, wasVisible_);
    if (auto* w = dynamic_cast<vcl::TWinControl*>(&control_)) w->Realign();
  }
  // A copy would put the saved values back a second time, at its own end.
  TControlFreeze(const TControlFreeze&) = delete;
  TControlFreeze& operator=(const TControlFreeze&) = delete;

 private:
  vcl::TComponent& control_;
  const vcl::TPropInfo* visible_ = nullptr;
  const vcl::TPropInfo* autoSize_ = nullptr;
  std::int64_t wasVisible_ = 0;
  std::int64_t wasAutoSize_ = 0;
};

}  // namespace

void TTranslator::TranslateProperties(TKtrnLanguage fromLanguage, vcl::TComponent& component) {
  for (const vcl::TPropInfo* p : component.ClassType().AllProperties()) {
    // The component's name is a string property too, but translating it would rename the
    // component.
    if (p->kind != vcl::TPropKind::String || vcl::CompareText(p->name, "NAME") == 0) continue;
    const std::string value = p->getString(component);
    if (!IsBlank(value)) p->setString(component, TranslateText(fromLanguage, value));
  }
}

void TTranslator::TranslateListTexts(TKtrnLanguage fromLanguage, vcl::TComponent& component) {
  // Replaces each item at its own index, so count and order stay the same.
  auto translateEach = [&](vcl::TStrings& items) {
    for (int i = 0; i < items.Count(); ++i) items.Put(i, TranslateText(fromLanguage, items[i]));
  };
  // Memo lines are looked up together, since the language tables keep a memo under one number.
  if (IsKindOf(component, {"TCustomMemo"})) {
    if (vcl::TStrings* lines = StringsProperty(component, "Lines")) TranslateLines(fromLanguage, *lines, *lines);
  } else if (IsKindOf(component, {"TCustomListView"})) {
    // Columns are collection items and not owned components, so the walk in TranslateComponent
    // does not reach them.
    const vcl::TPropInfo* p = FindPropertyOfKind(component, "Columns", vcl::TPropKind::Persistent);
    auto* columns = p ? dynamic_cast<vcl::TCollection*>(&p->getObject(component)) : nullptr;
    for (int i = 0; columns && i < columns->Count(); ++i) {
      vcl::TCollectionItem& column = columns->Items(i);
      if (const vcl::TPropInfo* caption = FindPropertyOfKind(column, "Caption", vcl::TPropKind::String))
        caption->setString(column, TranslateText(fromLanguage, caption->getString(column)));
    }
  } else if (IsKindOf(component, {"TCustomListBox", "TCustomComboBox", "TCustomRadioGroup"})) {
    if (vcl::TStrings* items = StringsProperty(component, "Items")) translateEach(*items);
  }
}

// Translates the component by number or by text and then the components it owns, depth first. The
// result is the language the texts are now taken to be in, for use as fromLanguage in the next
// call.
TKtrnLanguage TTranslator::TranslateComponent(TKtrnLanguage fromLanguage, vcl::TComponent* component) {
  if (!component) return fromLanguage;
  // Lives until the function returns, so a container stays hidden while its owned components are
  // translated.
  TControlFreeze freeze(*component);
  bool byNumber = false;
  if (IsKindOf(*component, {"TTranslateLabel", "TTranslateBitBtn"})) {
    const vcl::TPropInfo* glidProp = FindPropertyOfKind(*component, "GLID", vcl::TPropKind::Integer);
    const vcl::TPropInfo* caption = FindPropertyOfKind(*component, "Caption", vcl::TPropKind::String);
    const std::int64_t glid = glidProp ? glidProp->getOrdinal(*component) : 0;
    // GLID 15 fetches text 15 and keeps the present caption if the target has none; 0 leaves the
    // work to the text search below.
    if (glid > 0 && caption)
      caption->setString(*component, TextByGLID(static_cast<std::int32_t>(glid), caption->getString(*component)));
    // A negative number also counts here, so its control skips both steps below and keeps its
    // texts.
    byNumber = glid != 0;
  }
  if (!byNumber) {
    TranslateProperties(fromLanguage, *component);
    TranslateListTexts(fromLanguage, *component);
  }
  for (int i = 0; i < component->ComponentCount(); ++i) {
    vcl::TComponent* owned = component->Components(i);
    // Owned forms are left out with all they own; they need a call of their own.
    if (!IsForm(*owned)) TranslateComponent(fromLanguage, owned);
  }
  const TLanguage* target = TargetLanguage();
  // With an empty target table no text can have changed, so the old language is still the right
  // one to report.
  return target && target->Strings().Count() > 0 ? translateIntoLanguage_ : fromLanguage;
}

// Runs f with another target language and then puts the former one back, also when f raises. The
// return value is worked out before that, so TranslateComponentInto can report the temporary
// language.
template <class F>
auto TTranslator::WithTarget(TKtrnLanguage into, F&& f) {
  struct Restore {
    TKtrnLanguage& target;
    TKtrnLanguage saved;
    ~Restore() { target = saved; }
  } restore{translateIntoLanguage_, translateIntoLanguage_};
  translateIntoLanguage_ = into;  // directly: the change hook is not called
  return f();
}

TKtrnLanguage TTranslator::TranslateComponentInto(TKtrnLanguage fromLanguage, TKtrnLanguage into,
                                                  vcl::TComponent* component) {
  return WithTarget(into, [&] { return TranslateComponent(fromLanguage, component); });
}

// ---- Fonts ------------------------------------------------------------------------------

void ApplyLanguageFont(vcl::TComponent* Control, const TLanguage& Language) {
  // Follows the child controls of a window, not the owned components as the translation does. A
  // control without a font is passed over, but its children are still visited.
  if (!Control) return;
  if (const vcl::TPropInfo* p = FindPropertyOfKind(*Control, "Font", vcl::TPropKind::Persistent))
    if (auto* font = dynamic_cast<TFontData*>(&p->getObject(*Control))) ApplyLanguageFontData(*font, Language);
  if (auto* w = dynamic_cast<vcl::TWinControl*>(Control))
    for (int i = 0; i < w->ControlCount(); ++i) ApplyLanguageFont(w->Controls(i), Language);
}

void TTranslator::ApplyFont(vcl::TComponent* control, bool keepEmpty) {
  const TLanguage* language = TargetLanguage();
  if (!control || !language) return;
  // An empty table translates nothing, so unless keepEmpty is set the English font is used, not
  // one for a script that does not appear.
  if (language->Strings().Count() == 0 && !keepEmpty) language = FindLanguage(klEnglish);
  ApplyLanguageFont(control, *language);
}

void TTranslator::ApplyFontInto(TKtrnLanguage into, vcl::TComponent* control, bool keepEmpty) {
  WithTarget(into, [&] { ApplyFont(control, keepEmpty); });
}

void TranslateFormFont(vcl::TComponent* Form, bool KeepEmpty) {
  if (DefaultTranslator) DefaultTranslator->ApplyFont(Form, KeepEmpty);
}

void TranslateFormFontInto(TKtrnLanguage Into, vcl::TComponent* Form, bool KeepEmpty) {
  if (DefaultTranslator) DefaultTranslator->ApplyFontInto(Into, Form, KeepEmpty);
}

// Without a translator the form stays as it is, and FromLanguage comes back to say so.
TKtrnLanguage TranslateForm(TKtrnLanguage FromLanguage, vcl::TComponent* Form) {
  return DefaultTranslator ? DefaultTranslator->TranslateComponent(FromLanguage, Form) : FromLanguage;
}

TKtrnLanguage TranslateFormInto(TKtrnLanguage FromLanguage, TKtrnLanguage Into, vcl::TComponent* Form) {
  return DefaultTranslator ? DefaultTranslator->TranslateComponentInto(FromLanguage, Into, Form) : FromLanguage;
}

// Works before a translator exists and after it is gone, so exception texts can be built at any
// time; they then stay English.
std::string TranslateEnglishText(std::string_view text) {
  return DefaultTranslator ? DefaultTranslator->TranslateText(klEnglish, text) : std::string(text);
}

// ---- IException -------------------------------------------------------------------------

std::string IException::FormatTranslated(std::string_view fmt,
                                         const std::function<std::string(std::string_view)>& format) {
  const std::string translated = TranslateEnglishText(fmt);
  // Without a translation there is nothing to fall back to, so an error in formatting goes on to
  // the caller.
  if (translated == fmt) return format(fmt);
  try {
    return format(translated);
  } catch (const vcl::EConvertError&) {
    // A translated text whose placeholders do not fit the arguments raises EConvertError; the
    // English text is then used, so the message itself is not lost. Other exceptions pass through.
    return format(fmt);
  }
}

}  // namespace foundation
