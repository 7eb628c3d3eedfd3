// The Internet library WININET.DLL over libcurl: handles, HTTP GET and FTP download
// in chunks, WinINet's error codes and the server's last response.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win/errors.h"
#include "platform/win/modules.h"

namespace win {

using HINTERNET = void*;
using INTERNET_PORT = std::uint16_t;

// WinINet's error codes (SDK values) that this library sets.
enum : std::uint32_t {
  ERROR_INTERNET_TIMEOUT = 12002,
  ERROR_INTERNET_EXTENDED_ERROR = 12003,
  ERROR_INTERNET_INTERNAL_ERROR = 12004,
  ERROR_INTERNET_INVALID_URL = 12005,
  ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006,
  ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
  ERROR_INTERNET_LOGIN_FAILURE = 12015,
  ERROR_INTERNET_INVALID_OPERATION = 12016,
  ERROR_INTERNET_OPERATION_CANCELLED = 12017,
  ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018,
  ERROR_INTERNET_CANNOT_CONNECT = 12029,
  ERROR_INTERNET_CONNECTION_ABORTED = 12030,
  ERROR_INTERNET_CONNECTION_RESET = 12031,
  ERROR_FTP_TRANSFER_IN_PROGRESS = 12110,
  ERROR_HTTP_HEADER_NOT_FOUND = 12150,
  ERROR_HTTP_INVALID_QUERY_REQUEST = 12154,
  ERROR_HTTP_REDIRECT_FAILED = 12156,
};

enum : std::uint32_t {
  INTERNET_OPEN_TYPE_PRECONFIG = 0,
  INTERNET_SERVICE_FTP = 1,
  INTERNET_SERVICE_HTTP = 3,
  GENERIC_READ = 0x80000000u,
  FTP_TRANSFER_TYPE_BINARY = 2,
  INTERNET_FLAG_RELOAD = 0x80000000u,
  INTERNET_FLAG_EXISTING_CONNECT = 0x20000000u,
  INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u,
  HTTP_QUERY_CONTENT_LENGTH = 5,
  HTTP_QUERY_STATUS_CODE = 19,
  HTTP_QUERY_FLAG_NUMBER = 0x20000000u,
};
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;

// Every call sets the thread's last error on failure, as WinINet does. The HTTP
// connection only resolves the host; the FTP connection connects and logs in.
HINTERNET InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy, const char* proxyBypass,
                        std::uint32_t flags);
HINTERNET InternetConnectA(HINTERNET internet, const char* serverName, INTERNET_PORT port, const char* userName,
                           const char* password, std::uint32_t service, std::uint32_t flags, std::uintptr_t context);
bool FtpSetCurrentDirectoryA(HINTERNET connect, const char* directory);
HINTERNET FtpOpenFileA(HINTERNET connect, const char* fileName, std::uint32_t access, std::uint32_t flags,
                       std::uintptr_t context);
HINTERNET HttpOpenRequestA(HINTERNET connect, const char* verb, const char* objectName, const char* version,
                           const char* referrer, const char** acceptTypes, std::uint32_t flags, std::uintptr_t context);
// Sends the request and waits for the answer's headers; a 404 answer is a success here.
bool HttpSendRequestA(HINTERNET request, const char* headers, std::uint32_t headersLength, void* optional,
                      std::uint32_t optionalLength);
bool HttpQueryInfoA(HINTERNET request, std::uint32_t infoLevel, void* buffer, std::uint32_t* bufferLength,
                    std::uint32_t* index);
bool InternetQueryDataAvailable(HINTERNET file, std::uint32_t* bytesAvailable, std::uint32_t flags,
                                std::uintptr_t context);
// True with 0 bytes read at the end of the data.
bool InternetReadFile(HINTERNET file, void* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead);
// Closing a handle closes the handles opened under it.
bool InternetCloseHandle(HINTERNET handle);
bool InternetGetLastResponseInfoA(std::uint32_t* error, char* buffer, std::uint32_t* bufferLength);

// What a call runs while it waits for a server, about every 50 ms: the caller's windows
// live on meanwhile. Its true cancels the waiting call and its transfer: the call fails
// with ERROR_INTERNET_OPERATION_CANCELLED, as does one whose handle is closed meanwhile
// (the handle is freed once the call has ended). Gives back the hook it replaces.
using InternetWaitHook = std::function<bool()>;
InternetWaitHook SetInternetWaitHook(InternetWaitHook hook);

// The exports of WININET.DLL for the module table.
std::vector<TModuleExport> WinInetExports();

namespace testing {
// The port that port 0 (the protocol's default) stands for, so tests reach local servers.
void SetInternetDefaultPort(std::uint32_t service, INTERNET_PORT port);
// How many Internet handles are open.
int OpenInternetHandles();
void ResetInternet();
}  // namespace testing

}  // namespace win
