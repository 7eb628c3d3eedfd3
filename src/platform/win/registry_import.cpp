/*
 * Writes a hive's changes out as .reg text. VisitChanges walks the changes and calls back for
 * deleted keys, keys and values; the callbacks append to one string, so a value belongs to the
 * last key header written before it. RegImportFile is a separate last step that puts the header in
 * front and turns the text into bytes.
 */
#include "platform/win/registry_import.h"

#include <vector>

namespace win::reg {
namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00\r\n";

// Walks up to the root, the key without a parent, then adds the names from the top down. The
// root's own name is left out because rootName stands for it.
void AppendKeyName(std::u16string& out, std::u16string_view rootName, const Key& key) {
  std::vector<const Key*> chain;
  for (const Key* k = &key; k->parent; k = k->parent) chain.push_back(k);
  out += rootName;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += u'\\';
    out += (*it)->Name();
  }
}

void AppendHeader(std::u16string& out, std::u16string_view rootName, const Key& key) {
  out += u"\r\n[";
  AppendKeyName(out, rootName, key);
  out += u"]\r\n";
}

void AppendValueName(std::u16string& out, std::u16string_view name) {
  if (name.empty()) {
    out += u'@';
    return;
  }
  out += u'"';
  for (char16_t c : name) {
    if (c == u'\\' || c == u'"') {
      out += u'\\';
      out += c;
    } else if (c == u'\n') {
      out += u"\\n";
    } else {
      out += c;
    }
  }
  out += u'"';
}

// Digits come out lowest first and are copied back in reverse: 0x1a is buffered as a, 1 and
// written as 1a. With minDigits 2, 5 becomes 05.
void AppendHex(std::u16string& out, std::uint32_t v, int minDigits) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  char16_t buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n < minDigits) buf[n++] = u'0';
  while (n > 0) out += buf[--n];
}

// A value "N" of type 1 with the bytes 0x41 and 0 becomes "N"=hex(1):41,00.
void AppendValue(std::u16string& out, const Value& value) {
  AppendValueName(out, value.name);
  out += u"=hex(";
  AppendHex(out, value.type, 1);
  out += u"):";
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    if (i) out += u',';
    AppendHex(out, value.data[i], 2);
  }
  out += u"\r\n";
}

}  // namespace

std::u16string ChangesAsRegText(const Hive& hive, const Changes& changes, std::u16string_view rootName) {
  std::u16string out;
  VisitChanges(hive, changes,
               {[&](const std::u16string& path) {
                  out += u"\r\n[-";
                  out += rootName;
                  out += u'\\';
                  out += path;
                  out += u"]\r\n";
                },
                [&](const Key& key) { AppendHeader(out, rootName, key); },
                [&](const Key&, std::u16string_view folded, const Value* value) {
                  if (value) {
                    AppendValue(out, *value);
                  } else {
                    AppendValueName(out, folded);
                    out += u"=-\r\n";
                  }
                }});
  return out;
}

std::string RegImportFile(std::u16string_view body) {
  std::string out;
  out.reserve(2 + 2 * (kHeader.size() + body.size()));
  out += "\xff\xfe";
  for (std::u16string_view part : {kHeader, body}) {
    for (char16_t c : part) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
  }
  return out;
}

}  // namespace win::reg
