// Windows ANSI text (code page 1252) as the engine keeps it, and its meeting points with UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace win {

// Engine strings are bytes in code page 1252; Linux file names and Qt speak UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
// Characters with no place in code page 1252 become '?', as the ANSI API does.
std::string Utf8ToAnsi(std::string_view utf8);
// A Linux file name (UTF-8) as a Windows name without loss: a character that code page 1252
// lacks, or that a Windows name cannot hold (control characters, " * : < > ? \ |), becomes
// "{U+XXXX}" (its code point), which HostNameFromAnsi turns back into the character; a "{"
// that would read as such an escape is written "{U+007B}". Linux allows any name, and the
// engine must still reach the file behind it. Names of valid UTF-8 map back to themselves.
std::string HostNameToAnsi(std::string_view utf8);
// The same for text that holds Windows paths too (a command line): only the characters code
// page 1252 lacks (and a "{" that would read as an escape) are escaped.
std::string HostTextToAnsi(std::string_view utf8);
std::string HostNameFromAnsi(std::string_view ansi);
// UTF-16 (little-endian code units) to code page 1252, '?' for what does not map.
std::string Utf16ToAnsi(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view ansi);
// Malformed bytes are taken as code page 1252 characters, as Utf8ToAnsi takes them.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Without loss: a lone surrogate keeps its code (as three bytes), which Utf8ToUtf16 gives back.
std::string Utf16ToUtf8(std::u16string_view text);

char AnsiUpper(char c);
char AnsiLower(char c);
// The one case-blind rule of the machine: code page 1252 letters folded to upper case.
std::string CharUpper(std::string_view s);
std::string CharLower(std::string_view s);
// Case-blind comparison as the registry and file system make it (<0, 0, >0).
int lstrcmpi(std::string_view a, std::string_view b);

}  // namespace win

namespace win {

// The ANSI code page of a font character set (GDI's charset numbers); 1252 for the ANSI and
// default sets and for any set without a code page of its own here.
unsigned CodePageOfCharset(int charset);
// Text in an ANSI code page to UTF-8 and back; what does not map becomes '?'.
std::string CodePageToUtf8(std::string_view text, unsigned codePage);
std::string Utf8ToCodePage(std::string_view utf8, unsigned codePage);

}  // namespace win
