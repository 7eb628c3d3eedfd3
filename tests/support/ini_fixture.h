// An INI file as people write it by hand, for the tests of the INI readers and writers.
#pragma once

#include <string>
#include <string_view>

namespace sonabird::test {

// LF line ends, odd spacing, a comment, the first section's own lines from the caller,
// then that section again in other letter case (hidden by the first) and a section
// whose name has spaces around it.
inline std::string HandWrittenIni(std::string_view globalLines) {
  return "; settings\n"
         "[Global]\n"
         "  Name = Value with spaces  \n" +
         std::string(globalLines) +
         "\n"
         "[global]\n"
         "Name=hidden by the first section\n"
         "[ Other Section ]\n"
         "key=1\n";
}

}  // namespace sonabird::test
