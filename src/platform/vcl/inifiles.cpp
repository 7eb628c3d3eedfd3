/*
 * Typed access rests on text: numbers and Booleans end in the virtual ReadString and WriteString,
 * so a derived class supplies just the string storage. TIniFile gets that storage from the win
 * profile routines, where leaving out the value or the key name in a write means deletion. A
 * failed write becomes an exception whose text is taken from the last platform error, so no other
 * platform call may come between the failure and RaiseWriteError.
 */
#include "platform/vcl/inifiles.h"

#include "platform/win/errors.h"
#include "platform/win/profile_ini.h"

namespace vcl {

int TCustomIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int Default) {
  std::string text = ReadString(Section, Ident, "");
  // StrToIntDef is given the "$" form of hexadecimal, so "0x1F" becomes "$1F". A bare "0x" or a
  // signed "-0x10" is passed on unchanged.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
  const std::int64_t value = StrToIntDef(text, Default);
  // Out of range gives Default rather than a truncated number: 2147483648 does not turn into
  // -2147483648.
  return value < INT32_MIN || value > INT32_MAX ? Default : static_cast<int>(value);
}

void TCustomIniFile::WriteInteger(std::string_view Section, std::string_view Ident, int Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

bool TCustomIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TCustomIniFile::RaiseWriteError() const {
  throw EIniFileException(Format("Unable to write to %s: %s", fileName_, win::LastErrorText()));
}

void TCustomIniFile::RaiseUnwritableEntry(std::string_view Section, std::string_view Ident) const {
  throw EIniFileException(Format("Unable to write to %s: [%s] %s cannot be written as lines that read back as it",
                                 fileName_, Section, Ident));
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) {
  return win::GetPrivateProfileString(Section, Ident, Default, FileName());
}

void TIniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) {
  // Tested before the write, so a refused entry leaves the file untouched.
  if (!win::IsWritableIniEntry(Section, Ident, Value)) RaiseUnwritableEntry(Section, Ident);
  if (!win::WritePrivateProfileString(Section, Ident, Value, FileName())) RaiseWriteError();
}

void TIniFile::ReadSection(std::string_view Section, TStrings& Strings) {
  Strings.Clear();
  for (const auto& key : win::GetPrivateProfileSectionKeys(Section, FileName())) Strings.Add(key);
}

void TIniFile::EraseSection(std::string_view Section) {
  // Without a key name the routine drops the section with all its keys.
  if (!win::WritePrivateProfileString(Section, std::nullopt, std::nullopt, FileName())) RaiseWriteError();
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Ident) {
  if (!win::WritePrivateProfileString(Section, Ident, std::nullopt, FileName())) RaiseWriteError();
}

}  // namespace vcl
