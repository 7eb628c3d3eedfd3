// A registry journal beside a small hive, as a killed writer (or anything else) may leave
// it: the next start's recovery folds it in, refuses it or sets it aside, and leaves a hive
// the program reads again. An odd first byte has the checksums of the records after it made
// right, and a state at the start made the hive's own, so that mutated records reach past
// the checks that a writer's would pass.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "fuzz_support.h"
#include "platform/win/registry.h"
#include "platform/win/registry_journal.h"
#include "platform/win/registry_store.h"
#include "platform/win/registry_text.h"
#include "platform/win/wine_server.h"

namespace fs = std::filesystem;

namespace {

constexpr char kHive[] =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n"
    "[Software\\\\Quorvane\\\\Sonabird32] 1700000000\n#time=1d9a0b0c0d0e0f0\n"
    "@=\"default\"\n\"Path\"=\"C:\\\\Program Files\\\\Sona\"\n\"Count\"=dword:0000002a\n\n"
    "[Software\\\\Quorvane\\\\Sonabird32\\\\Tracks] 1700000000\n\"Caf\\xe9\"=hex:01,02\n";

void Write(const fs::path& file, const char* data, std::size_t size) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
}

// A state at the start names the hive's; then each frame ("RJ1", "RS1" or "RF1", the
// payload's length and CRC-32, the payload) gets the checksum of its payload, as far as
// whole frames go.
void MakeChecksumsRight(std::string& journal) {
  constexpr std::size_t kFrame = 11;
  const auto lengthAt = [&journal](std::size_t at) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= std::uint32_t{static_cast<unsigned char>(journal[at + 3 + i])} << (8 * i);
    return length;
  };
  if (journal.size() >= kFrame && journal.compare(0, 3, "RS1") == 0 && journal.size() - kFrame >= lengthAt(0))
    journal.replace(0, kFrame + lengthAt(0), win::reg::StateMark(win::reg::StateOfText(kHive)));
  std::size_t at = 0;
  while (journal.size() - at >= kFrame) {
    const std::string_view magic(journal.data() + at, 3);
    if (magic != "RJ1" && magic != "RS1" && magic != "RF1") break;
    const std::uint32_t length = lengthAt(at);
    if (journal.size() - at - kFrame < length) break;
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(journal.data() + at + kFrame), length));
    for (int i = 0; i < 4; ++i) journal[at + 7 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    at += kFrame + length;
  }
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every key's folded name and every value of the machine's hive, in enumeration order,
// without recursion: a hive may be deep.
std::vector<std::u16string> Contents() {
  std::vector<std::u16string> seen;
  std::vector<std::shared_ptr<win::reg::Key>> pending{win::reg::TheStore().PredefinedKey(win::HKEY_LOCAL_MACHINE)};
  while (!pending.empty()) {
    const auto key = pending.back();
    pending.pop_back();
    seen.push_back(u"[" + win::reg::Fold(key->Name()));
    for (std::size_t i = 0; i < key->ValueCount(); ++i) {
      const win::reg::Value value = key->ValueAt(i);
      seen.push_back(value.name + u'=' + static_cast<char16_t>(value.type & 0xFFFF) +
                     static_cast<char16_t>(value.type >> 16) + std::u16string(value.data.begin(), value.data.end()));
    }
    for (const auto& sub : key->Subkeys())
      if (!sub->deleted) pending.push_back(sub);
  }
  return seen;
}

// A fresh store loads every hive of the prefix, the journal's first.
bool Recovered() {
  win::ResetRegistry();
  try {
    win::RecoverPrefix();
    return true;
  } catch (const win::RegistryFileError&) {
    return false;
  }
}

// What a start makes of the hive alone.
const std::vector<std::u16string>& ContentsWithoutJournal(const fs::path& hive) {
  static const std::vector<std::u16string> contents = [&hive] {
    win::ResetRegistry();
    fs::remove(hive.string() + ".journal");
    Write(hive, kHive, sizeof kHive - 1);
    if (!Recovered()) std::abort();
    auto seen = Contents();
    win::ResetRegistry();  // written now, before the journal is there
    return seen;
  }();
  return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path prefix = fuzz::ScratchPrefix() / "prefix";
  static const bool noWine = [] {
    win::testing::SetWineServerProbe([](const fs::path&) { return false; });
    return true;
  }();
  (void)noWine;
  try {
    win::ResetRegistry();
  } catch (const win::RegistryFileError&) {
  }
  fs::create_directories(prefix);
  const fs::path hive = prefix / "system.reg";
  const fs::path journal = prefix / "system.reg.journal";
  const auto& withoutJournal = ContentsWithoutJournal(hive);
  Write(hive, kHive, sizeof kHive - 1);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty() && (bytes[0] & 1)) {
    bytes.erase(0, 1);
    MakeChecksumsRight(bytes);
  }
  Write(journal, bytes.data(), bytes.size());
  const fs::path aside = prefix / "system.reg.journal.stale";
  fs::remove(aside);

  if (!Recovered()) return 0;
  if (fs::exists(journal)) std::abort();
  // Set aside: kept as it was, and nothing of it laid over the hive.
  if (fs::exists(aside) && (Read(aside) != bytes || Contents() != withoutJournal)) std::abort();
  // Whatever the journal held, the hive that recovery left reads again, here and at every
  // start after this one, and as it was (a start puts back the prefix's defaults that the
  // journal deleted, so the starts after the next one are compared).
  win::ResetRegistry();
  win::reg::HiveText text;
  win::reg::ParseHiveText(text, Read(hive), hive);
  if (!Recovered()) std::abort();
  const std::vector<std::u16string> contents = Contents();
  if (!Recovered() || Contents() != contents) std::abort();
  return 0;
}
