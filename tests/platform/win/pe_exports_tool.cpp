// Prints the names a PE file exports, one a line, for the outside check with pefile.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "platform/win/programs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pe_exports_tool FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto names = win::PeExportNames(image);
  if (!names) {
    std::cerr << argv[1] << ": no PE image\n";
    return 1;
  }
  for (const std::string& name : *names) std::cout << name << '\n';
  return 0;
}
