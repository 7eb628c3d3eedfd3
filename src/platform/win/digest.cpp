/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, in pieces or for a whole file. The
 * context is initialised on construction and again by each HexDigest, so one object can serve
 * several digests in turn.
 */
#include "platform/win/digest.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "platform/win/files.h"

namespace win {

struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
  void Start() {
    // EVP_MD_CTX_new gives null when memory runs out. The constructor calls this once context_
    // owns the object, so a throw still frees the context.
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 is not available from the cryptography library");
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { context_->Start(); }

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (size) EVP_DigestUpdate(context_->ctx, data, size);
}

std::string Sha256::HexDigest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->ctx, digest.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // The high four bits come first: the byte 0x3A gives "3" and then "a".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  context_->Start();
  return hex;
}

void PrepareDigestsUntilExit() {
  // A first digest loads everything a later one uses, and registers the library's clean-up.
  Sha256().HexDigest();
}

std::optional<std::string> Sha256OfFile(std::string_view path) {
  File file = File::Open(path, OpenMode::Read);
  if (!file.IsOpen()) return std::nullopt;
  Sha256 sha;
  // One mebibyte on the heap, so memory use does not grow with the file.
  std::vector<char> block(1 << 20);
  for (;;) {
    const std::size_t n = file.Read(block.data(), block.size());
    if (n == 0) break;
    sha.Update(block.data(), n);
  }
  // A read that stopped early is an error, not the end of the file.
  if (file.Position() != file.Size()) return std::nullopt;
  return sha.HexDigest();
}

}  // namespace win
