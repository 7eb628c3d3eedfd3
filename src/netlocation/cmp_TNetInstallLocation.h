// The network install location: login data, WinINet loading, login and the HTTP or FTP
// download of one remote file with progress and cancel; its ENIL errors and the unit's
// process-wide objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions_Kestrine.h"
#include "platform/vcl/classes.h"
#include "platform/win/wininet.h"

namespace netlocation {

class TCustomNetInstallLocation;

// ---- Errors ----

// Its message is completed with the Windows error name, the active server and the
// server's last response; never translated.
class ENIL : public vcl::Exception {
 public:
  explicit ENIL(const std::string& Msg);
};
class ENIL_OpenSession : public ENIL {
 public:
  using ENIL::ENIL;
};
class ENIL_OpenService : public ENIL {
 public:
  using ENIL::ENIL;
};
class ENIL_FailDataQuery : public ENIL {
 public:
  using ENIL::ENIL;
};
class ENIL_ReadFile : public ENIL {
 public:
  using ENIL::ENIL;
};
class ENIL_FileNotFound : public ENIL {
 public:
  using ENIL::ENIL;
};
class ENIL_FTP : public ENIL {
 public:
  using ENIL::ENIL;
};
class ENIL_FTPSetDir : public ENIL_FTP {
 public:
  using ENIL_FTP::ENIL_FTP;
};
class ENIL_FTPOpenFile : public ENIL_FTP {
 public:
  using ENIL_FTP::ENIL_FTP;
};
class ENIL_FTPCloseFile : public ENIL_FTP {
 public:
  using ENIL_FTP::ENIL_FTP;
};
class ENIL_HTTP : public ENIL {
 public:
  using ENIL::ENIL;
};
class ENIL_HTTPOpenFile : public ENIL_HTTP {
 public:
  using ENIL_HTTP::ENIL_HTTP;
};
class ENIL_HTTPSendRequest : public ENIL_HTTP {
 public:
  using ENIL_HTTP::ENIL_HTTP;
};
// The server answered the request with an error status other than 404.
class ENIL_HTTPStatus : public ENIL_HTTP {
 public:
  using ENIL_HTTP::ENIL_HTTP;
};
class IENetList : public ENIL {
 public:
  using ENIL::ENIL;
};
// These three carry their text alone.
class ENIL_WriteDestFile : public vcl::Exception {
 public:
  using vcl::Exception::Exception;
};
class ENIL_FailLoadWININET : public vcl::Exception {
 public:
  using vcl::Exception::Exception;
};
class ENIL_FailLoadDLLProc : public vcl::Exception {
 public:
  using vcl::Exception::Exception;
};

// The SDK's constant name of a WinINet or system error code; "Unregistered error code" otherwise.
std::string InternetErrorName(std::uint32_t Code);
// The server's last response, or "No server response".
std::string GetLastServerResponse();
// "/" for a blank folder; backslashes become slashes.
std::string ServerPath(const std::string& Dir);

// ---- Login information ----

enum TInternetProtocol { ipFTP, ipHTTP };
const vcl::TEnumInfo& InternetProtocolInfo();

class TCustomLoginInformation : public vcl::TPersistent {
 public:
  VCL_DECLARE_CLASS()
  TCustomLoginInformation() = default;

  bool Anonymous = true;
  std::string Directory;
  std::string Hostname;
  std::string Password;
  TInternetProtocol Protocol = ipHTTP;
  std::string Username;

  TCustomNetInstallLocation* Location() const { return location_; }
  void Assign(const vcl::TPersistent& Source) override;
  // The data suffice to attempt a login.
  bool IsFilledIn() const;

 private:
  friend class TCustomNetInstallLocation;
  TCustomNetInstallLocation* location_ = nullptr;
};

class TLoginInformation : public TCustomLoginInformation {
 public:
  VCL_DECLARE_CLASS()
  using TCustomLoginInformation::TCustomLoginInformation;
};

// ---- The location ----

using TLoginEvent = vcl::TNotifyEvent;
// FileName is the remote name; Buffer holds this chunk only during the call; FileSize
// is what the server announced, 0 when nothing.
using TDataReceivedEvent = std::function<void(vcl::TObject* Sender, const std::string& FileName, std::int64_t Bytes,
                                              std::int64_t TotalBytes, std::int64_t FileSize, const void* Buffer)>;
using TNotifyWithAbortFlag = std::function<void(vcl::TObject* Sender, bool Aborted)>;

class TCustomNetInstallLocation : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomNetInstallLocation(vcl::TComponent* AOwner);
  ~TCustomNetInstallLocation() override;

  TLoginInformation& LoginInformation() const { return *loginInformation_; }

  virtual void LoadWinINet();
  virtual void SetLoginInformation(const TLoginInformation& Value);
  // Loads WinINet, opens the Internet handle and the connection when not yet open,
  // and sets the FTP folder every time.
  virtual void Login();
  // Fetches RemoteName from the server folder into the local file LocalName.
  virtual void Download(const std::string& RemoteName, const std::string& LocalName);
  void DoDataReceived(std::int64_t Bytes, std::int64_t TotalBytes, std::int64_t FileSize, const void* Buffer);

  TLoginEvent OnBeforeLogin;
  TLoginEvent OnAfterLogin;
  vcl::TNotifyEvent OnBeforeDownload;
  TDataReceivedEvent OnDataReceived;
  TNotifyWithAbortFlag OnAfterDownload;
  // Not published: the file that downloads its archive follows the progress here.
  TDataReceivedEvent DataReceivedHook;

  const std::string& RemoteName() const { return remoteName_; }
  const std::string& LocalName() const { return localName_; }
  bool WinINetLoaded() const { return loaded_; }
  win::HINTERNET InternetHandle() const { return internet_; }
  win::HINTERNET ConnectionHandle() const { return connection_; }

 private:
  struct Procs {
    decltype(&win::InternetOpenA) InternetOpen = nullptr;
    decltype(&win::InternetConnectA) InternetConnect = nullptr;
    decltype(&win::FtpSetCurrentDirectoryA) FtpSetCurrentDirectory = nullptr;
    decltype(&win::InternetCloseHandle) InternetCloseHandle = nullptr;
    decltype(&win::InternetQueryDataAvailable) InternetQueryDataAvailable = nullptr;
    decltype(&win::InternetReadFile) InternetReadFile = nullptr;
    decltype(&win::FtpOpenFileA) FtpOpenFile = nullptr;
    decltype(&win::HttpOpenRequestA) HttpOpenRequest = nullptr;
    decltype(&win::HttpSendRequestA) HttpSendRequest = nullptr;
    decltype(&win::HttpQueryInfoA) HttpQueryInfo = nullptr;
  };

  win::HINTERNET Connect();
  void OpenRemoteFile();
  void CheckHttpStatus();
  std::int64_t AnnouncedSize();
  void ReceiveFile(const std::function<void()>& PumpMessages);
  bool ReadChunk(char* Buffer, std::uint32_t& Count);
  void CloseTransfer(bool Raise);

  std::unique_ptr<TLoginInformation> loginInformation_;
  bool loaded_ = false;
  win::HMODULE library_ = nullptr;
  Procs procs_;
  win::HINTERNET internet_ = nullptr;
  win::HINTERNET connection_ = nullptr;
  win::HINTERNET transfer_ = nullptr;
  std::string remoteName_;
  std::string localName_;
};

class TNetInstallLocation : public TCustomNetInstallLocation {
 public:
  VCL_DECLARE_CLASS()
  using TCustomNetInstallLocation::TCustomNetInstallLocation;
};

// ---- The unit's process-wide objects ----

// Every live location, in the order they were made.
class TCustomNetInstallLocationList {
 public:
  // Raises IENetList for nil.
  void Add(TCustomNetInstallLocation* Location);
  void Remove(const TCustomNetInstallLocation* Location);
  int Count() const { return static_cast<int>(items_.size()); }
  TCustomNetInstallLocation* Items(int Index) const { return items_.at(static_cast<std::size_t>(Index)); }
  bool Contains(const TCustomNetInstallLocation* Location) const;

 private:
  std::vector<TCustomNetInstallLocation*> items_;
};

using TInternetGetLastResponseInfo = decltype(&win::InternetGetLastResponseInfoA);

// Made by StartNetLocationUnit, freed by StopNetLocationUnit.
struct TNetLocationUnit {
  TCustomNetInstallLocationList NetLocationList;
  TCustomNetInstallLocation* DefaultNetLocation = nullptr;
  TCustomNetInstallLocation* ActiveNetLocation = nullptr;
  // Set by the user's cancel; stops every later download after its first chunk.
  bool NetInstallAborted = false;
  // Looked up by the last location that loaded WinINet; gone when none holds it loaded.
  TInternetGetLastResponseInfo GetLastResponseInfo = nullptr;
  int LoadedLocations = 0;
};

// Raises when already started; registers the published location class.
void StartNetLocationUnit();
// Harmless when not started.
void StopNetLocationUnit();
// Raises when not started.
TNetLocationUnit& NetLocationUnit();

inline TCustomNetInstallLocationList& NetLocationList() { return NetLocationUnit().NetLocationList; }
inline TCustomNetInstallLocation*& DefaultNetLocation() { return NetLocationUnit().DefaultNetLocation; }
inline TCustomNetInstallLocation*& ActiveNetLocation() { return NetLocationUnit().ActiveNetLocation; }
inline bool& NetInstallAborted() { return NetLocationUnit().NetInstallAborted; }

}  // namespace netlocation
