/*
 * Keeps a list of file names with their SHA-256 digests and uses it to accept or refuse downloaded
 * files. One side fills a TNetDigestList through AddFile or Add and writes it with SaveToFile. The
 * other side is CheckDownload, which finds the list, loads it, looks up the remote name and
 * compares digests. Names match without regard to letter case, while digests are held in lower
 * case and compared exactly.
 */
#include "engine/engine_NetDigests.h"

#include <algorithm>
#include <cctype>

#include "engine/cmp_TInstallContainer.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/digest.h"
#include "platform/win/files.h"

namespace engine {

namespace {

// SHA-256 gives 32 bytes, written as two hexadecimal digits each.
constexpr std::size_t kDigestLength = 64;

bool IsDigest(std::string_view s) {
  return s.size() == kDigestLength &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Nothing comes back when the file cannot be opened or yields fewer bytes than its size, so a
// partly read list is never parsed. An empty file gives an empty text.
std::optional<std::string> ReadWholeFile(const std::string& Path) {
  win::File file = win::File::Open(Path, win::OpenMode::Read);
  if (!file.IsOpen()) return std::nullopt;
  std::string text(static_cast<std::size_t>(std::max<std::int64_t>(file.Size(), 0)), '\0');
  if (file.Read(text.data(), text.size()) != text.size()) return std::nullopt;
  return text;
}

}  // namespace

void TNetDigestList::Add(const std::string& FileName, const std::string& Digest) {
  const std::string digest = Lower(Digest);
  // A name already present keeps its place and first spelling; only its digest is replaced.
  for (auto& [name, known] : entries_)
    if (vcl::SameText(name, FileName)) {
      known = digest;
      return;
    }
  entries_.emplace_back(FileName, digest);
}

void TNetDigestList::AddFile(const std::string& Path) {
  const std::optional<std::string> digest = win::Sha256OfFile(Path);
  if (!digest) throw IENetDigest("Cannot read %s to record its digest", Path);
  // The folder is dropped, so files of the same name from different folders share one entry and
  // the last one added counts.
  Add(vcl::ExtractFileName(Path), *digest);
}

std::optional<std::string> TNetDigestList::Find(const std::string& FileName) const {
  for (const auto& [name, digest] : entries_)
    if (vcl::SameText(name, FileName)) return digest;
  return std::nullopt;
}

void TNetDigestList::SaveToFile(const std::string& Path) const {
  std::string text;
  for (const auto& [name, digest] : entries_) text += digest + "  " + name + "\n";
  win::File file = win::File::Open(Path, win::OpenMode::Create);
  if (!file.IsOpen() || file.Write(text.data(), text.size()) != text.size())
    throw IENetDigest("Cannot write the list of download digests %s", Path);
}

void TNetDigestList::LoadFromFile(const std::string& Path) {
  const std::optional<std::string> text = ReadWholeFile(Path);
  if (!text) throw IENetDigest("Cannot read the list of download digests %s", Path);
  // Lines gather here first, so a damaged line raises with entries_ still unchanged.
  std::vector<std::pair<std::string, std::string>> entries;
  int number = 0;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    // The last line may lack its line feed: in a text of 70 characters end becomes 70 and start
    // 71, which ends the loop.
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines are skipped but already counted, so the number in the message is the line's
    // place in the file.
    if (line.empty()) continue;
    // Two blanks, or a blank and the star that marks a binary read, then the name.
    const bool wellFormed = line.size() > kDigestLength + 2 && IsDigest(line.substr(0, kDigestLength)) &&
                            line[kDigestLength] == ' ' &&
                            (line[kDigestLength + 1] == ' ' || line[kDigestLength + 1] == '*');
    if (!wellFormed) throw IENetDigest("The list of download digests %s is damaged in line %d", Path, number);
    // The name starts at index 66, after 64 digits and two separators; the shortest valid line
    // thus has 67 characters.
    entries.emplace_back(std::string(line.substr(kDigestLength + 2)),
                         Lower(std::string(line.substr(0, kDigestLength))));
  }
  entries_ = std::move(entries);
}

std::string FindNetDigestList() {
  // The program's own folder comes first, so its list wins over one in the install source.
  std::vector<std::string> folders = {vcl::ExtractFilePath(vcl::Application().ParamStr(0))};
  if (IInstallComponent* install = InstallContainerUnitOrNull() ? TheInstall() : nullptr)
    folders.push_back(install->InstallSource());
  for (const std::string& folder : folders) {
    if (vcl::Trim(folder).empty()) continue;
    const std::string path = foundation::AddBackslash(folder) + NetDigestListName;
    if (vcl::FileExists(path)) return path;
  }
  return std::string();
}

namespace {

void CheckAgainstList(const std::string& RemoteName, const std::string& LocalFile) {
  const std::string listPath = FindNetDigestList();
  if (listPath.empty())
    throw IENetDigest("The download %s cannot be checked: the distribution has no list of download digests (%s)",
                      RemoteName, NetDigestListName);
  TNetDigestList list;
  list.LoadFromFile(listPath);
  // AddFile records bare file names, so RemoteName has to come without a folder to match such an
  // entry.
  const std::optional<std::string> expected = list.Find(RemoteName);
  if (!expected)
    throw IENetDigest("The download %s cannot be checked: the list of download digests %s holds none for it",
                      RemoteName, listPath);
  const std::optional<std::string> actual = win::Sha256OfFile(LocalFile);
  if (!actual)
    throw IENetDigest("The download %s cannot be checked: its local copy %s cannot be read", RemoteName, LocalFile);
  // An exact comparison: the listed digest is in lower case, so the computed one must be too.
  if (*actual != *expected)
    throw IENetDigest("The download %s is not the file of this distribution (its SHA-256 digest differs)", RemoteName);
}

}  // namespace

void CheckDownload(const std::string& RemoteName, const std::string& LocalFile) {
  try {
    CheckAgainstList(RemoteName, LocalFile);
  } catch (...) {
    // Every failure ends here, even a missing list, and the local copy is deleted before the same
    // exception goes on to the caller.
    win::DeleteFile(LocalFile);
    throw;
  }
}

}  // namespace engine
