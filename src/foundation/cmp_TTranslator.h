// The translator: language tables with their parser and lookups, and the exception base that translates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/exceptions_Kestrine.h"
#include "platform/vcl/classes.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/sysutils.h"

namespace foundation {

enum TKtrnLanguage : int {
  klChineseSimplified,
  klCzech,
  klDanish,
  klEnglish,
  klFrench,
  klGerman,
  klGreek,
  klHebrew,
  klItalian,
  klJapanese,
  klKorean,
  klPolish,
  klPortugese,
  klRussian,
  klSpanish,
  klUser,
  klVietnamese,
};

class TLanguage;
class TTranslator;

// A font as the translator sets it: face name in the language's code page, character set,
// size. Controls publish theirs as the sub-object "Font"; the translator reaches it only
// through the property table.
using TFontData = vcl::TFont;

// ---- Language elements ------------------------------------------------------------------

struct TLanguageElement {
  std::int32_t GLID = 0;
  TLanguage* Language = nullptr;
  std::int32_t LineIndex = 0;  // 0-based line of the table where the element begins
};

struct TLanguageString : TLanguageElement {
  std::string Text;  // bytes in the language's code page, kept whole
};

struct TLanguageMemo : TLanguageElement {
  std::vector<std::string> Lines;
};

// ---- The lines of one language ----------------------------------------------------------

// Every change of the lines parses the owning language again, once per change, so its
// elements always match the lines (a parse error goes to whoever changed them; the lines
// stay as set).
class TLangFormatStrings : public vcl::TStringList {
 public:
  VCL_DECLARE_CLASS()
  explicit TLangFormatStrings(TLanguage& language) : language_(language) {}

  void Put(int Index, const std::string& S) override;
  int Add(const std::string& S) override;
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override;
  void Assign(const vcl::TPersistent& Source) override;
  void Assign(const std::vector<std::string>& lines);
  void AddStrings(const vcl::TStrings& Strings);
  void SetText(std::string_view Value);
  void Move(int CurIndex, int NewIndex);

 private:
  friend class TLanguage;
  // Parses once when the outermost change ends well; a failed change of the list itself
  // has left the lines as they were.
  template <class F>
  auto Change(F&& f);

  TLanguage& language_;
  int changing_ = 0;
};

// ---- One language -----------------------------------------------------------------------

class TLanguage : public vcl::TPersistent {
 public:
  VCL_DECLARE_CLASS()
  TLanguage(TTranslator* translator, TKtrnLanguage languageIdent, std::string languageFile, std::string bitmapName);
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  const TFontData& Font() const { return font_; }
  TFontData& Font() { return font_; }
  void SetFont(const TFontData& font) { font_.Assign(font); }
  bool FontOverride() const { return fontOverride_; }
  void SetFontOverride(bool value) { fontOverride_ = value; }
  TKtrnLanguage LanguageIdent() const { return languageIdent_; }
  TLangFormatStrings& Strings() { return strings_; }
  const TLangFormatStrings& Strings() const { return strings_; }
  void SetStrings(const vcl::TStrings& lines) { strings_.Assign(lines); }

  TTranslator* Translator() const { return translator_; }
  const std::string& LanguageFile() const { return languageFile_; }
  const std::string& BitmapName() const { return bitmapName_; }

  void ParseStrings();
  void ClearElements();

  const TLanguageString* FindStringByGLID(std::int32_t glid) const;
  const TLanguageMemo* FindMemoByGLID(std::int32_t glid) const;
  // Case-blind, as the Windows comparison with the neutral locale.
  const TLanguageString* FindStringByText(std::string_view text) const;
  // Exact: the lines joined with a line break after each must be equal byte for byte.
  const TLanguageMemo* FindMemoByText(const std::vector<std::string>& lines) const;

  int StringCount() const { return static_cast<int>(texts_.size()); }
  const TLanguageString& StringElement(int index) const { return texts_.at(static_cast<std::size_t>(index)); }
  int MemoCount() const { return static_cast<int>(memos_.size()); }
  const TLanguageMemo& MemoElement(int index) const { return memos_.at(static_cast<std::size_t>(index)); }

 private:
  TTranslator* translator_;
  TKtrnLanguage languageIdent_;
  std::string languageFile_;
  std::string bitmapName_;
  TFontData font_;
  bool fontOverride_ = false;
  std::vector<TLanguageString> texts_;
  std::vector<TLanguageMemo> memos_;
  TLangFormatStrings strings_{*this};
};

// ---- Font and language-identifier tables ------------------------------------------------

std::uint16_t PrimaryLangID(std::uint16_t langId);
TKtrnLanguage LanguageOfLangID(std::uint16_t primaryLangId);
// Raise "Unrecognized language" for klUser and values outside the enumeration.
int CharsetOfLanguage(TKtrnLanguage language);
std::string FaceNameOfLanguage(TKtrnLanguage language);
int MinFontSizeOfLanguage(TKtrnLanguage language);
// The font rules of one language applied to one font.
void ApplyLanguageFontData(TFontData& font, const TLanguage& language);

// Sets the published "Font" of Control, and of the child controls of a windowed control,
// recursively, to Language's font rules.
void ApplyLanguageFont(vcl::TComponent* Control, const TLanguage& Language);

// ---- The translator ---------------------------------------------------------------------

class TTranslator : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TTranslator(vcl::TComponent* AOwner);
  ~TTranslator() override;

  TKtrnLanguage TranslateIntoLanguage() const { return translateIntoLanguage_; }
  // Calls OnChange afterwards.
  void SetTranslateIntoLanguage(TKtrnLanguage value);
  std::function<void(TTranslator&)> OnChange;

  // The sixteen tables in creation order.
  const std::vector<std::unique_ptr<TLanguage>>& Languages() const { return languages_; }
  TLanguage* FindLanguage(TKtrnLanguage ident) const;
  TLanguage* UserLanguage() const;
  TLanguage* TargetLanguage() const;

  std::string TranslateText(TKtrnLanguage fromLanguage, std::string_view text) const;
  std::string TextByGLID(std::int32_t glid, std::string_view fallback) const;
  void TranslateLines(TKtrnLanguage fromLanguage, const vcl::TStrings& source, vcl::TStrings& dest) const;
  // Answers the language Component's texts are in afterwards.
  TKtrnLanguage TranslateComponent(TKtrnLanguage fromLanguage, vcl::TComponent* component);
  TKtrnLanguage TranslateComponentInto(TKtrnLanguage fromLanguage, TKtrnLanguage into, vcl::TComponent* component);
  void ApplyFont(vcl::TComponent* control, bool keepEmpty);
  void ApplyFontInto(TKtrnLanguage into, vcl::TComponent* control, bool keepEmpty);

 private:
  TLanguage* SourceLanguage(TKtrnLanguage fromLanguage) const;
  void TranslateProperties(TKtrnLanguage fromLanguage, vcl::TComponent& component);
  void TranslateListTexts(TKtrnLanguage fromLanguage, vcl::TComponent& component);
  // Sets the target language for one call and restores it afterwards, also on failure.
  template <class F>
  auto WithTarget(TKtrnLanguage into, F&& f);

  std::vector<std::unique_ptr<TLanguage>> languages_;
  TKtrnLanguage translateIntoLanguage_ = klUser;
};

extern const vcl::TEnumInfo TKtrnLanguageInfo;

// The first translator created; none after it is destroyed.
extern TTranslator* DefaultTranslator;
// A translator that the install component makes on a form under design that holds none;
// the next translator created frees it.
extern TTranslator* AutoCreatedTranslator;

// ---- Translation entry points -----------------------------------------------------------

// The default translator's operations; without one, nothing changes.
void TranslateFormFont(vcl::TComponent* Form, bool KeepEmpty);
void TranslateFormFontInto(TKtrnLanguage Into, vcl::TComponent* Form, bool KeepEmpty);
TKtrnLanguage TranslateForm(TKtrnLanguage FromLanguage, vcl::TComponent* Form);
TKtrnLanguage TranslateFormInto(TKtrnLanguage FromLanguage, TKtrnLanguage Into, vcl::TComponent* Form);

// Text through the default translator from English into its target language; unchanged
// without a default translator or a matching table entry.
std::string TranslateEnglishText(std::string_view text);

// Base of every component exception: its message is translated before it is formatted.
class IException : public ECustomKestrineAbnormal {
 public:
  explicit IException(std::string_view msg) : ECustomKestrineAbnormal(TranslateEnglishText(msg)) {}
  template <typename... A>
  requires(sizeof...(A) > 0) IException(std::string_view fmt, const A&... args)
      : ECustomKestrineAbnormal(FormatTranslated(fmt, [&](std::string_view f) { return vcl::Format(f, args...); })) {}

 private:
  // A table whose text does not fit the arguments must not lose the message: the English
  // format is used instead.
  static std::string FormatTranslated(std::string_view fmt, const std::function<std::string(std::string_view)>& format);
};

}  // namespace foundation
