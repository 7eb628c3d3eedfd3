#include "platform/win/version_resource.h"

#include <algorithm>

#include "platform/win/codepage.h"

// Everything read from a file is outside input: each offset and size is checked
// against what is really there before it is used, and any doubt ends in "no version".

namespace win {
namespace {

// ---- The VS_VERSIONINFO tree: nodes of length, value length, type, key, value, children ----

constexpr std::size_t kNodeHeader = 6;

std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

struct Node {
  std::size_t end = 0;
  std::u16string key;
  bool isText = false;
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
  std::size_t childrenBegin = 0;
};

// The node at offset, which must end by limit; nothing when it does not fit.
std::optional<Node> ReadNode(std::span<const std::uint8_t> block, std::size_t offset, std::size_t limit) {
  if (offset > limit || limit - offset < kNodeHeader) return std::nullopt;
  const std::uint8_t* p = block.data() + offset;
  const std::size_t length = Le16(p);
  if (length < kNodeHeader || length > limit - offset) return std::nullopt;
  Node node;
  node.end = offset + length;
  const std::size_t valueLength = Le16(p + 2);
  node.isText = Le16(p + 4) == 1;

  std::size_t at = offset + kNodeHeader;
  for (;; at += 2) {
    if (node.end - at < 2) return std::nullopt;  // the key never ends inside the node
    const auto c = static_cast<char16_t>(Le16(block.data() + at));
    if (c == 0) break;
    node.key.push_back(c);
  }
  node.valueBegin = std::min(Align4(at + 2), node.end);
  // Text lengths are counted in characters, and some compilers count them wrongly;
  // a text runs to its terminating zero, within the node.
  const std::size_t valueBytes = node.isText ? (valueLength == 0 ? 0 : node.end - node.valueBegin) : valueLength;
  node.valueEnd = node.valueBegin + std::min(valueBytes, node.end - node.valueBegin);
  node.childrenBegin = std::min(Align4(node.valueEnd), node.end);
  return node;
}

std::optional<Node> FindChild(std::span<const std::uint8_t> block, const Node& parent, std::string_view name) {
  std::size_t at = parent.childrenBegin;
  while (at < parent.end) {
    auto child = ReadNode(block, at, parent.end);
    if (!child) return std::nullopt;
    if (lstrcmpi(Utf16ToAnsi(child->key), name) == 0) return child;
    at = Align4(child->end);
  }
  return std::nullopt;
}

std::string TextValue(std::span<const std::uint8_t> block, const Node& node) {
  std::u16string text;
  for (std::size_t at = node.valueBegin; node.valueEnd - at >= 2; at += 2) {
    const auto c = static_cast<char16_t>(Le16(block.data() + at));
    if (c == 0) break;
    text.push_back(c);
  }
  return Utf16ToAnsi(text);
}

// A block whose root node does not fit is no version resource at all.
std::vector<std::uint8_t> CheckedVersionBlock(std::vector<std::uint8_t> block) {
  if (!ReadNode(block, 0, block.size())) return {};
  return block;
}

std::vector<std::uint8_t> ReadFileVersionBlock(std::string_view fileName) {
  return CheckedVersionBlock(ReadPeResource(fileName, RT_VERSION, std::nullopt));
}

}  // namespace

std::optional<VS_FIXEDFILEINFO> VS_FIXEDFILEINFO::Load(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  VS_FIXEDFILEINFO f;
  std::uint32_t* fields[] = {&f.dwSignature,        &f.dwStrucVersion,     &f.dwFileVersionMS, &f.dwFileVersionLS,
                             &f.dwProductVersionMS, &f.dwProductVersionLS, &f.dwFileFlagsMask, &f.dwFileFlags,
                             &f.dwFileOS,           &f.dwFileType,         &f.dwFileSubtype,   &f.dwFileDateMS,
                             &f.dwFileDateLS};
  for (std::uint32_t* field : fields) {
    *field = Le32(p);
    p += 4;
  }
  return f;
}

std::vector<std::uint8_t> FindVersionBlock(std::span<const std::uint8_t> image) {
  return CheckedVersionBlock(ReadPeResource(image, RT_VERSION, std::nullopt));
}

std::uint32_t GetFileVersionInfoSize(std::string_view fileName) {
  return static_cast<std::uint32_t>(ReadFileVersionBlock(fileName).size());
}

std::vector<std::uint8_t> GetFileVersionBlock(const File& file, std::uint64_t size) {
  return CheckedVersionBlock(ReadPeResource(file, size, RT_VERSION, std::nullopt));
}

bool GetFileVersionInfo(std::string_view fileName, std::span<std::uint8_t> data) {
  const auto block = ReadFileVersionBlock(fileName);
  if (block.empty()) return false;
  const std::size_t count = std::min(block.size(), data.size());
  std::copy_n(block.begin(), count, data.begin());
  return true;
}

std::optional<VerQueryResult> VerQueryValue(std::span<const std::uint8_t> block, std::string_view subBlock) {
  auto node = ReadNode(block, 0, block.size());
  while (node && !subBlock.empty()) {
    const auto slash = subBlock.find('\\');
    const std::string_view name = subBlock.substr(0, slash);
    subBlock = slash == std::string_view::npos ? std::string_view{} : subBlock.substr(slash + 1);
    if (!name.empty()) node = FindChild(block, *node, name);
  }
  if (!node) return std::nullopt;
  VerQueryResult result;
  result.isText = node->isText;
  if (node->isText)
    result.text = TextValue(block, *node);
  else
    result.data = block.subspan(node->valueBegin, node->valueEnd - node->valueBegin);
  return result;
}

std::vector<VerTranslation> VerQueryTranslations(std::span<const std::uint8_t> block) {
  std::vector<VerTranslation> list;
  const auto value = VerQueryValue(block, "\\VarFileInfo\\Translation");
  if (!value || value->isText) return list;
  for (std::size_t at = 0; value->data.size() - at >= 4; at += 4)
    list.push_back({Le16(value->data.data() + at), Le16(value->data.data() + at + 2)});
  return list;
}

}  // namespace win
