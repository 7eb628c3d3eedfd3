// One file of the installation: the install file classes, their errors and the
// types only they use.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cmp_TInstallContainer.h"

namespace engine {

enum class TInstallFileType { iftNormal, iftJustADLL, iftApplicationSpecificDLL, iftVendorSharedDLL, iftSystemWideDLL };
const vcl::TEnumInfo& InstallFileTypeInfo();

class IECustomInstallFile : public foundation::IException {
 public:
  using IException::IException;
};
// Raised (with the file's name) by every step that needs a file's destination folder.
inline constexpr const char* kBlankDestination =
    "Cannot compress,copy, or install the following file because it's "
    "destination directory is blank. File is :%s";
// A second file with the same source path in one container.
class IEfcDuplicateFile : public IEFileContainer {
 public:
  using IEFileContainer::IEFileContainer;
};

// One file of the installation: its source, destination and replace rule, the header
// data of its archive, and placing, packing and copying it.
class TCustomInstallFile : public TFileRelated {
 public:
  VCL_DECLARE_CLASS()
  // Takes the lowest free UniqueID.
  explicit TCustomInstallFile(vcl::TComponent* AOwner);
  ~TCustomInstallFile() override;
  int GetRegisteredType() const override { return rtInstallFile; }

  // Header data: from the archive on the user's machine, from the source when building.
  std::int32_t Size = 0;
  std::int32_t CompressedSize = 0;
  win::TDateTime Date = 0;
  std::string Version;  // at most 20 characters
  // The destination was in use; the new copy moves in at the restart.
  bool ReplaceAtReboot = false;
  // Build state: packed in this build, into which archive, with an archive of its own.
  bool PackedInBuild = false;
  std::string PackedArchive;
  bool OwnNetArchive = false;

  // Stored plain settings.
  foundation::TOverwriteType OverwriteMode = foundation::owAlways;
  bool RegisterAsHelp = false;
  bool RunAfterInstall = false;
  bool UpdateDLLCounter = false;
  TInstallFileNotifyEvent OnAfterCompress;
  TInstallFileNotifyEvent OnAfterCopy;
  TInstallFileNotifyEvent OnAfterInstall;
  TInstallFileNotifyEvent OnBeforeCompress;
  TInstallFileNotifyEvent OnBeforeCopy;
  TInstallFileNotifyEvent OnBeforeInstall;
  TInstallFileStatusEvent OnStatus;
  TInstallFileNewDiskEvent OnNewDisk;
  TInstallFileNotifyEvent OnReplacing;

  // Settings whose setters apply the file's rules outside form reading.
  bool ActiveX() const { return activeX_; }
  virtual void SetActiveX(bool Value);
  const std::string& DestName() const { return destName_; }
  virtual void SetDestName(const std::string& Value);
  const std::string& FileName() const { return fileName_; }
  virtual void SetFileName(const std::string& Value);
  TInstallFileType FileType() const { return fileType_; }
  virtual void SetFileType(TInstallFileType Value);
  const std::string& IncludeFromDir() const { return includeFromDir_; }
  virtual void SetIncludeFromDir(const std::string& Value);
  void SetDestDir(const std::string& Value) override;
  void SetDestDirType(TCustomPathSpecifier* Value) override;
  void SetContainer(TInstallContainer* Value) override;
  // Applies the rules with these as the new values; a refusal changes nothing.
  void SetFileProperties(TInstallContainer* NewContainer, const std::string& NewIncludeFromDir,
                         const std::string& NewFileName, const std::string& NewDestDir, const std::string& NewDestName,
                         TCustomPathSpecifier* NewDestDirType, TInstallFileType NewFileType, bool NewActiveX);

  // The key of the file's header in its archive, 0 to 1999.
  std::int32_t UniqueID() const { return uniqueID_; }
  void SetUniqueID(std::int32_t Value);

  TInstallFileState State() const { return state_; }
  // Runs the operation of Value; State is ifsNone afterwards, also on failure.
  virtual void SetState(TInstallFileState Value);

  // IncludeFromDir and FileName: also the file's name inside its archive.
  std::string GetSourceFileName() const;
  std::string GetDestFileName();
  // The name the file has once the move at the restart has brought a new copy that
  // waits under a numbered DestName to its place; DestName otherwise. Links, counts and
  // the uninstall log name the file by it, since the numbered copy goes at the restart.
  const std::string& FinalDestName() const { return restartName_.empty() ? destName_ : restartName_; }
  std::string GetFinalDestFileName();
  std::string GetFullArchiveFile() override;

  // Further set-up after construction, for tools that add files by path.
  virtual void CreateFromFile(const std::string& Path);
  virtual void CreateInContainer(TInstallContainer* Container, const std::string& Path);

  // Packs the file into its archive.
  virtual void Compress();
  // Copies the file plainly from its source to its destination.
  virtual void Copy();
  // Size, date and version from the file's header in its archive.
  virtual void ReadInfoFromArchive();
  // Size, date and version from the source file.
  virtual void ReadSourceFileInfo();
  // The file is packed into an archive of its own rather than its container's.
  virtual bool HasOwnArchive();
  // The source file's version information asks for self-registration.
  virtual bool IsOLESelfRegister();
  static bool IsOLESelfRegisterFile(const std::string& Path);
  // The compressor's cancel: raises EAIUserAbort.
  virtual void AbortOperation(vcl::TObject* Sender);
  // Prepares the destination for writing: deletes it, or when it is in use renames
  // this file and arranges the move at the restart.
  virtual void ReplaceFile();
  virtual void ExtractFromArchive(compressor::TKtrnCompress& Compressor);
  void NewDiskProxy(compressor::TKtrnCompress& Sender, int DiskNumber, std::string& Path);
  void StatusProxy(compressor::TKtrnCompress& Sender, const compressor::TlzhFileStats& Stats);
  // Registrations after the file is placed or kept (help, shared count, ActiveX).
  virtual void PostInstall();
  // Registers the file as a COM server: a program by " /REGSERVER", a library by its
  // DllRegisterServer. Failures raise.
  virtual void RegisterSelf();
  virtual void RegisterDLLServer();
  virtual void RegisterEXEServer();
  // Adds one to the file's count of users under "SharedDLLs"; true when the key opened.
  virtual bool IncrementSharedDLLCount();
  // A COM server that waited for the restart registers now; failures raise.
  void ResumeAfterReboot() override;
  // Logs the file under the product's uninstall key: "ActiveX" for COM servers, else "Files".
  void WriteUninstallInformation(const std::string& UninstallKey) override;

  void Install() override;
  void Loaded() override;

 private:
  void SendInformation(int Code, vcl::TObject* PO);
  // Tells the container, which finds its files by source path.
  void SourceNameChanged();
  void ReadHeaderFrom(const std::string& Archive);
  void ArrangeMoveAtRestart(const std::string& Dest, const std::string& NewName, const std::string& NewPath);
  static std::string MoveTarget(const std::string& Dest, const std::string& ShortDest);
  void MoveWithBatchFile(const std::string& ShortDest, const std::string& ShortNew, const std::string& Target);
  void RunOperation(TInstallFileState Operation, void (TCustomInstallFile::*Steps)());
  void CompressSteps();
  void CopySteps();
  void WriteDestination();
  void ReleaseHolder();
  void ReleaseGlobalCompressor();
  bool KeepReplacedCopy(const std::string& Dest);
  void EndReplacedCopy(bool Restore);
  void RecoverReplacedCopy();
  void StoreDestName(const std::string& Value);

  // The uninstaller file sets its names directly while being designed.
  friend class TUninstallEXE;
  std::string fileName_;
  std::string includeFromDir_;
  std::string destName_;
  // The destination's own name while the new copy waits under a numbered DestName.
  std::string restartName_;
  TInstallFileType fileType_ = TInstallFileType::iftNormal;
  bool activeX_ = false;
  std::int32_t uniqueID_ = 0;
  bool storedUniqueID_ = false;  // the number came from a stored form
  TInstallFileState state_ = TInstallFileState::ifsNone;
  bool applyingRules_ = false;
  // The replaced destination, moved aside, until the new copy is in place.
  std::string replacedCopy_;
  std::string replacedDest_;
};

// The install file of stored installations: publishes the settings.
class TInstallFile : public TCustomInstallFile {
 public:
  VCL_DECLARE_CLASS()
  using TCustomInstallFile::TCustomInstallFile;
};

}  // namespace engine
