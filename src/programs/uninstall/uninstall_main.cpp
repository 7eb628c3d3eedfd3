// uninstall PRODUCT: removes an installed product from a prefix ($WINEPREFIX, else
// ~/.wine) as its uninstall log names it; the Linux build of "uninstall.exe".
// SONABIRD_UNINSTALL_ANSWERS ("yes,no,...") answers the questions without a user.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "platform/win/registry.h"
#include "programs/uninstall/uninstall_Native.h"
#include "programs/uninstall/uninstall_Program.h"

int main(int argc, char** argv) {
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);
  std::optional<uninstall::AnswerScript> script;
  if (const char* answers = std::getenv("SONABIRD_UNINSTALL_ANSWERS")) script.emplace(answers);
  const auto ask = [&](const std::string& text) {
    if (script) return script->Next();
    std::cout << text << " [y/N] " << std::flush;
    std::string answer;
    return std::getline(std::cin, answer) && (answer == "y" || answer == "Y" || answer == "yes");
  };
  const auto tell = [](const std::string& text, bool problem) { (problem ? std::cerr : std::cout) << text << "\n"; };
  try {
    uninstall::NativeSystem system(ask, tell);
    // Written back before the system object lets the prefix's lock go.
    const win::RegistryWriteBack registry;
    // The run writes the registry itself, so that its report can say whether that worked.
    return uninstall::Uninstall(system, uninstall::ProductNameArgument(arguments));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "uninstall: %s\n", e.what());
    return uninstall::NothingDone;
  }
}
