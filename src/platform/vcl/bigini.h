// TBigIniFile: an INI file of any size, held in memory as a list of sections and
// written back whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/vcl/inifiles.h"
#include "platform/win/profile_ini.h"

namespace vcl {

// The file is read once when the object is made (a name without a folder is taken
// from the current folder) and written back on UpdateFile and, when changed, on
// destruction. Lines it does not touch (comments, blank lines, repeated sections)
// are written back as they were; lines end in CR LF; the file is replaced whole, so
// a crash leaves the old file or the new one. Values are trimmed of blanks.
class TBigIniFile : public TCustomIniFile {
 public:
  explicit TBigIniFile(std::string FileName);
  // Writes pending changes; an error then is lost, so callers that care call UpdateFile.
  ~TBigIniFile() override;
  TBigIniFile(const TBigIniFile&) = delete;
  TBigIniFile& operator=(const TBigIniFile&) = delete;

  std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) override;
  void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) override;
  void ReadSection(std::string_view Section, TStrings& Strings) override;
  void EraseSection(std::string_view Section) override;
  void DeleteKey(std::string_view Section, std::string_view Ident) override;
  // Raises EIniFileException when the file cannot be written, or when it exists but
  // could not be read, since writing would then put an empty copy over it.
  void UpdateFile() override;
  bool Modified() const { return modified_; }

 private:
  struct TSection {
    win::IniLine header;
    std::vector<win::IniLine> lines;                    // the lines after the header
    std::unordered_map<std::string, std::size_t> keys;  // upper-cased name -> first line
    bool erased = false;
  };

  void Load();
  void AddLine(win::IniLine line);
  TSection* Find(std::string_view name);
  TSection& FindOrAdd(std::string_view name);
  static void IndexKeys(TSection& section);

  std::vector<win::IniLine> preamble_;  // lines before the first section
  std::vector<TSection> sections_;
  std::unordered_map<std::string, std::size_t> index_;  // upper-cased name -> first section
  bool modified_ = false;
  bool unreadable_ = false;
  win::IniEncoding encoding_ = win::IniEncoding::Ansi;  // the file's, kept when it is written
};

}  // namespace vcl
