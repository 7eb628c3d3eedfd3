/*
 * Serves a small in-process COM for one class, the shell link. CoCreateInstance makes an object
 * whose setters gather values in a ShellLink record, and Save hands that record to SaveShellLink.
 * The object lives by its reference count and deletes itself on the last Release. Most calls first
 * consult a shared table of faults, by which tests make a named call return a chosen result
 * instead of doing its work.
 */
#include "platform/win/com_shell_link.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "platform/win/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/shell_link.h"

namespace win {
namespace {

// std::less<> lets Fault search by string_view without building a string.
std::map<std::string, HRESULT, std::less<>>& Faults() {
  static std::map<std::string, HRESULT, std::less<>> faults;
  return faults;
}

// An empty optional means that no fault is set. The stored result may be any code, even a success,
// so the code itself can't signal that.
std::optional<HRESULT> Fault(std::string_view call) {
  const auto& faults = Faults();
  const auto it = faults.find(call);
  if (it == faults.end()) return std::nullopt;
  return it->second;
}

// Counted per thread, as COM is initialised per thread; liveLinks below is one count for the
// process.
thread_local int initializations = 0;
int liveLinks = 0;

// One object answers both interfaces, as the shell's link object does.
class ShellLinkObject final : public IShellLinkA, public IPersistFile {
 public:
  ShellLinkObject() { ++liveLinks; }
  ShellLinkObject(const ShellLinkObject&) = delete;
  ShellLinkObject& operator=(const ShellLinkObject&) = delete;

  // Holds the fault check apart from Query, so a fault set for "QueryInterface" doesn't make
  // CoCreateInstance fail.
  HRESULT QueryInterface(const GUID& riid, void** ppv) override {
    if (ppv) *ppv = nullptr;
    if (auto f = Fault("QueryInterface")) return *f;
    return Query(riid, ppv);
  }
  HRESULT Query(const GUID& riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The object has two IUnknown bases at different addresses. IUnknown is always answered
    // through IShellLinkA, so its pointer is the same whichever interface was asked.
    if (riid == IID_IUnknown || riid == IID_IShellLinkA)
      *ppv = static_cast<IShellLinkA*>(this);
    else if (riid == IID_IPersistFile)
      *ppv = static_cast<IPersistFile*>(this);
    else
      return E_NOINTERFACE;
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // Kept in a local because refs_ is gone once the object is deleted.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetPath(const char* pszFile) override { return Set("SetPath", pszFile, link_.path); }
  HRESULT SetArguments(const char* pszArgs) override { return Set("SetArguments", pszArgs, link_.arguments); }
  HRESULT SetWorkingDirectory(const char* pszDir) override {
    return Set("SetWorkingDirectory", pszDir, link_.workingDirectory);
  }
  HRESULT SetDescription(const char* pszName) override { return Set("SetDescription", pszName, link_.description); }
  HRESULT SetIconLocation(const char* pszIconPath, int iIcon) override {
    const HRESULT hr = Set("SetIconLocation", pszIconPath, link_.iconLocation);
    // The index changes only together with its path; a refused path leaves both as they were.
    if (SUCCEEDED(hr)) link_.iconIndex = iIcon;
    return hr;
  }
  HRESULT SetHotkey(std::uint16_t wHotkey) override {
    if (auto f = Fault("SetHotkey")) return *f;
    link_.hotKey = wHotkey;
    return S_OK;
  }
  HRESULT SetShowCmd(int iShowCmd) override {
    if (auto f = Fault("SetShowCmd")) return *f;
    link_.showCommand = iShowCmd;
    return S_OK;
  }

  HRESULT Save(const char16_t* pszFileName, bool fRemember) override {
    (void)fRemember;
    if (auto f = Fault("Save")) return *f;
    if (!pszFileName || !*pszFileName) return E_INVALIDARG;
    // The path is narrowed to code page 1252 first, where characters it lacks become '?'. The
    // reason for a failure is taken from the last error.
    if (!SaveShellLink(link_, Utf16ToAnsi(pszFileName))) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
  }

 private:
  // Private, so that an object can end only through Release.
  ~ShellLinkObject() { --liveLinks; }

  static HRESULT Set(std::string_view call, const char* text, std::string& field) {
    if (auto f = Fault(call)) return *f;
    if (!text) return E_INVALIDARG;
    // Copies the text, so the caller's buffer need not outlive the call.
    field = text;
    return S_OK;
  }

  // Starts at 1 for the creator, which CoCreateInstance gives up after its Query.
  std::uint32_t refs_ = 1;
  ShellLink link_;
};

}  // namespace

HRESULT CoInitialize(void* pvReserved) {
  (void)pvReserved;
  if (auto f = Fault("CoInitialize")) return *f;
  // The S_FALSE answer counts too and needs its own CoUninitialize; an injected fault returns
  // before counting.
  return initializations++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // Surplus calls are ignored, so the count never falls below 0.
  if (initializations > 0) --initializations;
}

HRESULT CoCreateInstance(const GUID& rclsid, IUnknown* pUnkOuter, std::uint32_t dwClsContext, const GUID& riid,
                         void** ppv) {
  (void)dwClsContext;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (auto f = Fault("CoCreateInstance")) return *f;
  if (!(rclsid == CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  auto* object = new ShellLinkObject();
  const HRESULT hr = object->Query(riid, ppv);
  // Drops the creator's reference. After a successful Query the count goes from 2 to 1 and the
  // caller owns the object; after a failed one it goes from 1 to 0 and the object is freed.
  static_cast<IShellLinkA*>(object)->Release();
  return hr;
}

// E_OUTOFMEMORY and E_INVALIDARG also lie in the 0x8007 range, but their own cases catch them
// first. Others there are looked up by their low 16 bits: 0x80070005 asks for the text of error 5.
std::string ComErrorMessage(HRESULT hr) {
  switch (hr) {
    case S_OK:
      return "The operation completed successfully";
    case E_UNEXPECTED:
      return "Catastrophic failure";
    case E_NOINTERFACE:
      return "No such interface supported";
    case E_POINTER:
      return "Invalid pointer";
    case E_FAIL:
      return "Unspecified error";
    case CLASS_E_NOAGGREGATION:
      return "Class does not support aggregation (or class object is remote)";
    case REGDB_E_CLASSNOTREG:
      return "Class not registered";
    case CO_E_NOTINITIALIZED:
      return "CoInitialize has not been called";
    case E_OUTOFMEMORY:
      return "Not enough memory resources are available to complete this operation";
    case E_INVALIDARG:
      return "The parameter is incorrect";
    default: {
      // A Windows error as a result code: the system's text of that error.
      if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u)
        return ErrorText(static_cast<std::uint32_t>(hr) & 0xFFFF);
      char text[32];
      std::snprintf(text, sizeof text, "Error %08X", static_cast<unsigned>(hr));
      return text;
    }
  }
}

namespace testing {
// A second fault for the same call replaces the first.
void FailComCall(std::string_view call, HRESULT result) { Faults()[std::string(call)] = result; }
void ClearComFaults() { Faults().clear(); }
int LiveShellLinkObjects() { return liveLinks; }
}  // namespace testing

}  // namespace win
