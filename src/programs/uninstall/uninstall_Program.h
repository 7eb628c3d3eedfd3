// The uninstall program's work: removes a product as its uninstall log names it.
// Standard C++ only; the Windows calls go through uninstall::System.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "programs/uninstall/uninstall_System.h"

namespace uninstall {

inline constexpr const char* UninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* SharedDLLsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Exit codes of the program.
enum ExitCode : int {
  Removed = 0,       // everything the log names is gone
  NothingDone = 1,   // no such product, a bad argument, or the user said no
  PartlyRemoved = 2  // done, with the things that could not be removed reported
};

// The product name of a command line's arguments: the rest of the line after the
// program, trimmed, one pair of enclosing quotes dropped.
std::string ProductNameArgument(const std::string& arguments);

// Asks once, then takes back what the next start would do to bring a file of the
// product back (pending moves, "WININIT.INI" renames, run-once "move" commands and
// batch files), and removes the product's files (shared ones counted down, asked about
// when no product uses them any more), COM servers (unregistered first), the registry
// values it logged that still hold what was written (keys only when then empty), the
// uninstall program itself with the copy of it that a reinstallation keeps, the folders
// that became empty (at the next restart those left with only the running program) and
// the uninstall key. Outside the log only what the setup program leaves for the product or
// its own work goes: the AutoPlay player that still names the product (given back from the
// setup program's backups), the machine's keys of shared counts and help files that the
// product's values were the last in, its helpers in the Windows folder once nothing waits
// to run them, and clean-up batches with nothing left to do. A COM server that is no longer
// registered (no class names its file in any spelling Windows takes for it), or whose file
// is gone, is passed over.
ExitCode Uninstall(System& system, const std::string& productName);

// Answers given in advance, for runs without a user: "yes" and "no" (or "y", "n")
// separated by commas; a question beyond them is answered No.
class AnswerScript {
 public:
  explicit AnswerScript(const std::string& script);
  bool Next();

 private:
  std::vector<bool> answers_;
  std::size_t next_ = 0;
};

}  // namespace uninstall
