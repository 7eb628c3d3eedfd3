// A prefix with source files and a compressor, for the archive tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compressor/cmp_TKtrnCompress.h"
#include "platform/win/prefix.h"
#include "support/temp_prefix.h"

namespace compressor::test {

// Turns Windows paths into Linux ones, so that tests name files as the compressor does. Write lays
// down content from Text or Random, Archive packs it, and Read and FilesIn show the result. Equal
// arguments give equal content, so expected bytes are generated again, not kept.
class CompressorTest : public sonabird::test::PrefixTest {
 protected:
  // Runs even when a fatal assertion ends a test before its own ClearFaults.
  void TearDown() override { win::testing::ClearFaults(); }

  // Linux path of a Windows path on drive C.
  std::filesystem::path Linux(const std::string& windowsPath) const { return *win::ResolvePath(windowsPath); }

  // Returns the path it was given, so a call can stand inside Archive's file list.
  std::string Write(const std::string& windowsPath, const std::string& content) {
    sonabird::test::WriteAll(Linux(windowsPath), content);
    return windowsPath;
  }

  std::string Read(const std::string& windowsPath) const { return sonabird::test::ReadAll(Linux(windowsPath)); }

  static std::string Random(std::size_t size, unsigned seed = 1) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen());
    return out;
  }

  static std::string Text(std::size_t size) {
    std::string out;
    for (int i = 0; out.size() < size; ++i) out += "line " + std::to_string(i) + " of the text\r\n";
    // Whole lines overshoot: Text(25) builds two of 20 bytes, then cuts 40 to 25.
    out.resize(size);
    return out;
  }

  // Adds each file with its own identifier (first, first + 1, ...), as the engine does.
  void Archive(const std::string& archive, const std::vector<std::string>& files, int firstID = 0,
               TlzhCommand command = lzcOverwrite) {
    TKtrnCompress c;
    c.SetCompressedFile(archive);
    for (const auto& f : files) {
      vcl::TStringList one{f};
      c.SetFilesToProcess(one);
      c.Compress(command, firstID++);
      // Overwriting again would drop the files already added.
      command = lzcOnlyAdd;
    }
  }

  std::vector<std::string> FilesIn(const std::string& windowsFolder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Linux(windowsFolder)))
      names.push_back(e.path().filename().string());
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace compressor::test
