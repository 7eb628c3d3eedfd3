#include "platform/win/pe_resources.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/system_profile.h"

// Everything read from a file is outside input: each offset and size is checked
// against what is really there before it is used, and any doubt ends in "no resource".

namespace win {
namespace {

// Where the PE walk gets its bytes: a file on disk or an image in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills out with exactly out.size() bytes from offset; false when they are not all there.
  virtual bool Read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

  bool Has(std::uint64_t offset, std::uint64_t count) const { return offset <= Size() && count <= Size() - offset; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!Has(offset, out.size())) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  FileSource(std::ifstream stream, std::uint64_t size) : stream_(std::move(stream)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!Has(offset, out.size())) return false;
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return stream_.gcount() == static_cast<std::streamsize>(out.size());
  }

 private:
  std::ifstream stream_;
  std::uint64_t size_;
};

// A file the caller holds open, read at offsets without moving its position. The PE walk
// makes many small reads near the start: one read of the first 4 KB serves them.
class HandleSource final : public ByteSource {
 public:
  HandleSource(const File& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!Has(offset, out.size())) return false;
    if (offset + out.size() <= kHead) {
      if (!headRead_) {
        headSize_ = file_.ReadAt(0, head_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kHead, size_)));
        headRead_ = true;
      }
      if (offset + out.size() > headSize_) return false;
      std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
      return true;
    }
    return file_.ReadAt(static_cast<std::int64_t>(offset), out.data(), out.size()) == out.size();
  }

 private:
  static constexpr std::uint64_t kHead = 4096;
  const File& file_;
  std::uint64_t size_;
  std::array<std::uint8_t, kHead> head_{};
  std::size_t headSize_ = 0;
  bool headRead_ = false;
};

// Opens a Windows path for reading; nothing when it names no readable file.
std::optional<FileSource> OpenFileSource(std::string_view fileName) {
  const auto path = ResolvePath(fileName);
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec) return std::nullopt;
  std::ifstream stream(*path, std::ios::binary);
  if (!stream) return std::nullopt;
  return FileSource(std::move(stream), size);
}

// ---- The PE image: headers, sections, and the resource directory ----

constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint16_t kMaxSections = 96;  // the loader's own limit

struct Section {
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawPointer = 0;
};

class PeImage {
 public:
  explicit PeImage(ByteSource& source) : source_(source) {}

  bool LoadHeaders();
  std::vector<std::uint8_t> ReadResource(std::uint32_t type, std::optional<std::uint32_t> id);

 private:
  // Reads count bytes at a relative virtual address; false unless they all lie in
  // one section's data in the file.
  bool ReadRva(std::uint64_t rva, std::span<std::uint8_t> out);
  // The offset (from the resource directory) of an entry's target; nothing when it fails.
  std::optional<std::uint32_t> FindSubdirectory(std::uint32_t directory, std::uint32_t id);
  std::optional<std::uint32_t> FirstEntry(std::uint32_t directory, bool wantSubdirectory);
  // The entries (id, target) of a directory; empty when it does not fit.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Entries(std::uint32_t directory);
  // The data entry of the language Windows would load; nothing when there is none.
  std::optional<std::uint32_t> LanguageEntry(std::uint32_t directory);

  ByteSource& source_;
  std::vector<Section> sections_;
  std::uint32_t resourceRva_ = 0;
};

bool PeImage::LoadHeaders() {
  std::uint8_t dos[64];
  if (!source_.Read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const std::uint64_t peOffset = Le32(dos + 0x3c);

  std::uint8_t pe[24];  // signature and file header
  if (!source_.Read(peOffset, pe) || std::memcmp(pe, "PE\0\0", 4) != 0) return false;
  const std::uint16_t sectionCount = Le16(pe + 6);
  const std::uint16_t optionalSize = Le16(pe + 20);
  if (sectionCount == 0 || sectionCount > kMaxSections) return false;

  std::vector<std::uint8_t> optional(optionalSize);
  const std::uint64_t optionalOffset = peOffset + sizeof pe;
  if (optionalSize < 2 || !source_.Read(optionalOffset, optional)) return false;
  const std::uint16_t magic = Le16(optional.data());
  std::size_t countOffset = 0;
  if (magic == kPe32Magic)
    countOffset = 92;
  else if (magic == kPe32PlusMagic)
    countOffset = 108;
  else
    return false;
  const std::size_t directories = countOffset + 4;
  const std::size_t resourceEntry = directories + 8 * kResourceDirectoryIndex;
  if (optional.size() < resourceEntry + 8) return false;
  if (Le32(optional.data() + countOffset) <= kResourceDirectoryIndex) return false;
  resourceRva_ = Le32(optional.data() + resourceEntry);
  if (resourceRva_ == 0 || Le32(optional.data() + resourceEntry + 4) == 0) return false;

  std::vector<std::uint8_t> table(std::size_t{40} * sectionCount);
  if (!source_.Read(optionalOffset + optionalSize, table)) return false;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::uint8_t* s = table.data() + 40 * i;
    sections_.push_back({Le32(s + 12), Le32(s + 16), Le32(s + 20)});
  }
  return true;
}

bool PeImage::ReadRva(std::uint64_t rva, std::span<std::uint8_t> out) {
  for (const Section& s : sections_) {
    if (rva < s.virtualAddress) continue;
    const std::uint64_t inSection = rva - s.virtualAddress;
    if (inSection > s.rawSize || out.size() > s.rawSize - inSection) continue;
    return source_.Read(std::uint64_t{s.rawPointer} + inSection, out);
  }
  return false;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> PeImage::Entries(std::uint32_t directory) {
  std::uint8_t header[16];
  if (!ReadRva(std::uint64_t{resourceRva_} + directory, header)) return {};
  const std::size_t count = std::size_t{Le16(header + 12)} + Le16(header + 14);
  std::vector<std::uint8_t> bytes(8 * count);
  if (!ReadRva(std::uint64_t{resourceRva_} + directory + 16, bytes)) return {};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  for (std::size_t i = 0; i < count; ++i)
    entries.emplace_back(Le32(bytes.data() + 8 * i), Le32(bytes.data() + 8 * i + 4));
  return entries;
}

std::optional<std::uint32_t> PeImage::FindSubdirectory(std::uint32_t directory, std::uint32_t id) {
  for (const auto& [entryId, target] : Entries(directory)) {
    if (entryId == id) {
      if (!(target & kHighBit)) return std::nullopt;
      return target & ~kHighBit;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> PeImage::LanguageEntry(std::uint32_t directory) {
  const auto entries = Entries(directory);
  std::vector<std::uint16_t> languages;
  for (const auto& entry : entries) languages.push_back(static_cast<std::uint16_t>(entry.first));
  const auto chosen = ChooseResourceLanguage(languages, GetUserDefaultLangID());
  if (!chosen) return std::nullopt;
  const std::uint32_t target = entries[*chosen].second;
  if (target & kHighBit) return std::nullopt;
  return target;
}

std::optional<std::uint32_t> PeImage::FirstEntry(std::uint32_t directory, bool wantSubdirectory) {
  std::uint8_t bytes[24];  // the directory header and its first entry
  if (!ReadRva(std::uint64_t{resourceRva_} + directory, bytes)) return std::nullopt;
  if (Le16(bytes + 12) + Le16(bytes + 14) == 0) return std::nullopt;
  const std::uint32_t target = Le32(bytes + 20);
  if (((target & kHighBit) != 0) != wantSubdirectory) return std::nullopt;
  return target & ~kHighBit;
}

std::vector<std::uint8_t> PeImage::ReadResource(std::uint32_t type, std::optional<std::uint32_t> id) {
  const auto names = FindSubdirectory(0, type);
  if (!names) return {};
  const auto languages = id ? FindSubdirectory(*names, *id) : FirstEntry(*names, true);
  if (!languages) return {};
  const auto dataEntry = LanguageEntry(*languages);
  if (!dataEntry) return {};
  std::uint8_t entry[16];
  if (!ReadRva(std::uint64_t{resourceRva_} + *dataEntry, entry)) return {};
  const std::uint32_t dataRva = Le32(entry);
  const std::uint32_t size = Le32(entry + 4);
  // The size is checked against the file before anything is allocated for it.
  if (size == 0 || size > source_.Size()) return {};
  std::vector<std::uint8_t> data(size);
  if (!ReadRva(dataRva, data)) return {};
  return data;
}

std::vector<std::uint8_t> ReadResource(ByteSource& source, std::uint32_t type, std::optional<std::uint32_t> id) {
  PeImage pe(source);
  if (!pe.LoadHeaders()) return {};
  return pe.ReadResource(type, id);
}

}  // namespace

std::vector<std::uint8_t> ReadPeResource(std::string_view fileName, std::uint32_t type,
                                         std::optional<std::uint32_t> id) {
  auto source = OpenFileSource(fileName);
  if (!source) return {};
  return ReadResource(*source, type, id);
}

std::vector<std::uint8_t> ReadPeResource(const File& file, std::uint64_t size, std::uint32_t type,
                                         std::optional<std::uint32_t> id) {
  HandleSource source(file, size);
  return ReadResource(source, type, id);
}

std::vector<std::uint8_t> ReadPeResource(std::span<const std::uint8_t> image, std::uint32_t type,
                                         std::optional<std::uint32_t> id) {
  MemorySource source(image);
  return ReadResource(source, type, id);
}

std::optional<std::size_t> ChooseResourceLanguage(std::span<const std::uint16_t> languages,
                                                  std::uint16_t userLanguage) {
  if (languages.empty()) return std::nullopt;
  constexpr std::uint16_t kNeutral = 0x0000, kEnglish = 0x0409, kEnglishNeutral = 0x0009;
  const std::uint16_t userNeutral = userLanguage & 0x03FF;  // the primary language alone
  for (std::uint16_t wanted : {kNeutral, userLanguage, userNeutral, kEnglish, kEnglishNeutral}) {
    const auto found = std::find(languages.begin(), languages.end(), wanted);
    if (found != languages.end()) return static_cast<std::size_t>(found - languages.begin());
  }
  return 0;
}

}  // namespace win
