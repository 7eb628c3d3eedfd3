// The digest list of a net distribution: the SHA-256 of every file the run downloads,
// kept with the local distribution, and the check of a download against it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cmp_TTranslator.h"

namespace engine {

// The list's file: beside the setup program (it travels in "setup.1") or in the
// distribution folder beside "files.1". Lines as sha256sum writes them.
inline constexpr const char* NetDigestListName = "netfiles.sha";

// A download that cannot be checked or that is not the file the build made.
class IENetDigest : public foundation::IException {
 public:
  using IException::IException;
};

// Lines "<64 hex digits>  <file name>"; names compare without regard to case.
class TNetDigestList {
 public:
  // Replaces the digest of a name already listed.
  void Add(const std::string& FileName, const std::string& Digest);
  // Adds the digest of the file at Path under its file name; raises when it cannot be read.
  void AddFile(const std::string& Path);
  std::optional<std::string> Find(const std::string& FileName) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  // Raises when the file cannot be written whole.
  void SaveToFile(const std::string& Path) const;
  // Replaces the entries; raises naming the file and line for a line of another form.
  void LoadFromFile(const std::string& Path);

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // name, digest
};

// Where the running distribution keeps its digest list; "" when it has none.
std::string FindNetDigestList();

// Checks a download against the distribution's digest list. A missing list, a name it
// does not hold or another digest raise IENetDigest naming RemoteName, after LocalFile
// has been deleted.
void CheckDownload(const std::string& RemoteName, const std::string& LocalFile);

}  // namespace engine
