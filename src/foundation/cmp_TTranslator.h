// The translator: language tables with their parser and lookups, and the exception base that translates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A font as the translator sets it: face name in the language's code page, character set, size.
struct TFontData {
  std::string Name = "MS Sans Serif";
  int Charset = 1;  // DEFAULT_CHARSET
  int Size = 8;
  bool operator==(const TFontData&) const = default;
};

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

// Every change of the lines parses the owning language again, so its elements always match
// the lines (a parse error propagates to whoever changed them, the lines staying as set).
class TLangFormatStrings {
 public:
  explicit TLangFormatStrings(TLanguage& language) : language_(language) {}
  TLangFormatStrings(const TLangFormatStrings&) = delete;
  TLangFormatStrings& operator=(const TLangFormatStrings&) = delete;

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const;
  const std::vector<std::string>& Lines() const { return lines_; }

  int Add(std::string_view s);
  void AddStrings(const std::vector<std::string>& lines);
  void Clear();
  void Insert(int index, std::string_view s);
  void Delete(int index);
  void Move(int curIndex, int newIndex);
  void Put(int index, std::string_view s);
  // Replaces all lines with one parse at the end, also when the list is empty afterwards.
  void Assign(const std::vector<std::string>& lines);
  void Assign(const TLangFormatStrings& other) { Assign(other.lines_); }
  // Lines separated by CR LF, LF or CR, as the class library splits a text.
  void SetText(std::string_view text);
  std::string Text() const;

 private:
  void CheckIndex(int index, bool allowEnd) const;
  void Changed();

  TLanguage& language_;
  std::vector<std::string> lines_;
};

// ---- One language -----------------------------------------------------------------------

class TLanguage {
 public:
  TLanguage(TTranslator* translator, TKtrnLanguage languageIdent, std::string languageFile,
            std::string bitmapName);
  virtual ~TLanguage() = default;
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  const TFontData& Font() const { return font_; }
  TFontData& Font() { return font_; }
  void SetFont(const TFontData& font) { font_ = font; }
  bool FontOverride() const { return fontOverride_; }
  void SetFontOverride(bool value) { fontOverride_ = value; }
  TKtrnLanguage LanguageIdent() const { return languageIdent_; }
  TLangFormatStrings& Strings() { return strings_; }
  const TLangFormatStrings& Strings() const { return strings_; }
  void SetStrings(const TLangFormatStrings& lines) { strings_.Assign(lines); }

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
  const TLanguageString& StringElement(int index) const { return texts_.at(index); }
  int MemoCount() const { return static_cast<int>(memos_.size()); }
  const TLanguageMemo& MemoElement(int index) const { return memos_.at(index); }

 private:
  friend class TLangFormatStrings;

  TTranslator* translator_;
  TKtrnLanguage languageIdent_;
  std::string languageFile_;
  std::string bitmapName_;
  TFontData font_;
  bool fontOverride_ = false;
  bool parseAllowed_ = true;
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

// ---- The translator ---------------------------------------------------------------------

class TTranslator {
 public:
  TTranslator();
  virtual ~TTranslator();
  TTranslator(const TTranslator&) = delete;
  TTranslator& operator=(const TTranslator&) = delete;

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
  void TranslateLines(TKtrnLanguage fromLanguage, const std::vector<std::string>& source,
                      std::vector<std::string>& dest) const;

 private:
  TLanguage* SourceLanguage(TKtrnLanguage fromLanguage) const;

  std::vector<std::unique_ptr<TLanguage>> languages_;
  TKtrnLanguage translateIntoLanguage_ = klUser;
};

// The first translator created; none after it is destroyed.
extern TTranslator* DefaultTranslator;

// ---- Translation entry points -----------------------------------------------------------

// Text through the default translator from English into its target language; unchanged
// without a default translator or a matching table entry.
std::string TranslateEnglishText(std::string_view text);

// Base of every component exception: its message is translated before it is formatted.
class IException : public vcl::Exception {
 public:
  explicit IException(std::string_view msg) : vcl::Exception(TranslateEnglishText(msg)) {}
  template <typename... A>
    requires(sizeof...(A) > 0)
  IException(std::string_view fmt, const A&... args)
      : vcl::Exception(FormatTranslated(fmt, [&](std::string_view f) { return vcl::Format(f, args...); })) {}

 private:
  // A table whose text does not fit the arguments must not lose the message: the English
  // format is used instead.
  static std::string FormatTranslated(std::string_view fmt,
                                      const std::function<std::string(std::string_view)>& format);
};

}  // namespace foundation
