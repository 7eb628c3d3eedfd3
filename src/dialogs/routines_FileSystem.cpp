#include "dialogs/routines_FileSystem.h"

#include "platform/vcl/sysutils.h"

namespace dialogs {

std::string GetExistingFolder(std::string_view Path) {
  std::string path(Path);
  for (;;) {
    if (vcl::Trim(path).empty()) return {};
    if (vcl::DirectoryExists(path)) return path;
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return {};
    path.resize(slash);
  }
}

}  // namespace dialogs
