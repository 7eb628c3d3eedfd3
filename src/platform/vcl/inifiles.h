// The class library's INI-file classes: the common interface and TIniFile over the
// system's profile-string routines.
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/classes.h"

namespace vcl {

// A write that did not reach the file ("Unable to write to %s").
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

// Sections and keys match without regard to case. Integers are read as decimal,
// "$" or "0x" hexadecimal; Booleans are stored as "1" and "0" and read as a
// non-zero integer.
class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(std::string FileName) : fileName_(std::move(FileName)) {}
  const std::string& FileName() const { return fileName_; }

  virtual std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) = 0;
  virtual void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) = 0;
  int ReadInteger(std::string_view Section, std::string_view Ident, int Default);
  void WriteInteger(std::string_view Section, std::string_view Ident, int Value);
  bool ReadBool(std::string_view Section, std::string_view Ident, bool Default);
  void WriteBool(std::string_view Section, std::string_view Ident, bool Value);
  // The section's key names in file order; the list is cleared first.
  virtual void ReadSection(std::string_view Section, TStrings& Strings) = 0;
  virtual void EraseSection(std::string_view Section) = 0;
  virtual void DeleteKey(std::string_view Section, std::string_view Ident) = 0;
  // Brings what was written to the file.
  virtual void UpdateFile() = 0;

 protected:
  [[noreturn]] void RaiseWriteError() const;
  // The entry would be written as lines that read back as something else.
  [[noreturn]] void RaiseUnwritableEntry(std::string_view Section, std::string_view Ident) const;

 private:
  std::string fileName_;
};

// Every call goes to the file at once through the profile routines: a name without a
// folder lies in the Windows folder, and a refused write raises EIniFileException.
class TIniFile : public TCustomIniFile {
 public:
  using TCustomIniFile::TCustomIniFile;

  std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) override;
  void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) override;
  void ReadSection(std::string_view Section, TStrings& Strings) override;
  void EraseSection(std::string_view Section) override;
  void DeleteKey(std::string_view Section, std::string_view Ident) override;
  void UpdateFile() override {}
};

}  // namespace vcl
