// The shell's Program Manager service over DDE: its command language, with groups kept as
// folders of the Start menu's Programs folder and items as shell links in them.
//
// Personal groups lie in the folder that HKCU's "Shell Folders" value "Programs" names,
// common groups in HKLM's "Common Programs". Group and item names are single folder and
// file names: a name that is empty, all dots or holds \ / : * ? " < > | or a control
// character is refused, so no command reaches outside those folders.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/dde.h"

namespace win {

// One command of a macro: "[AddItem(x.exe,"A, B")]" is {"AddItem", {"x.exe", "A, B"}}.
struct ProgmanCommand {
  std::string name;
  std::vector<std::string> args;
  // Per parameter: it was one quoted text ("\"C:\My App\a.exe\"" names a program
  // with a blank in its path, not a program with an argument).
  std::vector<bool> quoted;
  // What the command says, however it was quoted.
  bool operator==(const ProgmanCommand& o) const { return name == o.name && args == o.args; }
};

// A macro is one or more bracketed commands. A parameter runs to the next comma or
// closing parenthesis outside double quotes, without its surrounding blanks; one that
// is a single quoted text loses its quotes, any other keeps them as they stand
// ("\"C:\My App\a.exe\" /x" stays whole). Nothing when the text is no valid macro.
std::optional<std::vector<ProgmanCommand>> ParseProgmanMacro(std::string_view macro);

// Answers the topic "PROGMAN" with a new conversation; other topics are refused.
std::unique_ptr<DdeConversation> ConnectProgramManager(std::string_view topic);

}  // namespace win
