#include "compressor/compressor_internal.h"

#include "compressor/compressor_errors.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/sysutils.h"

namespace compressor {

void CreateFolderOf(const std::string& path) {
  const std::string folder = foundation::RemoveBackslash(vcl::ExtractFilePath(path));
  if (folder.empty() || !vcl::ForceDirectories(folder))
    throw vcl::Exception(vcl::Trim("Unable to create directory " + folder));
}

TempFileBeside::TempFileBeside(const std::string& dest) : dest_(dest) {
  file_ = win::File::CreateBeside(dest, temp_);
  if (!file_.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot create the file %s", dest));
}

TempFileBeside::~TempFileBeside() {
  if (committed_) return;
  file_.Close();
  win::DeleteFile(temp_);
}

void TempFileBeside::Commit() {
  // The temporary file was made readable by its owner only; the file it becomes is not.
  if (!file_.SetNewFileMode()) throw EKtrnCompress(vcl::Format("Cannot create the file %s", dest_));
  file_.Close();
  if (!win::MoveFileEx(temp_, dest_, win::MOVEFILE_REPLACE_EXISTING | win::MOVEFILE_COPY_ALLOWED))
    throw EKtrnCompress(vcl::Format("Cannot create the file %s", dest_));
  committed_ = true;
}

}  // namespace compressor
