// Meta-variables ("%w", "%a" ...) in texts, and the Windows shell folders the engine installs into.
#pragma once

#include <string>
#include <string_view>

#include "foundation/exceptions_Kestrine.h"

namespace engine {

class TInstallContainer;

// "%a" or "%c" could not be expanded: no component, or no container.
class EAICannotExpandContainerDirMV : public foundation::EAI {
 public:
  explicit EAICannotExpandContainerDirMV(std::string_view Msg);
};
// "%i" could not be expanded: there is no install component.
class EAICannotExpandInstallDirMV : public foundation::EAI {
 public:
  explicit EAICannotExpandInstallDirMV(std::string_view Msg);
};

// S with "%" and a letter (either case) replaced by a folder: a, c, i the destination of
// Component, of its container, of the install component; b Programs, d Desktop,
// f Common Files, m Start Menu, p Program Files, s system, w Windows; "%%" is one
// percent sign. Any other character after "%" vanishes with it. Component may be nil.
std::string ExpandMetaVariables(std::string_view S, TInstallContainer* Component);

// The shell folders, without trailing backslash, read from the registry on every call.
// A missing value gives the built-in default; an empty one stays empty.
std::string GetStartMenuDir();
std::string GetProgramsMenuDir();
std::string GetDesktopDir();
std::string GetStartupDir();
std::string GetProgramFilesDir();
std::string GetCommonFilesDir();

inline constexpr const char* ShellFoldersKey =
    "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr const char* CurrentVersionKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

}  // namespace engine
