// SHA-256 digests of bytes and files, as the system's cryptography provider gives them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// A SHA-256 digest computed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object starts afresh afterwards.
  std::string HexDigest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Readies the cryptography library now. It shuts itself down at exit, after the objects made
// before this call are gone but before those made after it: an object whose end may still
// need a digest (the registry store, written back at exit) calls this before it is made.
void PrepareDigestsUntilExit();

// The SHA-256 digest of the file at a Windows path; nothing when it cannot be read
// (GetLastError tells why).
std::optional<std::string> Sha256OfFile(std::string_view path);

}  // namespace win
