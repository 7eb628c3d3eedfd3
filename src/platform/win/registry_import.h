// The store's changes as a .reg import file, for handing them to a running Wine server
// ("wine reg import"), which keeps the prefix's registry in memory until it ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/registry_store.h"

namespace win::reg {

// What the change sets name, as it stands in the hive's tree now: deleted keys first,
// then created keys, then changed values ("name"=- for a deleted one). Every value is
// written as hex(type) bytes, so that its type and data stay as they are. rootName: how
// the file names the hive's root ("HKEY_LOCAL_MACHINE").
std::u16string ChangesAsRegText(const Hive& hive, const Changes& changes, std::u16string_view rootName);

// A whole import file of the text: the header and the text in UTF-16LE after its byte
// order mark, as Wine's own tools read it with every character kept.
std::string RegImportFile(std::u16string_view body);

}  // namespace win::reg
