#include "compressor/compressor_internal.h"

#include "compressor/compressor_errors.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/sysutils.h"

namespace compressor {

void CreateFolderOf(const std::string& path) {
  const std::string folder = foundation::RemoveBackslash(vcl::ExtractFilePath(path));
  if (folder.empty()) throw vcl::Exception("Unable to create directory");
  if (!vcl::ForceDirectories(folder))
    throw vcl::Exception(vcl::Format("Unable to create directory %s: %s", folder, win::LastErrorText()));
}

TempFileBeside::TempFileBeside(const std::string& dest, bool makeFolder) : dest_(dest) {
  // The folder mostly exists: it is made only once creating the file has shown it missing.
  // A name without a folder fails at once, as making its folder does.
  if (makeFolder && foundation::RemoveBackslash(vcl::ExtractFilePath(dest)).empty()) CreateFolderOf(dest);
  file_ = win::File::CreateReplacing(dest);
  if (!file_.IsOpen() && makeFolder && win::GetLastError() == win::ERROR_PATH_NOT_FOUND) {
    CreateFolderOf(dest);
    file_ = win::File::CreateReplacing(dest);
  }
  if (!file_.IsOpen()) throw CannotCreateFile(dest);
}

TempFileBeside::~TempFileBeside() {
  if (!committed_) file_.Discard();
}

void TempFileBeside::Commit() {
  if (!file_.Close()) throw CannotCreateFile(dest_);
  committed_ = true;
}

}  // namespace compressor
