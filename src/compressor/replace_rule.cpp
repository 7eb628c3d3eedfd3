/*
 * Routes each replace-or-keep question and version lookup through one shared table of function
 * pointers. The table starts with the defaults, so calls work before SetReplaceRule runs;
 * SetReplaceRule copies a whole new table in and ResetReplaceRule brings the defaults back.
 */
#include "compressor/replace_rule.h"

namespace compressor {
namespace {

int AlwaysReplaceByName(const std::string&, const std::string&, TOverwriteType) { return 2; }
int AlwaysReplaceByInfo(const std::string&, const std::string&, TOverwriteType, win::TDateTime) {
  return 2;
}
std::string NoVersion(const std::string&) { return {}; }

constexpr ReplaceRule kDefaultRule{AlwaysReplaceByName, AlwaysReplaceByInfo, NoVersion};

}  // namespace

ReplaceRule& CurrentReplaceRule() {
  // Built on first use, so a call made during another file's static initialisation still finds a
  // filled rule.
  static ReplaceRule rule = kDefaultRule;
  return rule;
}
// All three pointers must be set, since the calls below do not test them.
void SetReplaceRule(const ReplaceRule& rule) { CurrentReplaceRule() = rule; }
void ResetReplaceRule() { CurrentReplaceRule() = kDefaultRule; }

int IsFileNewerByName(const std::string& source, const std::string& dest, TOverwriteType mode) {
  return CurrentReplaceRule().byName(source, dest, mode);
}
int IsFileNewerByInfo(const std::string& newVersion, const std::string& dest,
                      TOverwriteType mode, win::TDateTime newDate) {
  return CurrentReplaceRule().byInfo(newVersion, dest, mode, newDate);
}
std::string SourceFileVersion(const std::string& fileName) {
  return CurrentReplaceRule().fileVersion(fileName);
}

}  // namespace compressor
