// Writes one shell link into a prefix, for the check of written links with an outside reader.
// usage: shell_link_tool PREFIX LINK PATH ARGS WORKDIR DESCRIPTION ICON INDEX HOTKEY SHOW
// (text arguments in UTF-8, LINK a Windows path)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/prefix.h"
#include "platform/win/shell_link.h"

int main(int argc, char** argv) {
  if (argc != 11) {
    std::fprintf(stderr, "usage: %s PREFIX LINK PATH ARGS WORKDIR DESCRIPTION ICON INDEX HOTKEY SHOW\n", argv[0]);
    return 2;
  }
  win::SetCurrentPrefix(argv[1]);
  win::ShellLink link;
  link.path = win::Utf8ToAnsi(argv[3]);
  link.arguments = win::Utf8ToAnsi(argv[4]);
  link.workingDirectory = win::Utf8ToAnsi(argv[5]);
  link.description = win::Utf8ToAnsi(argv[6]);
  link.iconLocation = win::Utf8ToAnsi(argv[7]);
  link.iconIndex = std::atoi(argv[8]);
  link.hotKey = static_cast<std::uint16_t>(std::strtoul(argv[9], nullptr, 0));
  link.showCommand = std::atoi(argv[10]);
  if (!win::SaveShellLink(link, win::Utf8ToAnsi(argv[2]))) {
    std::fprintf(stderr, "SaveShellLink failed with error %u\n", static_cast<unsigned>(win::GetLastError()));
    return 1;
  }
  return 0;
}
