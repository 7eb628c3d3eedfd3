// The uninstall program's Windows calls over the prefix, through the platform layer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/win/prefix.h"
#include "programs/uninstall/uninstall_System.h"

namespace uninstall {

// One object has to serve a whole uninstall, because it keeps the run lock and the cause of a
// failed registry save between calls. Apart from these and the handlers it stores nothing: each
// question about files or registry is asked of the prefix again.
class NativeSystem : public System {
 public:
  using AskHandler = std::function<bool(const std::string& Text)>;
  using TellHandler = std::function<void(const std::string& Text, bool Problem)>;
  // Questions and messages go to the handlers: a terminal, or a test's script.
  NativeSystem(AskHandler Ask, TellHandler Tell) : ask_(std::move(Ask)), tell_(std::move(Tell)) {}

  // The lock of the current prefix, held while this object lives; once it is taken, what a
  // killed run left in the prefix is recovered.
  PrefixLock LockPrefix() override;

  bool KeyExists(Root root, const std::string& key) override;
  // An empty list can also mean that the key did not open; KeyExists tells the two apart.
  std::vector<std::string> SubKeyNames(Root root, const std::string& key) override;
  std::vector<std::string> ValueNames(Root root, const std::string& key) override;
  std::optional<std::string> ReadText(Root root, const std::string& key, const std::string& name) override;
  bool WriteText(Root root, const std::string& key, const std::string& name, const std::string& text) override;
  // Nothing for a value that is no number, which lets a caller try ReadText first and this next.
  std::optional<std::uint32_t> ReadDword(Root root, const std::string& key, const std::string& name) override;
  bool WriteDword(Root root, const std::string& key, const std::string& name, std::uint32_t value) override;
  // The raw bytes with their zeros, not split into items; WriteMultiText takes them in the same
  // form.
  std::optional<std::string> ReadMultiText(Root root, const std::string& key, const std::string& name) override;
  bool WriteMultiText(Root root, const std::string& key, const std::string& name, const std::string& bytes) override;
  bool DeleteValue(Root root, const std::string& key, const std::string& name) override;
  bool DeleteKey(Root root, const std::string& key) override;
  bool SaveRegistry() override;

  // True for files and folders alike.
  bool Exists(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  bool DeleteAtRestart(const std::string& path) override;
  std::optional<std::string> ReadSmallFile(const std::string& path) override;
  std::vector<std::string> FolderEntries(const std::string& path) override;
  std::vector<std::pair<std::string, std::string>> IniSection(const std::string& file,
                                                              const std::string& section) override;
  bool DeleteIniKey(const std::string& file, const std::string& section, const std::string& key) override;
  std::string ShortPath(const std::string& path) override;
  std::string LongPath(const std::string& path) override;
  std::optional<std::string> FolderIdentity(const std::string& path) override;
  std::string WindowsDirectory() override;
  std::string SystemDirectory() override;
  std::string TempDirectory() override;
  std::uint32_t LastError() override;
  std::string ErrorMessage(std::uint32_t code) override;
  void RemoveDeadTemporaries(const std::string& folder) override;

  // Both answer nothing on success, else the reason as text for the user.
  std::optional<std::string> UnregisterLibrary(const std::string& path) override;
  std::optional<std::string> UnregisterProgram(const std::string& path) override;

  // Without a handler the answer is no, so the uninstall ends at its first question with nothing
  // removed.
  bool Ask(const std::string& text) override { return ask_ && ask_(text); }
  void Tell(const std::string& text, bool problem) override {
    // Calling an empty std::function would throw, so without a handler the message is dropped.
    if (tell_) tell_(text, problem);
  }

 private:
  AskHandler ask_;
  TellHandler tell_;
  // It stays after a later save succeeds, but ErrorMessage shows it only with
  // ERROR_REGISTRY_IO_FAILED.
  std::string registryCause_;  // why the registry could not be written last
  // Optional because constructing the lock is what tries to take it, which has to wait for
  // LockPrefix; empty again after a refusal.
  std::optional<win::PrefixRunLock> lock_;
};

}  // namespace uninstall
