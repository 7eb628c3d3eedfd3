// The 56-byte trailer that ends a self-extracting distribution; the setup program and
// the loader program both read it, so this header needs nothing but the standard library.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace engine {

// Layout of the self-extracting "setup.exe": the loader, "setup.1", "files.1" (when the
// build had one), this trailer. Positions are absolute and inclusive.
struct TSfxTrailer {
  static constexpr std::size_t Size = 56;
  using Bytes = std::array<std::uint8_t, Size>;
  // A length byte, the text, a zero byte.
  static constexpr std::array<std::uint8_t, 16> Signature = {14,  'S', 'E', 'L', 'F', 'E', 'X', 'T',
                                                             'R', 'A', 'C', 'T', 'I', 'N', 'G', 0};
  // The positions are 32-bit: no self-extracting file may be larger.
  static constexpr std::int64_t MaxFileSize = std::numeric_limits<std::int32_t>::max();

  std::int32_t SetupStart = 0;
  std::int32_t SetupEnd = 0;
  std::int32_t FilesStart = 0;  // 0 with FilesEnd when there was no "files.1"
  std::int32_t FilesEnd = 0;

  bool HasFiles() const { return FilesStart != 0 || FilesEnd != 0; }

  Bytes Store() const {
    Bytes b{};
    std::copy(Signature.begin(), Signature.end(), b.begin());
    Put(b, 16, SetupStart);
    Put(b, 20, SetupEnd);
    Put(b, 24, FilesStart);
    Put(b, 28, FilesEnd);
    return b;
  }

  // Nothing when the bytes do not begin with the signature.
  static std::optional<TSfxTrailer> Load(const Bytes& b) {
    if (!std::equal(Signature.begin(), Signature.end(), b.begin())) return std::nullopt;
    TSfxTrailer t;
    t.SetupStart = Get(b, 16);
    t.SetupEnd = Get(b, 20);
    t.FilesStart = Get(b, 24);
    t.FilesEnd = Get(b, 28);
    return t;
  }

  // The parts lie in order, each at least one byte, before the trailer of a file of
  // FileSize bytes.
  bool FitsFile(std::int64_t FileSize) const {
    const std::int64_t payloadEnd = FileSize - static_cast<std::int64_t>(Size);
    if (SetupStart < 0 || SetupEnd < SetupStart || SetupEnd >= payloadEnd) return false;
    if (!HasFiles()) return true;
    return FilesStart > SetupEnd && FilesEnd >= FilesStart && FilesEnd < payloadEnd;
  }

 private:
  static void Put(Bytes& b, std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  static std::int32_t Get(const Bytes& b, std::size_t at) {
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return static_cast<std::int32_t>(u);
  }
};

}  // namespace engine
