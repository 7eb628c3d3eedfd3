#include "platform/vcl/user_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A script that cannot be followed is refused before anything runs, naming its file and line;
// a session that runs is covered by the product's end-to-end tests.
TEST(UserScript, RefusesAStepItCannotReadNamingFileAndLine) {
  struct Case {
    const char* line;
    const char* why;
  };
  const Case cases[] = {
      {"answer Maybe Continue?", "unknown answer Maybe"},
      {"answer Yes", "expected two parts"},
      {"click SetupBtn", "expected two parts"},
      {"click .SetupBtn", "expected two parts"},
      {"see SetupFrm.Title", "expected two parts"},
      {"grab SetupFrm", "expected two parts"},
      {"wait", "expected a form"},
      {"timeout soon", "expected seconds"},
      {"press SetupFrm.SetupBtn", "unknown step press"},
  };
  const fs::path file = fs::temp_directory_path() / ("user-script-" + std::to_string(::getpid()) + ".txt");
  for (const Case& c : cases) {
    std::ofstream(file) << "# a session\n\nwait SetupFrm\n" << c.line << "\n";
    try {
      vcl::testing::TUserScript script(file.string());
      ADD_FAILURE() << c.line << " was taken";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(file.string() + ":4: " + c.why), std::string::npos) << message;
    }
  }
  fs::remove(file);
  EXPECT_THROW(vcl::testing::TUserScript(file.string()), std::runtime_error) << "a missing script";
}

}  // namespace
