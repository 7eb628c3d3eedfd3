// Reading a file's version resource, and the replace-or-keep decision built on it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/vcl/classes.h"
#include "platform/win/datetime.h"

namespace win {
class File;
}

namespace foundation {

// The languages of the version-resource standard, with their Windows language identifiers.
enum TVersionLanguage : int {
  lnArabic,
  lnBulgarian,
  lnCatalan,
  lnTraditionalChinese,
  lnCzech,
  lnDanish,
  lnGerman,
  lnGreek,
  lnUSEnglish,
  lnCastilianSpanish,
  lnFinnish,
  lnFrench,
  lnHebrew,
  lnHungarian,
  lnIcelandic,
  lnItalian,
  lnJapanese,
  lnKorean,
  lnDutch,
  lnNorwegianBokmal,
  lnPolish,
  lnBrazilianPortuguese,
  lnRhaetoRomanic,
  lnRomanian,
  lnRussian,
  lnCroatoSerbian,
  lnSlovak,
  lnAlbanian,
  lnSwedish,
  lnThai,
  lnTurkish,
  lnUrdu,
  lnBahasa,
  lnSimplifiedChinese,
  lnSwissGerman,
  lnUKEnglish,
  lnMexicanSpanish,
  lnBelgianFrench,
  lnSwissItalian,
  lnBelgianDutch,
  lnNorwegianNynorsk,
  lnPortuguese,
  lnSerboCroatian,
  lnCanadianFrench,
  lnSwissFrench,
};

// The code pages a version resource's string tables are kept in.
enum TCharacterSet : int {
  csASCII,
  csJapan,
  csKorea,
  csTaiwan,
  csUnicode,
  csLatin2,
  csCyrillic,
  csMultilingual,
  csGreek,
  csTurkish,
  csHebrew,
  csArabic,
};

// How a file already at the destination is treated; also the order of the comparison modes.
enum TOverwriteType : int { owAlways, owNever, owVersion, owDate, owVersionDate };

// Answers of the replace-or-keep decision.
enum : int {
  kCompareFailed = 0,
  kCompareSame = 1,
  kCompareReplace = 2,
  kCompareKeep = 3,
};

const vcl::TEnumInfo& VersionLanguageInfo();
const vcl::TEnumInfo& CharacterSetInfo();

// The texts of one version resource; all empty until a read fills them. Published,
// but never written with a form.
class TVersionInfo : public vcl::TPersistent {
 public:
  VCL_DECLARE_CLASS()
  std::string Comment;
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string LegalCopyright;
  std::string LegalTradeMarks;
  std::string OriginalFileName;
  std::string PrivateBuild;
  std::string ProductName;
  std::string ProductVersion;
  std::string SpecialBuild;
  std::string FileOS;
  std::string FileType;
  std::string FileSubType;

  void Clear();
};

// Reads the version resource of one file; every change of a setting reads again.
class TVersionResource : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  // Reads the running program's own version resource at once.
  explicit TVersionResource(vcl::TComponent* AOwner = nullptr);

  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string_view value);
  // As SetFileName, for a file the caller holds open (of that size): it is read through
  // that file, not opened again.
  void SetOpenFile(std::string_view value, const win::File& opened, std::uint64_t size);
  // Whether FileName is written with a form: only when it is not the running program.
  bool FileNameStored() const;
  TVersionLanguage Language() const { return language_; }
  void SetLanguage(TVersionLanguage value);
  TCharacterSet CharacterSet() const { return characterSet_; }
  void SetCharacterSet(TCharacterSet value);
  // The same object for the resource's whole life; each read replaces its texts.
  const TVersionInfo& VersionInfo() const { return versionInfo_; }

  // Raise vcl::Exception (with an empty message) for values outside the enumerations.
  static int GetLanguageID(TVersionLanguage language);
  static int GetCharacterSetID(TCharacterSet characterSet);

  // 0 when A and B are equal, 1 when A is higher, 2 when B is higher.
  static int CompareVersions(std::string_view a, std::string_view b);
  // Whether Source is to be written over Dest: one of the kCompare... answers.
  static int IsFileNewerByName(std::string_view source, std::string_view dest, TOverwriteType mode);
  // As IsFileNewerByName, for a new file whose version and date come from elsewhere.
  static int IsFileNewerByInfo(std::string_view newVersion, std::string_view dest, TOverwriteType mode,
                               win::TDateTime newDate);

 private:
  void ReadVersionInfo();
  void ParseVersionInfo(std::span<const std::uint8_t> block);

  std::string fileName_;
  bool fileNameSet_ = false;
  TVersionLanguage language_ = lnUSEnglish;
  TCharacterSet characterSet_ = csMultilingual;
  TVersionInfo versionInfo_;
};

// The engine's one shared reader, made on first use and pointed at a file by each user.
TVersionResource& SharedVersionResource();
// Frees the shared reader; the next use makes a new one (tests, shutdown).
void ResetSharedVersionResource();

}  // namespace foundation
