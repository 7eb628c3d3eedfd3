#include "platform/win/registry_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using win::reg::Key;

constexpr const char* kHive = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win32

[A\\One] 1700000000
#time=1da1747c66d0000
"v"="1"

[A\\Two\\Leaf] 1700000000
#time=1da1747c66d0000
"w"=dword:00000002

[B] 1700000000
#time=1da1747c66d0000
"x"=hex:01,02

[B\\Inner] 1700000000
#time=1da1747c66d0000
"y"="long enough to move the keys after it when it changes"

[C\\Last] 1700000000
#time=1da1747c66d0000
"z"="end"
)";

Key& At(Key& root, std::initializer_list<const char16_t*> path) {
  Key* k = &root;
  for (const char16_t* part : path) k = k->FindSubkey(part);
  return *k;
}

// Keys get times when they are made or changed: fixed ones, so that two trees changed
// alike write alike.
constexpr std::uint64_t kTime = win::reg::kFileTimeUnixEpoch + 17000000000000000ULL;

void SetText(Key& key, const std::u16string& name, const std::u16string& text) {
  key.modified = kTime;
  auto bytes = win::reg::Utf16Bytes(text + u'\0');
  win::reg::SetValue(key, name, win::REG_SZ, std::move(bytes));
}

Key& NewSubkey(Key& parent, const std::u16string& name) {
  Key* k = win::reg::AddSubkey(parent, name);
  k->modified = kTime;
  return *k;
}

void RemoveSubkey(Key& parent, const std::u16string& name) {
  parent.RemoveSubkey(*parent.FindSubkey(name));
  parent.modified = kTime;
}

// The text of a writer that makes every key's lines again (values that never changed
// are still copied from the lines they were read from).
std::string WrittenAfresh(win::reg::HiveText& hive) {
  std::vector<Key*> pending{hive.root.get()};
  while (!pending.empty()) {
    Key* k = pending.back();
    pending.pop_back();
    k->textValid = k->branchValid = false;
    for (const auto& sub : k->Subkeys()) pending.push_back(sub.get());
  }
  return win::reg::WriteHiveText(hive);
}

// Every value of the tree that is written, by path, read as the calls read them.
std::map<std::u16string, std::pair<std::uint32_t, std::vector<std::uint8_t>>> AllValues(Key& root) {
  std::map<std::u16string, std::pair<std::uint32_t, std::vector<std::uint8_t>>> all;
  std::vector<std::pair<Key*, std::u16string>> pending{{&root, u""}};
  while (!pending.empty()) {
    auto [k, path] = pending.back();
    pending.pop_back();
    for (std::size_t i = 0; i < k->ValueCount(); ++i) {
      auto v = k->ValueAt(i);
      all[path + u"\\" + v.name] = {v.type, std::move(v.data)};
    }
    for (const auto& sub : k->Subkeys())
      if (!sub->isVolatile) pending.emplace_back(sub.get(), path + u"\\" + sub->Name());
  }
  return all;
}

// Each write after a change copies what did not change from the write before: the text
// must be what a whole new write of the same tree makes, whatever changed, wherever.
TEST(HiveText, WriteAfterAChangeEqualsAWholeNewWrite) {
  win::reg::HiveText kept, fresh;
  win::reg::ParseHiveText(kept, kHive);
  win::reg::ParseHiveText(fresh, kHive);
  win::reg::WriteHiveText(kept);
  const struct {
    const char* what;
    std::function<void(Key& root)> change;
  } steps[] = {
      {"value deep in one branch",
       [](Key& r) {
         SetText(At(r, {u"A", u"Two", u"Leaf"}), u"w2", u"new");
       }},
      {"key that only led on gets a value", [](Key& r) { SetText(At(r, {u"A"}), u"", u"now written"); }},
      {"earlier text shrinks, later keys move",
       [](Key& r) {
         SetText(At(r, {u"B", u"Inner"}), u"y", u"s");
       }},
      {"key after the moved ones",
       [](Key& r) {
         SetText(At(r, {u"C", u"Last"}), u"z", u"changed");
       }},
      {"new key between two others", [](Key& r) { SetText(NewSubkey(r, u"Bb"), u"q", u"between"); }},
      {"last subkey removed: the parent becomes a leaf", [](Key& r) { RemoveSubkey(At(r, {u"C"}), u"Last"); }},
      {"volatile key left out",
       [](Key& r) {
         Key& k = NewSubkey(At(r, {u"B"}), u"Volatile");
         k.isVolatile = true;
         SetText(k, u"t", u"gone at restart");
       }},
      {"value at the root", [](Key& r) { SetText(r, u"top", u"1"); }},
      {"nothing changed", [](Key&) {}},
  };
  for (const auto& s : steps) {
    s.change(*kept.root);
    s.change(*fresh.root);
    const std::string expected = WrittenAfresh(fresh);
    EXPECT_EQ(win::reg::WriteHiveText(kept), expected) << s.what;
    // Values that did not change are read from the lines they moved to, as a new
    // reading of the text finds them.
    win::reg::HiveText reread;
    win::reg::ParseHiveText(reread, expected);
    EXPECT_EQ(AllValues(*kept.root), AllValues(*reread.root)) << s.what;
    EXPECT_EQ(AllValues(*fresh.root), AllValues(*reread.root)) << s.what;
  }
}

// A file's lines are copied by the next write only where they stand as the writer would
// put them and are plain ASCII; files laid out otherwise must come out whole, in lines
// Wine reads.
TEST(HiveText, FilesLaidOutOtherwiseAreWrittenWholeAndPlain) {
  const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"carriage returns", head + "\r\n[A] 1\r\n\"v\"=\"1\"\r\n\r\n[B] 1\r\n\"w\"=hex:01,\\\r\n  02\r\n"},
      {"UTF-8 text", head + "\n[A] 1\n\"v\"=\"M\xc3\xbcller\"\n\n[B\xc3\xa9] 1\n\"w\"=\"x\"\n"},
      {"no newline at the end", head + "\n[A] 1\n\"v\"=\"1\"\n\n[B] 1\n\"w\"=dword:00000002"},
      {"key named twice", head + "\n[A] 1\n\"v\"=\"1\"\n\n[B] 1\n\"w\"=\"2\"\n\n[A] 1\n\"u\"=\"3\"\n\"v\"=\"4\"\n"},
      {"key after a key below it", head + "\n[A\\\\Sub] 1\n\"s\"=\"1\"\n\n[A] 1\n\"a\"=\"2\"\n\n[B] 1\n\"b\"=\"3\"\n"},
      {"keys out of order", head + "\n[C] 1\n\"c\"=\"1\"\n\n[A\\\\X] 1\n\"a\"=\"2\"\n\n[B] 1\n\"b\"=\"3\"\n"},
      {"values out of order", head + "\n[A] 1\n\"z\"=\"1\"\n\"b\"=\"2\"\n\"M\"=\"3\"\n"},
      {"no empty line before a key", head + "\n[A] 1\n\"v\"=\"1\"\n[B] 1\n\"w\"=\"2\"\n"},
      {"comments and empty lines", head + "\n[A] 1\n;; note\n\"v\"=\"1\"\n\n\n\n[B] 1\n\"w\"=\"2\"\n; end\n"},
      {"escaped names", head + "\n[A\\x00e9] 1\n\"\\x00fc\\\"q\"=\"1\"\n\"\\\\b\"=\"2\"\n"},
      {"options ending in several carriage returns",
       "WINE REGISTRY Version 2\r\n;; All keys relative to \\\\Machine\r\n\r\n#arch=win32\r\r\r\n\r\n[A] 1\r\n"
       "#opt=1\r\r\n\"v\"=\"1\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    win::reg::HiveText read, again;
    win::reg::ParseHiveText(read, c.text);
    const auto values = AllValues(*read.root);
    ASSERT_FALSE(values.empty());
    const std::string written = win::reg::WriteHiveText(read);
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char ch) { return (ch & 0x80) == 0; }));
    EXPECT_EQ(written.back(), '\n');
    win::reg::ParseHiveText(again, written);
    EXPECT_EQ(AllValues(*again.root), values) << written;
    EXPECT_EQ(AllValues(*read.root), values) << "read again from what was written";
    // Written once, the lines stand where the writer puts them: a new write copies them.
    EXPECT_EQ(win::reg::WriteHiveText(again), written);
  }
}

}  // namespace
