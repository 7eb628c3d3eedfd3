#include "platform/vcl/bigini.h"

#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"

namespace vcl {
namespace {

// Names are trimmed of blanks only, as the lines are read: control characters are part
// of a name, so a name never loses what keeps its line from reading as something else.
std::string Trimmed(std::string_view name) { return std::string(win::TrimIniBlanks(name)); }

std::string Folded(std::string_view name) { return AnsiUpperCase(Trimmed(name)); }

bool IsBlank(const win::IniLine& line) { return win::TrimIniBlanks(line.text).empty(); }

}  // namespace

TBigIniFile::TBigIniFile(std::string FileName) : TCustomIniFile(std::move(FileName)) { Load(); }

TBigIniFile::~TBigIniFile() {
  if (!modified_) return;
  try {
    UpdateFile();
  } catch (const Exception&) {
  }
}

void TBigIniFile::Load() {
  if (!FileExists(FileName())) return;
  win::File file = win::File::Open(FileName(), win::OpenMode::Read);
  const std::int64_t size = file.IsOpen() ? file.Size() : -1;
  std::string content(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size < 0 || file.Read(content.data(), content.size()) != content.size()) {
    unreadable_ = true;
    return;
  }
  for (auto& line : win::ParseIniText(content, &encoding_)) AddLine(std::move(line));
}

void TBigIniFile::AddLine(win::IniLine line) {
  if (line.kind == win::IniLine::Kind::Section) {
    // The first section of a name is the one that answers, as with the profile routines.
    index_.emplace(Folded(line.name), sections_.size());
    sections_.push_back(TSection{std::move(line), {}, {}, false});
    return;
  }
  if (sections_.empty()) {
    preamble_.push_back(std::move(line));
    return;
  }
  TSection& s = sections_.back();
  if (line.kind == win::IniLine::Kind::Key) s.keys.emplace(Folded(line.name), s.lines.size());
  s.lines.push_back(std::move(line));
}

TBigIniFile::TSection* TBigIniFile::Find(std::string_view name) {
  const auto it = index_.find(Folded(name));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

TBigIniFile::TSection& TBigIniFile::FindOrAdd(std::string_view name) {
  if (TSection* s = Find(name)) return *s;
  // A new section is set off from what stands before it by a blank line.
  std::vector<win::IniLine>& last = sections_.empty() ? preamble_ : sections_.back().lines;
  if (!sections_.empty() || !preamble_.empty()) {
    if (last.empty() || !IsBlank(last.back())) last.push_back(win::ParseIniLine(""));
  }
  sections_.push_back(TSection{win::ParseIniLine("[" + Trimmed(name) + "]"), {}, {}, false});
  index_[Folded(name)] = sections_.size() - 1;
  return sections_.back();
}

void TBigIniFile::IndexKeys(TSection& section) {
  section.keys.clear();
  for (std::size_t i = 0; i < section.lines.size(); ++i) {
    const auto& line = section.lines[i];
    if (line.kind == win::IniLine::Kind::Key) section.keys.emplace(Folded(line.name), i);
  }
}

std::string TBigIniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) {
  if (const auto* s = Find(Section)) {
    if (const auto k = s->keys.find(Folded(Ident)); k != s->keys.end()) return s->lines[k->second].value;
  }
  return std::string(Default);
}

void TBigIniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) {
  // Beyond what the profile routines refuse, a key needs a name here.
  if (!win::IsWritableIniEntry(Section, Ident, Value) || Trimmed(Ident).empty())
    RaiseUnwritableEntry(Section, Ident);
  auto& s = FindOrAdd(Section);
  modified_ = true;
  if (const auto k = s.keys.find(Folded(Ident)); k != s.keys.end()) {
    // The key keeps the spelling it has in the file.
    auto& line = s.lines[k->second];
    line = win::WithIniValue(line, Value);
    return;
  }
  // A new key follows the section's last line that is not blank; only blank lines
  // move, so the key index stays right.
  std::size_t at = s.lines.size();
  while (at > 0 && IsBlank(s.lines[at - 1])) --at;
  s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at),
                 win::ParseIniLine(Trimmed(Ident) + "=" + std::string(Value)));
  s.keys.emplace(Folded(Ident), at);
}

void TBigIniFile::ReadSection(std::string_view Section, TStrings& Strings) {
  Strings.Clear();
  const auto* s = Find(Section);
  if (!s) return;
  for (std::size_t i = 0; i < s->lines.size(); ++i) {
    // A key repeated in the section is listed once, where it answers.
    const auto& line = s->lines[i];
    if (line.kind == win::IniLine::Kind::Key && s->keys.at(Folded(line.name)) == i) Strings.Add(line.name);
  }
}

void TBigIniFile::EraseSection(std::string_view Section) {
  // Every section of the name goes, as the profile routines erase them.
  const std::string name = Folded(Section);
  for (auto& s : sections_) {
    if (!s.erased && Folded(s.header.name) == name) {
      s.erased = true;
      modified_ = true;
    }
  }
  index_.erase(name);
}

void TBigIniFile::DeleteKey(std::string_view Section, std::string_view Ident) {
  auto* s = Find(Section);
  if (!s) return;
  const std::string key = Folded(Ident);
  const auto before = s->lines.size();
  std::erase_if(s->lines, [&](const win::IniLine& line) {
    return line.kind == win::IniLine::Kind::Key && Folded(line.name) == key;
  });
  if (s->lines.size() == before) return;
  IndexKeys(*s);
  modified_ = true;
}

void TBigIniFile::UpdateFile() {
  if (unreadable_)
    throw EIniFileException(
        Format("Unable to write to %s: the file could not be read, and writing "
               "would replace what it holds",
               FileName()));
  std::vector<win::IniLine> all = preamble_;
  for (const auto& s : sections_) {
    if (s.erased) continue;
    all.push_back(s.header);
    all.insert(all.end(), s.lines.begin(), s.lines.end());
  }
  if (!win::StoreIniFile(FileName(), all, encoding_)) RaiseWriteError();
  modified_ = false;
}

}  // namespace vcl
