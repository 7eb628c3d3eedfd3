// The shell's link object over COM: CoInitialize, CoCreateInstance of the link class, its
// IShellLinkA and IPersistFile, saving through the shell-link writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// A Win32 error code as a result code (FACILITY_WIN32).
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t error) {
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  bool operator==(const GUID&) const = default;
};

inline constexpr GUID CLSID_ShellLink{0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IUnknown{0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IShellLinkA{0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IPersistFile{0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

enum : std::uint32_t { CLSCTX_INPROC_SERVER = 1 };

// Objects live while references are held; Release of the last one frees them.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& riid, void** ppv) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IShellLinkA : public IUnknown {
 public:
  virtual HRESULT SetPath(const char* pszFile) = 0;
  virtual HRESULT SetArguments(const char* pszArgs) = 0;
  virtual HRESULT SetWorkingDirectory(const char* pszDir) = 0;
  virtual HRESULT SetDescription(const char* pszName) = 0;
  virtual HRESULT SetIconLocation(const char* pszIconPath, int iIcon) = 0;
  virtual HRESULT SetHotkey(std::uint16_t wHotkey) = 0;
  virtual HRESULT SetShowCmd(int iShowCmd) = 0;

 protected:
  ~IShellLinkA() = default;
};

class IPersistFile : public IUnknown {
 public:
  // pszFileName: a Windows path in UTF-16, zero-terminated. fRemember is kept for the
  // contract; the object holds no file open afterwards either way.
  virtual HRESULT Save(const char16_t* pszFileName, bool fRemember) = 0;

 protected:
  ~IPersistFile() = default;
};

// The thread's COM: S_OK the first time, S_FALSE when already initialised; each call
// that succeeded wants its CoUninitialize.
HRESULT CoInitialize(void* pvReserved);
void CoUninitialize();
// Only the shell's link class is served (REGDB_E_CLASSNOTREG for others, an outer
// object gives CLASS_E_NOAGGREGATION). The running program's COM is initialised at
// start-up, as the class library does for the main thread, so this works without a
// CoInitialize of its own.
HRESULT CoCreateInstance(const GUID& rclsid, IUnknown* pUnkOuter, std::uint32_t dwClsContext, const GUID& riid,
                         void** ppv);

// Holds one reference and releases it.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  // For the calls that hand out a reference.
  void** Put() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// The system's text for a result code ("Unspecified error"); a code it has no text for
// is named by its number.
std::string ComErrorMessage(HRESULT hr);

namespace testing {
// The named call ("CoInitialize", "CoCreateInstance", "SetPath", "SetHotkey",
// "SetArguments", "SetWorkingDirectory", "QueryInterface", "Save") answers result
// instead of doing its work, until ClearComFaults.
void FailComCall(std::string_view call, HRESULT result);
void ClearComFaults();
// Live link objects; 0 once every reference is released.
int LiveShellLinkObjects();
}  // namespace testing

}  // namespace win
