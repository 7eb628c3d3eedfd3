/*
 * Turns a ShellLink into the bytes of a Windows shell link and back, and saves or loads such
 * files. A save fills in a missing relative path, asks the disk about the target, and builds all
 * the bytes in memory before it opens the file. A load reads the whole file, then walks it with a
 * reader that checks its bounds. Both directions must keep the same order: header, link
 * information, then the texts, with the header's flags telling which are there. Format errors
 * travel as ShellLinkError: a save turns them into a last error and false, a load throws them on
 * with the file's name.
 */
#include "platform/win/shell_link.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "platform/win/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"

namespace win {
namespace {

// Both the value of the first field and the place where the optional parts begin, so the header
// fields Encode writes must add up to exactly 76 bytes.
constexpr std::uint32_t kHeaderSize = 0x4C;
// {00021401-0000-0000-C000-000000000046} as it lies on disk.
constexpr std::array<std::uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Header bits that tell which optional parts follow. Encode does not set HasLinkTargetIDList, but
// links from elsewhere may, so the decoder steps over that list.
enum : std::uint32_t {
  HasLinkTargetIDList = 0x01,
  HasLinkInfo = 0x02,
  HasName = 0x04,
  HasRelativePath = 0x08,
  HasWorkingDir = 0x10,
  HasArguments = 0x20,
  HasIconLocation = 0x40,
  IsUnicode = 0x80,
};
enum : std::uint32_t { VolumeIDAndLocalBasePath = 0x01, CommonNetworkRelativeLinkAndPathSuffix = 0x02 };
// Seven 32-bit fields make 0x1C bytes. The longer header below adds two more, the offsets of the
// wide base path and the wide suffix, which makes 0x24.
constexpr std::uint32_t kLinkInfoHeaderSize = 0x1C;
constexpr std::uint32_t kLinkInfoHeaderSizeUnicode = 0x24;
constexpr std::uint32_t kNetworkLinkHeaderSize = 0x14;
constexpr std::uint32_t kDriveFixed = 3;
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;

// What the header says about the target, when it exists.
struct TargetFacts {
  std::uint32_t attributes = 0;
  std::uint64_t creationTime = 0;  // FILETIME: 100 ns since 1601-01-01 UTC
  std::uint64_t accessTime = 0;
  std::uint64_t writeTime = 0;
  std::uint32_t size = 0;
};

// Appends numbers with the low byte first, whatever the host's byte order: U16(0x1234) adds 34 12.
class Writer {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v) {
    for (int i = 0; i < 2; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void CString(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    U8(0);
  }
  std::size_t Size() const { return bytes_.size(); }
  // Moves the bytes out, so it is the last call made on a writer.
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads little-endian data front to back. pos_ never passes the end of the data: Seek and Need
// throw before they would let it, and the subtraction in Need relies on that.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  std::size_t Pos() const { return pos_; }
  void Seek(std::size_t pos) {
    if (pos > b_.size()) Fail(pos, "the data ends early");
    pos_ = pos;
  }
  // Takes at most 8 bytes, as more would shift past the 64 bits of the result. The bytes 4C 00 00
  // 00 give 76.
  std::uint64_t UInt(int bytes) {
    Need(static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{b_[pos_ + static_cast<std::size_t>(i)]} << (8 * i);
    pos_ += static_cast<std::size_t>(bytes);
    return v;
  }
  std::uint16_t U16() { return static_cast<std::uint16_t>(UInt(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(UInt(4)); }
  std::span<const std::uint8_t> Bytes(std::size_t n) {
    Need(n);
    auto s = b_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // A zero-terminated text at pos that must end before limit.
  std::string CStringAt(std::size_t pos, std::size_t limit) const {
    // The limit comes from sizes in the file, so it is cut to the data at hand. A pos at or past
    // the limit skips the loop and ends in the throw. The reading position does not move.
    limit = std::min(limit, b_.size());
    for (std::size_t i = pos; i < limit; ++i)
      if (b_[i] == 0)
        return std::string(b_.begin() + static_cast<std::ptrdiff_t>(pos), b_.begin() + static_cast<std::ptrdiff_t>(i));
    Fail(pos, "a text runs past its block");
  }
  std::u16string WideStringAt(std::size_t pos, std::size_t limit) const {
    limit = std::min(limit, b_.size());
    std::u16string s;
    // Both bytes of a unit must lie before the limit; an odd last byte is left out, and without a
    // zero unit before it the text counts as unfinished.
    for (std::size_t i = pos; i + 1 < limit; i += 2) {
      const auto c = static_cast<char16_t>(b_[i] | (b_[i + 1] << 8));
      if (c == 0) return s;
      s.push_back(c);
    }
    Fail(pos, "a text runs past its block");
  }
  // The file's name is unknown here and stays empty until LoadShellLink fills it in. As this never
  // returns, the text functions may end with it instead of a return.
  [[noreturn]] static void Fail(std::size_t offset, const std::string& what) { throw ShellLinkError("", offset, what); }

 private:
  void Need(std::size_t n) const {
    // Compares with what is left instead of adding n to pos_, since that sum could wrap round for
    // a huge n.
    if (n > b_.size() - pos_) Fail(pos_, "the data ends early");
  }
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

// The backslash is required: "C:" and "C:x.exe" depend on a current folder and do not count, nor
// does "C:/x.exe".
bool IsDrivePath(std::string_view p) {
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '\\';
}

// A network path is kept as its share ("\\server\share") and the path within it.
struct NetworkPath {
  std::string netName;
  std::string suffix;
};

// Adds a backslash only between two parts that need one: "\\srv\pub" and "a.exe" give
// "\\srv\pub\a.exe", while an empty suffix leaves the share as it is.
std::string JoinNetworkPath(std::string_view netName, std::string_view suffix) {
  std::string path(netName);
  if (!suffix.empty() && !path.empty() && path.back() != '\\') path += '\\';
  return path.append(suffix);
}

// Only a path that the join gives back as it was is split: any other is kept whole.
std::optional<NetworkPath> SplitNetworkPath(std::string_view path) {
  if (!path.starts_with("\\\\")) return std::nullopt;
  // The search starts behind the two leading backslashes, so a find at 2 means an empty server
  // name. For "\\srv\pub\a.exe" serverEnd is 5 and shareEnd is 9, which gives "\\srv\pub" and
  // "a.exe".
  const std::size_t serverEnd = path.find('\\', 2);
  if (serverEnd == std::string_view::npos || serverEnd == 2) return std::nullopt;
  const std::size_t shareEnd = path.find('\\', serverEnd + 1);
  // Refuses an empty share name, whether another backslash or the end of the path follows the
  // server. A share with nothing after it is fine: shareEnd is then npos and the suffix is empty.
  if (shareEnd == serverEnd + 1 || serverEnd + 1 == path.size()) return std::nullopt;
  NetworkPath split{std::string(path.substr(0, shareEnd)),
                    shareEnd == std::string_view::npos ? std::string() : std::string(path.substr(shareEnd + 1))};
  // Catches "\\srv\pub\", for one: its suffix is empty, so the join would lose the last backslash.
  if (JoinNetworkPath(split.netName, split.suffix) != path) return std::nullopt;
  return split;
}

// Reduces the command to three values, and any other becomes SW_SHOWNORMAL. Encoding and decoding
// both pass through here, so a strange value in a file does not reach the caller.
int StoredShowCommand(int show) {
  return show == SW_SHOWMAXIMIZED || show == SW_SHOWMINNOACTIVE ? show : SW_SHOWNORMAL;
}

void WriteLocalLinkInfo(Writer& w, std::string_view localBasePath) {
  constexpr std::uint32_t volumeIdSize = 0x10 + 1;  // header and an empty label
  const std::uint32_t basePathOffset = kLinkInfoHeaderSize + volumeIdSize;
  // Offsets count from the start of the block, and texts include their zero. For "C:\a.exe", 8
  // characters, the base path lies at 28 + 17 = 45, the suffix at 45 + 8 + 1 = 54, and the block
  // is 55 bytes long. The writes below must match this sum.
  const auto suffixOffset = static_cast<std::uint32_t>(basePathOffset + localBasePath.size() + 1);
  w.U32(suffixOffset + 1);
  w.U32(kLinkInfoHeaderSize);
  w.U32(VolumeIDAndLocalBasePath);
  w.U32(kLinkInfoHeaderSize);  // the volume follows the header
  w.U32(basePathOffset);
  w.U32(0);  // no network share
  w.U32(suffixOffset);
  w.U32(volumeIdSize);
  w.U32(kDriveFixed);
  w.U32(0);     // serial number unknown
  w.U32(0x10);  // label offset
  w.CString("");
  w.CString(localBasePath);
  // The suffix is empty but must be there: a reader joins it to the base path and needs its
  // closing zero.
  w.CString("");
}

void WriteNetworkLinkInfo(Writer& w, const NetworkPath& path) {
  // For "\\srv\pub" and "a.exe" the share's part takes 20 + 9 + 1 = 30 bytes, the suffix lies at
  // 28 + 30 = 58, and the whole block is 58 + 5 + 1 = 64 bytes.
  const auto networkLinkSize = static_cast<std::uint32_t>(kNetworkLinkHeaderSize + path.netName.size() + 1);
  const std::uint32_t suffixOffset = kLinkInfoHeaderSize + networkLinkSize;
  w.U32(static_cast<std::uint32_t>(suffixOffset + path.suffix.size() + 1));
  w.U32(kLinkInfoHeaderSize);
  w.U32(CommonNetworkRelativeLinkAndPathSuffix);
  w.U32(0);  // no volume
  w.U32(0);  // no local base path
  w.U32(kLinkInfoHeaderSize);  // the share follows the header
  w.U32(suffixOffset);
  w.U32(networkLinkSize);
  w.U32(0);  // neither a device nor a provider type is known
  // The name's offset equals the header's size, which tells ReadNetName that there is no wide form
  // of the name.
  w.U32(kNetworkLinkHeaderSize);
  w.U32(0);
  w.U32(0);
  w.CString(path.netName);
  w.CString(path.suffix);
}

// A drive path is kept with its volume, a network path with its share; any other path
// that the relative path does not already say is kept as a local base path, so that
// reading the link gives it back.
void WriteLinkInfo(Writer& w, const std::string& path) {
  if (IsDrivePath(path)) return WriteLocalLinkInfo(w, path);
  if (const auto network = SplitNetworkPath(path)) return WriteNetworkLinkInfo(w, *network);
  WriteLocalLinkInfo(w, path);
}

// A path equal to the relative path, such as "notepad.exe", needs no block, because
// DecodeShellLink copies the relative path back into an empty path.
bool NeedsLinkInfo(const ShellLink& link) {
  return IsDrivePath(link.path) || SplitNetworkPath(link.path) ||
         (!link.path.empty() && link.path != link.relativePath);
}

void WriteStringData(Writer& w, std::string_view text) {
  const std::u16string wide = AnsiToUtf16(text);
  // The count field has 16 bits and counts UTF-16 units, so 65535 is the longest text. A longer
  // one must fail here, as the cast below would cut its count and shift all that follows.
  if (wide.size() > 0xFFFF) throw ShellLinkError("", w.Size(), "a text is longer than a shell link holds");
  w.U16(static_cast<std::uint16_t>(wide.size()));
  for (char16_t c : wide) w.U16(static_cast<std::uint16_t>(c));
}

std::vector<std::uint8_t> Encode(const ShellLink& link, const TargetFacts& facts) {
  const bool linkInfo = NeedsLinkInfo(link);
  // The texts are written as UTF-16 whatever they hold, so this flag is set even for a link
  // without texts.
  std::uint32_t flags = IsUnicode;
  if (linkInfo) flags |= HasLinkInfo;
  if (!link.description.empty()) flags |= HasName;
  if (!link.relativePath.empty()) flags |= HasRelativePath;
  if (!link.workingDirectory.empty()) flags |= HasWorkingDir;
  if (!link.arguments.empty()) flags |= HasArguments;
  if (!link.iconLocation.empty()) flags |= HasIconLocation;

  Writer w;
  w.U32(kHeaderSize);
  w.Bytes(kLinkClsid);
  w.U32(flags);
  w.U32(facts.attributes);
  w.U64(facts.creationTime);
  w.U64(facts.accessTime);
  w.U64(facts.writeTime);
  w.U32(facts.size);
  // The cast keeps the bits, so a negative index survives: -1 is stored as 0xFFFFFFFF and
  // DecodeShellLink casts it back to -1.
  w.U32(static_cast<std::uint32_t>(link.iconIndex));
  w.U32(static_cast<std::uint32_t>(StoredShowCommand(link.showCommand)));
  w.U16(link.hotKey);
  // Ten zero bytes from here fill the header up to kHeaderSize, where the decoder looks for the
  // next part.
  w.U16(0);
  w.U32(0);
  w.U32(0);
  if (linkInfo) WriteLinkInfo(w, link.path);
  // The string data come in this order, each only when its flag is set.
  if (flags & HasName) WriteStringData(w, link.description);
  if (flags & HasRelativePath) WriteStringData(w, link.relativePath);
  if (flags & HasWorkingDir) WriteStringData(w, link.workingDirectory);
  if (flags & HasArguments) WriteStringData(w, link.arguments);
  if (flags & HasIconLocation) WriteStringData(w, link.iconLocation);
  w.U32(0);  // no extra data blocks
  return w.Take();
}

// The share's name, in the block's wide form when it has one.
std::string ReadNetName(Reader& r, std::size_t at, std::size_t end) {
  // The first test keeps end - at from wrapping when the offset points behind the block.
  if (at > end || end - at < kNetworkLinkHeaderSize) Reader::Fail(at, "the network share runs past its block");
  r.Seek(at + 8);
  const std::uint32_t nameOffset = r.U32();
  // A name that starts behind the short header means a longer one, whose field at 0x14 holds the
  // offset of the wide name. Both offsets count from the start of the share's part, not of the
  // whole block.
  if (nameOffset > kNetworkLinkHeaderSize) {
    r.Seek(at + kNetworkLinkHeaderSize);
    return Utf16ToAnsi(r.WideStringAt(at + r.U32(), end));
  }
  return r.CStringAt(at + nameOffset, end);
}

std::string ReadLinkInfoPath(Reader& r) {
  const std::size_t start = r.Pos();
  const std::uint32_t size = r.U32();
  if (size < kLinkInfoHeaderSize) Reader::Fail(start, "the link information is too small");
  const std::size_t end = start + size;
  // Going to the end and back proves that the whole block lies within the data before any of its
  // offsets is used.
  r.Seek(end);
  r.Seek(start + 4);
  const std::uint32_t headerSize = r.U32();
  const std::uint32_t infoFlags = r.U32();
  r.U32();  // volume
  const std::uint32_t baseOffset = r.U32();
  const std::uint32_t networkOffset = r.U32();
  const std::uint32_t suffixOffset = r.U32();
  // The two wide offsets exist only in the longer header. They are read in file order, and once
  // present they are used in place of the narrow ones.
  const bool wide = headerSize >= kLinkInfoHeaderSizeUnicode;
  const std::uint32_t baseOffsetW = wide ? r.U32() : 0;
  const std::uint32_t suffixOffsetW = wide ? r.U32() : 0;
  const auto suffix = [&] {
    return wide ? Utf16ToAnsi(r.WideStringAt(start + suffixOffsetW, end)) : r.CStringAt(start + suffixOffset, end);
  };
  std::string path;
  if (infoFlags & VolumeIDAndLocalBasePath) {
    path = (wide ? Utf16ToAnsi(r.WideStringAt(start + baseOffsetW, end)) : r.CStringAt(start + baseOffset, end)) +
           suffix();
  } else if (infoFlags & CommonNetworkRelativeLinkAndPathSuffix) {
    path = JoinNetworkPath(ReadNetName(r, start + networkOffset, end), suffix());
  }
  // Continues at the end the block declares, wherever the last read stopped: the texts looked up
  // by offset do not move the position, and the block may hold parts not read here.
  r.Seek(end);
  return path;
}

// A counted text ends early at a zero it holds: what follows is never part of it, and
// keeping it would cut the text there at the next save.
std::string ReadStringData(Reader& r, bool unicode) {
  // Counts bytes, or UTF-16 units when the link is Unicode. All the counted bytes are consumed
  // even if a zero ends the text early, or the next text would be read from the wrong place.
  const std::uint16_t count = r.U16();
  if (!unicode) {
    auto b = r.Bytes(count);
    return std::string(b.begin(), std::find(b.begin(), b.end(), std::uint8_t{0}));
  }
  auto b = r.Bytes(std::size_t{count} * 2);
  std::u16string wide;
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    if (c == 0) break;
    wide.push_back(c);
  }
  return Utf16ToAnsi(wide);
}

std::uint64_t FileTime(const timespec& t) {
  constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;
  // Whole seconds become 10,000,000 steps of 100 ns each, so one second after the Unix epoch gives
  // 116444736010000000. Times before 1601 would be negative and become 0.
  const std::int64_t v = kUnixEpochInFileTime + static_cast<std::int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

TargetFacts FactsOf(std::string_view target) {
  TargetFacts facts;
  // Only a drive path is looked up on disk. For other paths, and for a target that is missing, the
  // facts stay zero and the link can still be saved.
  if (!IsDrivePath(target)) return facts;
  const auto onDisk = ResolvePath(target);
  struct stat st {};
  if (!onDisk || ::stat(onDisk->c_str(), &st) != 0) return facts;
  facts.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) facts.attributes |= FILE_ATTRIBUTE_READONLY;
  // stat gives no creation time, and st_ctim is the last change of the inode, so the time of the
  // last write stands in.
  facts.creationTime = FileTime(st.st_mtim);
  facts.accessTime = FileTime(st.st_atim);
  facts.writeTime = FileTime(st.st_mtim);
  // The format keeps the low 32 bits of the size.
  if (!S_ISDIR(st.st_mode)) facts.size = static_cast<std::uint32_t>(st.st_size);
  return facts;
}

// Empty parts are dropped: "C:\a\b" and "C:\a\\b\" both give "C:", "a" and "b". With no further
// backslash, end is the path's size and the next start passes it, which ends the loop.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// ".\x.exe" beside the link, "..\..\Program Files\x.exe" elsewhere on its drive.
std::string RelativeTarget(std::string_view linkFile, std::string_view target) {
  const std::string from = NormalizeWindowsPath(linkFile);
  const std::string to = NormalizeWindowsPath(target);
  // No relative path leads to another drive, so the result is empty and the link then has no
  // relative path at all.
  if (from.empty() || to.empty() || lstrcmpi(from.substr(0, 2), to.substr(0, 2)) != 0) return "";
  std::vector<std::string> fromParts = Components(from);
  const std::vector<std::string> toParts = Components(to);
  fromParts.pop_back();    // the link's own name
  std::size_t common = 1;  // the drive
  while (common < fromParts.size() && common < toParts.size() && lstrcmpi(fromParts[common], toParts[common]) == 0)
    ++common;
  std::string rel;
  for (std::size_t i = common; i < fromParts.size(); ++i) rel += "..\\";
  if (rel.empty()) rel = ".\\";
  for (std::size_t i = common; i < toParts.size(); ++i) rel += toParts[i] + (i + 1 < toParts.size() ? "\\" : "");
  return rel;
}

}  // namespace

ShellLinkError::ShellLinkError(std::string file, std::size_t offset, const std::string& what)
    : std::runtime_error(what), file_(std::move(file)), offset_(offset) {}

// Does not look at the disk: the target's attributes, dates and size are zero, so the bytes depend
// on the link alone. A text that is too long throws here, where SaveShellLink returns false.
std::vector<std::uint8_t> EncodeShellLink(const ShellLink& link) { return Encode(link, {}); }

ShellLink DecodeShellLink(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  if (r.U32() != kHeaderSize) Reader::Fail(0, "not a shell link: the header size is wrong");
  if (!std::ranges::equal(r.Bytes(16), kLinkClsid)) Reader::Fail(4, "not a shell link: the class identifier is wrong");
  const std::uint32_t flags = r.U32();
  r.Bytes(32);  // attributes, three dates, size
  ShellLink link;
  link.iconIndex = static_cast<std::int32_t>(r.U32());
  link.showCommand = StoredShowCommand(static_cast<int>(r.U32()));
  link.hotKey = r.U16();
  // Steps over the reserved end of the header. The parts below have no offsets of their own, so
  // they must be read in exactly this order, and a part whose flag is set must be consumed even if
  // its content is not kept.
  r.Seek(kHeaderSize);
  if (flags & HasLinkTargetIDList) {
    const std::uint16_t size = r.U16();
    r.Bytes(size);
  }
  if (flags & HasLinkInfo) link.path = ReadLinkInfoPath(r);
  const bool unicode = (flags & IsUnicode) != 0;
  if (flags & HasName) link.description = ReadStringData(r, unicode);
  if (flags & HasRelativePath) link.relativePath = ReadStringData(r, unicode);
  if (flags & HasWorkingDir) link.workingDirectory = ReadStringData(r, unicode);
  if (flags & HasArguments) link.arguments = ReadStringData(r, unicode);
  if (flags & HasIconLocation) link.iconLocation = ReadStringData(r, unicode);
  // Must come after both have been read. The relative path is taken as it stands, not resolved
  // against the link's folder.
  if (link.path.empty()) link.path = link.relativePath;
  return link;
}

bool SaveShellLink(const ShellLink& link, std::string_view linkFile) {
  ShellLink stored = link;
  // A program found on the search path ("notepad.exe") has only its relative path.
  if (stored.relativePath.empty())
    stored.relativePath = IsDrivePath(link.path)          ? RelativeTarget(linkFile, link.path)
                          : SplitNetworkPath(link.path) ? std::string()
                                                        : link.path;
  std::vector<std::uint8_t> bytes;
  try {
    // Encoding comes before the file is opened, so a text that does not fit fails without touching
    // the disk.
    bytes = Encode(stored, FactsOf(link.path));
  } catch (const ShellLinkError&) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  File f = File::Open(linkFile, OpenMode::Create);
  if (!f.IsOpen()) return false;
  if (f.Write(bytes.data(), bytes.size()) != bytes.size()) {
    // Kept across Discard, which may set an error of its own, so that the caller sees why the
    // write failed.
    const std::uint32_t error = GetLastError();
    f.Discard();
    SetLastError(error);
    return false;
  }
  // A failure on closing also counts as a failed save.
  return f.Close();
}

ShellLink LoadShellLink(std::string_view linkFile) {
  File f = File::Open(linkFile, OpenMode::Read);
  if (!f.IsOpen()) throw ShellLinkError(std::string(linkFile), 0, "the shell link cannot be opened");
  const std::int64_t size = f.Size();
  // A link is small; anything far larger is no link of ours.
  if (size < 0 || size > (1 << 20))
    throw ShellLinkError(std::string(linkFile), 0, "the shell link has no sensible size");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (f.Read(bytes.data(), bytes.size()) != bytes.size())
    throw ShellLinkError(std::string(linkFile), 0, "the shell link cannot be read");
  try {
    return DecodeShellLink(bytes);
  } catch (const ShellLinkError& e) {
    // The decoder knows only the bytes, so the error is made anew with the file's name; its offset
    // and text stay the same.
    throw ShellLinkError(std::string(linkFile), e.Offset(), e.what());
  }
}

}  // namespace win
