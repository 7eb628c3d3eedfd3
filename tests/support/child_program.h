// This test binary standing for a program that another program starts (the setup program
// that a restart or the loader starts): a script notes how it was started and runs one
// test of this binary, which is registered only in that process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_prefix.h"

namespace sonabird::test {

// The script: it writes its own path and its arguments, one a line, to Scratch's
// "child-args.txt" and runs the test Test on Prefix; the test's output goes to
// "child-output.txt". Its exit code is the test's.
inline std::string ChildProgramScript(const std::filesystem::path& prefix, const std::filesystem::path& scratch,
                                      const std::string& test) {
  const std::string args = (scratch / "child-args.txt").string();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + args + "'\nexec env SONABIRD_CHILD_PREFIX='" +
         prefix.string() + "' SONABIRD_CHILD_ARGS='" + args + "' '" + self + "' --gtest_filter=" + test + " >'" +
         (scratch / "child-output.txt").string() + "' 2>&1\n";
}

// In the child: the prefix, and the program's path (without the links it was started
// through, as a program's own file is) and arguments as it was started.
struct ChildStart {
  std::filesystem::path prefix;
  std::string program;
  std::vector<std::string> arguments;
};
inline ChildStart ThisChild() {
  ChildStart start{std::getenv("SONABIRD_CHILD_PREFIX"), {}, {}};
  std::istringstream lines(ReadAll(std::getenv("SONABIRD_CHILD_ARGS")));
  std::getline(lines, start.program);
  start.program = std::filesystem::weakly_canonical(start.program).string();
  for (std::string line; std::getline(lines, line);) start.arguments.push_back(line);
  return start;
}

// Registers Suite.Name, a test of class T, in the child only.
template <class T>
bool RegisterChildTest(const char* suite, const char* name) {
  if (!std::getenv("SONABIRD_CHILD_PREFIX")) return false;
  ::testing::RegisterTest(suite, name, nullptr, nullptr, __FILE__, __LINE__, []() -> T* { return new T; });
  return true;
}

}  // namespace sonabird::test
