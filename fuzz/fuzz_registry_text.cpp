// A registry file in the prefix's text format: parsed from memory, every value read from
// the lines it was kept as, written back; the written text must parse again to the same
// values and the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/registry_text.h"

namespace {

// Every key's name and every value, in enumeration order, without recursion: a hive may
// be deep. Names of keys are folded: a key that only the paths of others name takes its
// letters from the first line naming it, which need not come first again once written.
std::vector<std::u16string> Contents(win::reg::HiveText& hive) {
  std::vector<std::u16string> seen;
  std::vector<win::reg::Key*> pending{hive.root.get()};
  while (!pending.empty()) {
    win::reg::Key* key = pending.back();
    pending.pop_back();
    seen.push_back(u"[" + win::reg::Fold(key->Name()));
    for (std::size_t i = 0; i < key->ValueCount(); ++i) {
      const win::reg::Value value = key->ValueAt(i);
      seen.push_back(value.name + u'=' + static_cast<char16_t>(value.type & 0xFFFF) +
                     static_cast<char16_t>(value.type >> 16) +
                     std::u16string(value.data.begin(), value.data.end()));
    }
    for (const auto& sub : key->Subkeys())
      if (!sub->deleted) pending.push_back(sub.get());
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  win::reg::HiveText hive;
  try {
    win::reg::ParseHiveText(hive, std::string(reinterpret_cast<const char*>(data), size), "fuzz.reg");
  } catch (const win::RegistryFileError&) {
    return 0;
  }
  const std::vector<std::u16string> contents = Contents(hive);
  const std::string written = win::reg::WriteHiveText(hive);
  // What the writer makes is read back whole, or the next load of the prefix fails.
  win::reg::HiveText read;
  win::reg::ParseHiveText(read, written, "written.reg");
  if (Contents(read) != contents) std::abort();
  const std::string again = win::reg::WriteHiveText(read);
  if (again != written) std::abort();
  return 0;
}
