/*
 * Reads a program file's version resource into texts and decides from version or date whether a
 * new file should replace an existing one. A change of name, language or character set makes
 * TVersionResource clear its texts and read the file again, so they match the current settings.
 * The overwrite questions wrap the new file in two callables, and Decide picks the rule and calls
 * those it needs. Version decisions go through one shared TVersionResource, which is pointed first
 * at the new file, where that is given by name, and then at the destination. It stays on the
 * destination afterwards, so a text needed later has to be copied out before the next question.
 */
#include "foundation/cmp_TVersion.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/routines_Strings.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/version_resource.h"

namespace foundation {
namespace {

// Indexed by the numeric value of TVersionLanguage, in the same order as the names in
// VersionLanguageInfo: index 8 holds 0x0409 and the ninth name is lnUSEnglish. An entry added or
// moved in one list must be added or moved in the other.
constexpr std::array<int, 45> kLanguageIDs = {
    0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407, 0x0408, 0x0409, 0x040A, 0x040B, 0x040C,
    0x040D, 0x040E, 0x040F, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418,
    0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0804, 0x0807, 0x0809,
    0x080A, 0x080C, 0x0810, 0x0813, 0x0814, 0x0816, 0x081A, 0x0C0C, 0x100C,
};

// Indexed by TCharacterSet, in step with CharacterSetInfo: index 7 is 1252 and the eighth name is
// csMultilingual.
constexpr std::array<int, 12> kCharacterSetIDs = {
    0, 932, 949, 950, 1200, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
};

// The running program as Windows sees it.
std::string RunningProgramPath() {
  // The error code overload keeps a failed read of the link from throwing; the path is then empty.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : win::ToWindowsPath(exe);
}

std::string JoinVersion(std::uint32_t ms, std::uint32_t ls) {
  return vcl::Format("%d.%d.%d.%d", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
}

// The high word names the base system and the low word the windowing layer, so 0x40004 is 0x40000
// joined with 0x4. Whole values are matched, not single bits: a pair without a case of its own,
// such as 0x10002, gives "Unknown".
std::string FileOSText(std::uint32_t os) {
  switch (os) {
    case 0x1:
      return "Windows 3.0 or later";
    case 0x2:
      return "16 bit OS/2 Presentation Manager";
    case 0x3:
      return "32 bit OS/2 Presentation Manager";
    case 0x4:
      return "32 bit Windows";
    case 0x10000:
      return "MS-Dos";
    case 0x10001:
      return "Windows 3.0 or later with MS-Dos";
    case 0x10004:
      return "32 bit Windows with MS-Dos";
    case 0x20000:
      return "16 bit OS/2";
    case 0x20002:
      return "16 bit OS/2 with Presentation Manager";
    case 0x30000:
      return "32 bit OS/2";
    case 0x30003:
      return "32 bit OS/2 with Presentation Manager";
    case 0x40000:
      return "Windows NT";
    case 0x40004:
      return "Windows NT with 32 bit Windows";
    default:
      return "Unknown";
  }
}

// Named because two functions depend on them: FileTypeText for the type itself, and
// FileSubTypeText to choose the table in which the subtype is looked up.
constexpr std::uint32_t kTypeDriver = 3;
constexpr std::uint32_t kTypeFont = 4;

std::string FileTypeText(std::uint32_t type) {
  switch (type) {
    case 1:
      return "Application";
    case 2:
      return "Dynamic-Link Library";
    case kTypeDriver:
      return "Device Driver";
    case kTypeFont:
      return "Font";
    case 5:
      return "Virtual Device Driver";
    case 7:
      return "Static-Link Library";
    default:
      return "Unknown";
  }
}

// The same subtype number means different things by type: 3 is "Language" for a driver and
// "TrueType" for a font. Subtypes count from 1, hence the minus one; 0 and numbers past the table
// give "Unknown". Other types have no subtype text and give an empty string, not "Unknown".
std::string FileSubTypeText(std::uint32_t type, std::uint32_t subtype) {
  static constexpr const char* kDrivers[] = {"Printer", "Keyboard", "Language",    "Display", "Mouse",
                                             "Network", "System",   "Installable", "Sound",   "Communications"};
  static constexpr const char* kFonts[] = {"Raster", "Vector", "TrueType"};
  if (type == kTypeDriver) return subtype >= 1 && subtype <= std::size(kDrivers) ? kDrivers[subtype - 1] : "Unknown";
  if (type == kTypeFont) return subtype >= 1 && subtype <= std::size(kFonts) ? kFonts[subtype - 1] : "Unknown";
  return "";
}

// A whole decimal number with an optional sign, as the version parts are read.
std::optional<std::int64_t> ReadWholeNumber(std::string_view text) {
  // std::from_chars accepts a leading minus but no plus, so the plus is removed here. Without the
  // second check "+-5" would then be read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12a" stops before the end and gives nothing, as do an empty
  // text, a lone sign and a number too large for 64 bits. CompareVersions then compares that part
  // as text.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---- Files as the decision sees them ----

bool NamesExistingFile(std::string_view name) {
  // A name of nothing but blanks counts as no file.
  const std::string trimmed = vcl::Trim(name);
  return !trimmed.empty() && vcl::FileExists(trimmed);
}

// A file's last-write time as the decision compares it: local time, in the two-second
// steps of a DOS file date. Nothing when the file does not open for reading.
std::optional<win::TDateTime> OpenedFileDate(std::string_view windowsPath) {
  const win::File file = win::File::Open(windowsPath, win::OpenMode::Read);
  if (!file.IsOpen()) return std::nullopt;
  const win::DosFileDate date = file.GetDate();
  // -1 stands for no date here and must not reach the conversion, which would turn it into a time
  // that could be compared.
  if (date == -1) return std::nullopt;
  return win::FileDateToDateTime(date);
}

// Equality is exact. A date handed in by a caller has to be in the same two-second steps as
// OpenedFileDate's result, or the same moment will not count as the same.
int CompareDates(win::TDateTime newDate, win::TDateTime destDate) {
  if (newDate > destDate) return kCompareReplace;
  if (newDate == destDate) return kCompareSame;
  return kCompareKeep;
}

// What the decision needs to know of the new file; read only when the mode asks for it.
struct NewFile {
  std::function<std::string()> version;
  std::function<std::optional<win::TDateTime>()> date;
};

int DecideByVersion(const NewFile& newFile, std::string_view dest) {
  // Must come before SetFileName: the callable may itself use the shared resource, and the new
  // file's version has to be held as a copy before that resource moves to the destination.
  const std::string newVersion = newFile.version();
  auto& shared = SharedVersionResource();
  shared.SetFileName(dest);
  // A destination without version information has an empty FileVersion. A new file with a version
  // then wins with 1 and replaces it, two files without versions are the same, and a new file
  // without one leaves a versioned destination in place.
  switch (TVersionResource::CompareVersions(newVersion, shared.VersionInfo().FileVersion)) {
    case 0:
      return kCompareSame;
    case 1:
      return kCompareReplace;
    default:
      return kCompareKeep;
  }
}

// Both files must yield a date. If either does not, the answer is kCompareFailed and not a guess
// in favour of one of them.
int DecideByDate(const NewFile& newFile, std::string_view dest) {
  const auto newDate = newFile.date();
  if (!newDate) return kCompareFailed;
  const auto destDate = OpenedFileDate(dest);
  if (!destDate) return kCompareFailed;
  return CompareDates(*newDate, *destDate);
}

int Decide(const NewFile& newFile, std::string_view dest, TOverwriteType mode) {
  // The range is tested before the destination is looked at, so a mode outside it fails even where
  // no file exists yet.
  if (mode < owAlways || mode > owVersionDate) return kCompareFailed;
  // With nothing at the destination there is nothing to keep, whatever the rule; else a
  // new file without a version (or one that cannot be dated) would never be installed.
  if (!NamesExistingFile(dest)) return kCompareReplace;
  switch (mode) {
    case owAlways:
      return kCompareReplace;
    case owNever:
      return kCompareKeep;
    case owVersion:
      return DecideByVersion(newFile, dest);
    case owDate:
      return DecideByDate(newFile, dest);
    case owVersionDate: {
      const int byVersion = DecideByVersion(newFile, dest);
      // The date is a tie-breaker and is read only when the versions are equal, which includes the
      // case where neither file has one. A newer date cannot overrule an older version.
      return byVersion == kCompareSame ? DecideByDate(newFile, dest) : byVersion;
    }
  }
  return kCompareFailed;
}

// The texts in their published order, with the string-table key each is read from
// (none for the texts the fixed information gives).
struct TextField {
  const char* property;
  const char* key;
  std::string TVersionInfo::*field;
};
// The rows drive three things: StaticClass publishes them as properties, Clear empties them, and
// ParseVersionInfo fills those with a key. A text left out of the table would keep its value from
// the previous file. Property and key can differ, as in "Comment" and "Comments".
constexpr TextField kTextFields[] = {
    {"Comment", "Comments", &TVersionInfo::Comment},
    {"CompanyName", "CompanyName", &TVersionInfo::CompanyName},
    {"FileDescription", "FileDescription", &TVersionInfo::FileDescription},
    {"FileVersion", nullptr, &TVersionInfo::FileVersion},
    {"InternalName", "InternalName", &TVersionInfo::InternalName},
    {"LegalCopyright", "LegalCopyright", &TVersionInfo::LegalCopyright},
    {"LegalTradeMarks", "LegalTradeMarks", &TVersionInfo::LegalTradeMarks},
    {"OriginalFileName", "OriginalFileName", &TVersionInfo::OriginalFileName},
    {"PrivateBuild", "PrivateBuild", &TVersionInfo::PrivateBuild},
    {"ProductName", "ProductName", &TVersionInfo::ProductName},
    {"ProductVersion", "ProductVersion", &TVersionInfo::ProductVersion},
    {"SpecialBuild", "SpecialBuild", &TVersionInfo::SpecialBuild},
    {"FileOS", nullptr, &TVersionInfo::FileOS},
    {"FileType", nullptr, &TVersionInfo::FileType},
    {"FileSubType", nullptr, &TVersionInfo::FileSubType},
};

// Holds the owner of the shared resource apart from its creation, so that
// ResetSharedVersionResource can drop it without first making one.
std::unique_ptr<TVersionResource>& SharedInstance() {
  static std::unique_ptr<TVersionResource> instance;
  return instance;
}

}  // namespace

// A name's position is the enumeration value it stands for, so the order must follow
// TVersionLanguage as well as kLanguageIDs.
const vcl::TEnumInfo& VersionLanguageInfo() {
  static const vcl::TEnumInfo info{"TVersionLanguage",
                                   {"lnArabic",
                                    "lnBulgarian",
                                    "lnCatalan",
                                    "lnTraditionalChinese",
                                    "lnCzech",
                                    "lnDanish",
                                    "lnGerman",
                                    "lnGreek",
                                    "lnUSEnglish",
                                    "lnCastilianSpanish",
                                    "lnFinnish",
                                    "lnFrench",
                                    "lnHebrew",
                                    "lnHungarian",
                                    "lnIcelandic",
                                    "lnItalian",
                                    "lnJapanese",
                                    "lnKorean",
                                    "lnDutch",
                                    "lnNorwegianBokmal",
                                    "lnPolish",
                                    "lnBrazilianPortuguese",
                                    "lnRhaetoRomanic",
                                    "lnRomanian",
                                    "lnRussian",
                                    "lnCroatoSerbian",
                                    "lnSlovak",
                                    "lnAlbanian",
                                    "lnSwedish",
                                    "lnThai",
                                    "lnTurkish",
                                    "lnUrdu",
                                    "lnBahasa",
                                    "lnSimplifiedChinese",
                                    "lnSwissGerman",
                                    "lnUKEnglish",
                                    "lnMexicanSpanish",
                                    "lnBelgianFrench",
                                    "lnSwissItalian",
                                    "lnBelgianDutch",
                                    "lnNorwegianNynorsk",
                                    "lnPortuguese",
                                    "lnSerboCroatian",
                                    "lnCanadianFrench",
                                    "lnSwissFrench"}};
  return info;
}

const vcl::TEnumInfo& CharacterSetInfo() {
  static const vcl::TEnumInfo info{"TCharacterSet",
                                   {"csASCII", "csJapan", "csKorea", "csTaiwan", "csUnicode", "csLatin2", "csCyrillic",
                                    "csMultilingual", "csGreek", "csTurkish", "csHebrew", "csArabic"}};
  return info;
}

const vcl::TClassInfo& TVersionInfo::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TVersionInfo> b("TVersionInfo", &vcl::TPersistent::StaticClass());
    for (const TextField& t : kTextFields) {
      // The texts are derived from the file named by the owning resource, so they are marked as
      // not to be saved with it.
      b.Field(t.property, t.field).NotStored();
    }
    return b.Build();
  }();
  return info;
}

void TVersionInfo::Clear() {
  for (const TextField& t : kTextFields) (this->*t.field).clear();
}

// The three setters named here each read the file again, so whichever property is set last,
// VersionInfo ends up matching all of them. VersionInfo itself is handed out as a reference to the
// resource's own member.
const vcl::TClassInfo& TVersionResource::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TVersionResource>("TVersionResource", &vcl::TComponent::StaticClass())
          .Creatable()
          .String("FileName", &TVersionResource::FileName, &TVersionResource::SetFileName)
          .StoredWhen(&TVersionResource::FileNameStored)
          .Enum("Language", VersionLanguageInfo(), &TVersionResource::Language, &TVersionResource::SetLanguage,
                lnUSEnglish)
          .Enum("CharacterSet", CharacterSetInfo(), &TVersionResource::CharacterSet, &TVersionResource::SetCharacterSet,
                csMultilingual)
          .Persistent("VersionInfo", [](TVersionResource& r) -> TVersionInfo& { return r.versionInfo_; })
          .Build();
  return info;
}

// Starts on the running program without setting fileNameSet_, so this initial name is not taken
// for one that was assigned.
TVersionResource::TVersionResource(vcl::TComponent* AOwner) : vcl::TComponent(AOwner), fileName_(RunningProgramPath()) {
  ReadVersionInfo();
}

// There is no shortcut for an unchanged name: assigning the same name again reads the file afresh
// and picks up a change on disk.
void TVersionResource::SetFileName(std::string_view value) {
  fileName_ = value;
  // Compared when asked: the archive writer sets a name for every file it adds.
  fileNameSet_ = true;
  ReadVersionInfo();
}

// Reads through the file already opened by the caller and merely records the name. A later change
// of language or character set goes through ReadVersionInfo, which finds the file by that name and
// no longer through the handle.
void TVersionResource::SetOpenFile(std::string_view value, const win::File& opened, std::uint64_t size) {
  fileName_ = value;
  fileNameSet_ = true;
  versionInfo_.Clear();
  const std::vector<std::uint8_t> block = win::GetFileVersionBlock(opened, size);
  if (!block.empty()) ParseVersionInfo(block);
}

// An assigned name equal to the running program's path is not stored either. The flag is tested
// first, which spares looking up that path when no name was ever assigned.
bool TVersionResource::FileNameStored() const { return fileNameSet_ && fileName_ != RunningProgramPath(); }

void TVersionResource::SetLanguage(TVersionLanguage value) {
  language_ = value;
  ReadVersionInfo();
}

void TVersionResource::SetCharacterSet(TCharacterSet value) {
  characterSet_ = value;
  ReadVersionInfo();
}

// The range is checked here and not in SetLanguage; a value outside the table raises an exception
// with an empty message.
int TVersionResource::GetLanguageID(TVersionLanguage language) {
  if (language < 0 || static_cast<std::size_t>(language) >= kLanguageIDs.size()) throw vcl::Exception("");
  return kLanguageIDs[static_cast<std::size_t>(language)];
}

int TVersionResource::GetCharacterSetID(TCharacterSet characterSet) {
  if (characterSet < 0 || static_cast<std::size_t>(characterSet) >= kCharacterSetIDs.size()) throw vcl::Exception("");
  return kCharacterSetIDs[static_cast<std::size_t>(characterSet)];
}

void TVersionResource::ReadVersionInfo() {
  // Clearing comes first because every early exit below, here and in ParseVersionInfo, leaves the
  // texts as they are; those of the previous file would otherwise remain.
  versionInfo_.Clear();
  const std::uint32_t size = win::GetFileVersionInfoSize(fileName_);
  if (size == 0) return;
  std::vector<std::uint8_t> block(size);
  if (win::GetFileVersionInfo(fileName_, block)) ParseVersionInfo(block);
}

void TVersionResource::ParseVersionInfo(std::span<const std::uint8_t> block) {
  const auto root = win::VerQueryValue(block, "\\");
  // The root entry must be binary and hold the fixed information. Without it nothing is filled in,
  // not even texts the string table might offer.
  if (!root || root->isText) return;
  const auto fixed = win::VS_FIXEDFILEINFO::Load(root->data);
  if (!fixed) return;

  TVersionInfo& info = versionInfo_;
  info.FileVersion = JoinVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  info.ProductVersion = JoinVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  info.FileOS = FileOSText(fixed->dwFileOS);
  info.FileType = FileTypeText(fixed->dwFileType);
  info.FileSubType = FileSubTypeText(fixed->dwFileType, fixed->dwFileSubtype);

  // The string table is addressed by language and character set as four hexadecimal digits each:
  // 0x0409 with 1252, which is 0x04E4, looks under 040904E4. A file that has its texts under
  // another pair yields just the values from the fixed information.
  const std::string prefix =
      vcl::Format("\\StringFileInfo\\%.4x%.4x\\", GetLanguageID(language_), GetCharacterSetID(characterSet_));
  for (const TextField& t : kTextFields) {
    if (!t.key) continue;
    const auto value = win::VerQueryValue(block, prefix + t.key);
    // Runs after the fixed values, so a ProductVersion text in the table replaces the number set
    // above, while a missing one leaves it. FileVersion has no key and stays in the numeric form
    // that version comparison relies on.
    if (value && value->isText) info.*t.field = value->text;
  }
}

// Answers 0 for equal, 1 when a is newer and 2 when b is newer, going part by part from the left
// until one side runs out. Parts compare as numbers, so "1.10" is newer than "1.9".
int TVersionResource::CompareVersions(std::string_view a, std::string_view b) {
  int n = 1;
  std::string partA = GetToken(a, n, "."), partB = GetToken(b, n, ".");
  while (!partA.empty() && !partB.empty()) {
    const auto numberA = ReadWholeNumber(partA), numberB = ReadWholeNumber(partB);
    if (numberA && numberB) {
      if (*numberB > *numberA) return 2;
      if (*numberA > *numberB) return 1;
    } else {
      // Used when at least one of the two parts is not a whole number. The order is then that of
      // the characters: "10b" against "9" makes b newer, because '1' sorts before '9'.
      const int order = partA.compare(partB);
      if (order < 0) return 2;
      if (order > 0) return 1;
    }
    ++n;
    partA = GetToken(a, n, ".");
    partB = GetToken(b, n, ".");
  }
  if (partA.empty() && partB.empty()) return 0;
  // With equal parts so far, the longer version wins even if the rest is zero: "1.2" against
  // "1.2.0" gives 2.
  return partB.empty() ? 1 : 2;
}

int TVersionResource::IsFileNewerByName(std::string_view source, std::string_view dest, TOverwriteType mode) {
  // The callables hold views of the caller's name, which suffices because Decide runs them before
  // this call returns. Reading is put off until a rule asks: a decision by date alone leaves the
  // shared resource untouched. The version is returned as a copy, as the resource is about to be
  // pointed at the destination.
  const NewFile newFile{
      [source] {
        auto& shared = SharedVersionResource();
        shared.SetFileName(source);
        return shared.VersionInfo().FileVersion;
      },
      [source] { return OpenedFileDate(source); },
  };
  return Decide(newFile, dest, mode);
}

// For a new file that is known by its data and need not exist on disk. Its date is always present,
// so under the date rule only the destination can cause kCompareFailed.
int TVersionResource::IsFileNewerByInfo(std::string_view newVersion, std::string_view dest, TOverwriteType mode,
                                        win::TDateTime newDate) {
  const NewFile newFile{
      [newVersion] { return std::string(newVersion); },
      [newDate] { return std::optional<win::TDateTime>(newDate); },
  };
  return Decide(newFile, dest, mode);
}

// Made on first use, when it reads the running program's own version. The reference and the texts
// behind it belong to everyone who calls this: the next SetFileName overwrites them.
TVersionResource& SharedVersionResource() {
  auto& instance = SharedInstance();
  if (!instance) instance = std::make_unique<TVersionResource>();
  return *instance;
}

// References obtained earlier are dangling after this. The next call of SharedVersionResource
// makes a new one, without the name, language or character set given to the old.
void ResetSharedVersionResource() { SharedInstance().reset(); }

}  // namespace foundation
