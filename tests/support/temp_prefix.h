// A throw-away Wine-style prefix for each test that touches files or the registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"

namespace sonabird::test {

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The folder an export suite writes into; it runs only as the setup step of the
// outside check that reads the files (sonabird_outside_check in cmake/layers.cmake).
inline std::filesystem::path ExportDir() {
  const char* dir = std::getenv("SONABIRD_EXPORT_DIR");
  if (!dir) throw std::runtime_error("SONABIRD_EXPORT_DIR is not set: run the suite through its outside check");
  // What an earlier run exported would be checked against this run's manifest.
  [[maybe_unused]] static const auto cleared = std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A fresh temporary folder, removed again with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sonabird-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable (or unsets it, for no value) until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(saved_ ? saved_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const char* value) {
    if (value)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> saved_;
};

// Points the process at a new prefix for the test's lifetime.
class TempPrefix {
 public:
  TempPrefix() { win::SetCurrentPrefix(dir_.path() / "prefix"); }
  ~TempPrefix() {
    // Faults and quotas name paths of this prefix; none may outlive it.
    win::testing::ClearFaults();
    win::testing::ClearRegistryFaults();
    win::ResetCurrentPrefix();
  }
  std::filesystem::path root() const { return dir_.path() / "prefix"; }
  std::filesystem::path driveC() const { return root() / "drive_c"; }
  // A scratch folder outside the prefix, reached through Z:.
  std::filesystem::path outside() const {
    auto p = dir_.path() / "outside";
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  TempDir dir_;
};

// A test fixture base that gives every test its own prefix.
class PrefixTest : public ::testing::Test {
 protected:
  TempPrefix prefix_;
};

class IsolatedPrefixEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Until a test sets one, any prefix use lands in a scratch folder, never in ~/.wine.
    static TempDir scratch;
    setenv("WINEPREFIX", (scratch.path() / "default-prefix").c_str(), 1);
  }
};

}  // namespace sonabird::test
