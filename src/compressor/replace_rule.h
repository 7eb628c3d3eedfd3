// Where the compressor meets the replace-or-keep decision and the version reader.
#pragma once

#include <string>

#include "platform/win/datetime.h"

namespace compressor {

// The replace rules, in the order of the decision's comparison modes.
enum TOverwriteType { owAlways, owNever, owVersion, owDate, owVersionDate };

// Answers of the decision: 0 failed, 1 same, 2 replace, 3 keep.
using ReplaceByNameFn = int (*)(const std::string& source, const std::string& dest,
                                TOverwriteType mode);
using ReplaceByInfoFn = int (*)(const std::string& newVersion, const std::string& dest,
                                TOverwriteType mode, win::TDateTime newDate);
using FileVersionFn = std::string (*)(const std::string& fileName);

// The engine points these at the version reader's class functions at start-up;
// until it does, every existing file is replaced and sources carry no version.
struct ReplaceRule {
  ReplaceByNameFn byName;
  ReplaceByInfoFn byInfo;
  FileVersionFn fileVersion;
};
ReplaceRule& CurrentReplaceRule();
void SetReplaceRule(const ReplaceRule& rule);
void ResetReplaceRule();

int IsFileNewerByName(const std::string& source, const std::string& dest, TOverwriteType mode);
int IsFileNewerByInfo(const std::string& newVersion, const std::string& dest,
                      TOverwriteType mode, win::TDateTime newDate);
std::string SourceFileVersion(const std::string& fileName);

}  // namespace compressor
