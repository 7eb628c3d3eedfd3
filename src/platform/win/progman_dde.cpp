/*
 * Answers the DDE commands of Program Manager with folders and shell links: a group is a folder
 * under a Programs folder, an item a ".lnk" file in it. Execute parses a macro completely and then
 * runs its commands one after the other, while Request describes the groups on disk as text. A
 * conversation remembers its current group and whether it has ended. CreateGroup or ShowGroup has
 * to succeed before items can be added or removed, since those commands name no group.
 */
#include "platform/win/progman_dde.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "platform/win/shell_folders.h"
#include "platform/win/shell_link.h"

namespace fs = std::filesystem;

namespace win {
namespace {

// ---- The command language -----------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads "[Name(parameter,...)]" commands from left to right with a single position that is never
// set back, so one parser serves one Parse. "[CreateGroup(Tools)][ExitProgman]" gives two
// commands, the second without parameters. The text is only viewed and must outlive the parser.
class MacroParser {
 public:
  explicit MacroParser(std::string_view text) : s_(text) {}

  std::optional<std::vector<ProgmanCommand>> Parse() {
    std::vector<ProgmanCommand> commands;
    SkipBlanks();
    // A macro of blanks alone is refused instead of counting as an empty list of commands.
    if (AtEnd()) return std::nullopt;
    while (!AtEnd()) {
      auto command = Command();
      if (!command) return std::nullopt;
      commands.push_back(std::move(*command));
      SkipBlanks();
    }
    return commands;
  }

 private:
  // The name consists of letters and digits, and the parentheses may be missing. Blanks are
  // allowed around the name and before "]".
  std::optional<ProgmanCommand> Command() {
    if (!Take('[')) return std::nullopt;
    SkipBlanks();
    ProgmanCommand command;
    while (!AtEnd() && std::isalnum(static_cast<unsigned char>(s_[pos_]))) command.name += s_[pos_++];
    if (command.name.empty()) return std::nullopt;
    SkipBlanks();
    if (Take('(')) {
      if (!Parameters(command.args, command.quoted)) return std::nullopt;
      SkipBlanks();
    }
    if (!Take(']')) return std::nullopt;
    return command;
  }

  // Entered behind the "(". args and quoted grow together, so quoted[i] always speaks of args[i].
  bool Parameters(std::vector<std::string>& args, std::vector<bool>& quoted) {
    for (;;) {
      auto arg = Parameter();
      if (!arg) return false;
      args.push_back(std::move(*arg));
      // Has to be read before the next Parameter call, which overwrites it.
      quoted.push_back(lastWasQuoted_);
      if (Take(')')) break;
      if (!Take(',')) return false;
    }
    // "()" has no parameters rather than one empty one.
    if (args.size() == 1 && args[0].empty() && !lastWasQuoted_) {
      args.clear();
      quoted.clear();
    }
    return true;
  }

  // Stops at the "," or ")" without taking it, so that Parameters can tell whether another one
  // follows. The quotes stay in raw until the blanks outside them are trimmed; blanks inside them
  // are kept.
  std::optional<std::string> Parameter() {
    std::string raw;
    bool quoted = false;
    for (; !AtEnd(); ++pos_) {
      const char c = s_[pos_];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted) {
        if (c == ',' || c == ')') break;
        // Outside quotes these would blur where a command ends, so a path with parentheses has to
        // stand in quotes.
        if (c == '[' || c == ']' || c == '(') return std::nullopt;
      }
      raw += c;
    }
    // An open quote or a text that ends before "," or ")" makes the whole macro invalid.
    if (quoted || AtEnd()) return std::nullopt;
    const auto first = raw.find_first_not_of(" \t");
    raw = first == std::string::npos ? "" : raw.substr(first, raw.find_last_not_of(" \t") - first + 1);
    // True only when one pair encloses everything: "a b" loses its quotes, while "C:\a b.exe" /x
    // keeps them, because its second quote is not the last character. SplitCommandLine needs them
    // there to find the program's end.
    lastWasQuoted_ = raw.size() >= 2 && raw.front() == '"' && raw.back() == '"' && raw.find('"', 1) == raw.size() - 1;
    if (lastWasQuoted_) raw = raw.substr(1, raw.size() - 2);
    return raw;
  }

  bool AtEnd() const { return pos_ >= s_.size(); }
  // Moves on only when the character fits, so callers can try one after another.
  bool Take(char c) {
    if (AtEnd() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(s_[pos_])) ++pos_;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool lastWasQuoted_ = false;
};

// The whole text has to be the number: "3x", " 3", "+3" and an empty text are refused, and so is a
// value too large for long.
std::optional<long> Number(std::string_view text, long low, long high) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return std::nullopt;
  return v;
}

// An empty optional parameter counts as 0.
std::optional<long> OptionalNumber(const std::vector<std::string>& args, std::size_t i, long low, long high) {
  if (i >= args.size() || args[i].empty()) return 0;
  return Number(args[i], low, high);
}

// ---- Groups as folders ----------------------------------------------------------------

bool IsValidName(std::string_view name) {
  // A name becomes one piece of a path, so separators are refused, and so are names of dots alone
  // such as "..", which would lead out of the folder.
  if (name.empty() || name.find_first_not_of('.') == std::string_view::npos) return false;
  // The cast keeps letters above 127 valid; as negative chars they would count as control
  // characters.
  return std::ranges::none_of(
      name, [](char c) { return static_cast<unsigned char>(c) < 32 || std::strchr("\\/:*?\"<>|", c) != nullptr; });
}

std::optional<std::string> ShellFolder(HKEY root, const char* value) {
  auto text = ReadRegText(root, kShellFoldersKey, value);
  // An empty value counts as missing; otherwise a group "Tools" would get the path "\Tools".
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> ProgramsFolder(bool common) {
  return common ? ShellFolder(HKEY_LOCAL_MACHINE, "Common Programs") : ShellFolder(HKEY_CURRENT_USER, "Programs");
}

struct Group {
  std::string name;
  std::string folder;  // Windows path
};

// The name is checked before a path is built from it, because it comes straight from the client.
// The result keeps the client's spelling, which may differ from the folder's in letter case.
std::optional<Group> FindGroupIn(std::string_view name, bool common) {
  if (!IsValidName(name)) return std::nullopt;
  auto programs = ProgramsFolder(common);
  if (!programs) return std::nullopt;
  std::string folder = *programs + "\\" + std::string(name);
  if (!PathIsDirectory(folder)) return std::nullopt;
  return Group{std::string(name), std::move(folder)};
}

// A group named without its area is looked for among the personal groups first.
std::optional<Group> FindGroup(std::string_view name, std::optional<bool> common) {
  // A named area is final: there is no second look in the other one.
  if (common) return FindGroupIn(name, *common);
  if (auto g = FindGroupIn(name, false)) return g;
  return FindGroupIn(name, true);
}

// The names of the entries of a folder that pass the filter, in code page 1252.
std::vector<std::string> FolderEntries(std::string_view folder,
                                       const std::function<bool(const fs::directory_entry&)>& keep) {
  std::vector<std::string> names;
  const auto dir = ResolvePath(folder);
  std::error_code ec;
  if (!dir) return names;
  // An error ends the loop and leaves the names found so far.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
    if (keep(*it)) names.push_back(HostNameToAnsi(it->path().filename().string()));
  // A directory is read in no certain order; sorting makes the replies repeatable.
  std::ranges::sort(names, [](const std::string& a, const std::string& b) { return lstrcmpi(a, b) < 0; });
  return names;
}

// Personal groups come first, and a common group of the same name is left out, in line with
// FindGroup, which would give the personal one for that name. Each area is sorted by itself.
std::vector<std::string> GroupNames() {
  std::vector<std::string> names;
  for (bool common : {false, true}) {
    auto programs = ProgramsFolder(common);
    if (!programs) continue;
    for (std::string& n : FolderEntries(*programs, [](const fs::directory_entry& e) { return e.is_directory(); }))
      if (std::ranges::none_of(names, [&](const std::string& have) { return lstrcmpi(have, n) == 0; }))
        names.push_back(std::move(n));
  }
  return names;
}

bool IsLinkFileName(std::string_view name) {
  // A file called just ".lnk" is no item, as its name would be empty.
  return name.size() > 4 && lstrcmpi(name.substr(name.size() - 4), ".lnk") == 0;
}

// The item's name must have passed IsValidName, or the file could lie outside the group's folder.
std::string LinkFile(const Group& group, std::string_view item) {
  return group.folder + "\\" + std::string(item) + ".lnk";
}

// ---- Items as shell links -------------------------------------------------------------

struct CommandLine {
  std::string program;
  std::string arguments;
};

// A command line that stood in quotes as a whole is all program.
CommandLine SplitCommandLine(std::string_view text, bool quoted) {
  // The parser has already removed the quotes, so a split at the first blank would cut "C:\My
  // Tools\a.exe" to "C:\My".
  if (quoted) return {std::string(text), ""};
  const auto first = text.find_first_not_of(' ');
  text = first == std::string_view::npos ? "" : text.substr(first);
  std::size_t end = 0;
  CommandLine line;
  // For "C:\a b.exe" /x the closing quote is at 11: the program is the 10 characters from 1, and
  // the search for arguments starts at 12 and finds "/x".
  if (!text.empty() && text.front() == '"') {
    end = text.find('"', 1);
    line.program = std::string(text.substr(1, end == std::string_view::npos ? end : end - 1));
    end = end == std::string_view::npos ? text.size() : end + 1;
  } else {
    // Without a blank, find gives npos; min turns that into the size, so the whole text is the
    // program and no arguments follow.
    end = std::min(text.find(' '), text.size());
    line.program = std::string(text.substr(0, end));
  }
  const auto args = text.find_first_not_of(' ', end);
  if (args != std::string_view::npos) line.arguments = std::string(text.substr(args));
  return line;
}

// The reverse of SplitCommandLine: a path with a blank gets quotes, so that it can be told from
// its arguments again.
std::string JoinCommandLine(const ShellLink& link) {
  std::string line = link.path.find(' ') != std::string::npos ? "\"" + link.path + "\"" : link.path;
  if (!link.arguments.empty()) line += " " + link.arguments;
  return line;
}

// "C:\Tools\Edit.exe" gives "Edit".
std::string DefaultItemName(std::string_view program) {
  const auto slash = program.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  const auto dot = name.rfind('.');
  // Only the last extension goes, so "a.b.exe" gives "a.b". A name that begins with its only dot
  // is kept whole, since nothing would be left of it.
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Line 0 describes the group; each further line one item, text fields in double quotes.
std::string GroupReply(const Group& group) {
  std::vector<std::string> lines;
  for (const std::string& file : FolderEntries(group.folder, [](const fs::directory_entry& e) {
         return e.is_regular_file() && IsLinkFileName(e.path().filename().string());
       })) {
    ShellLink link;
    try {
      link = LoadShellLink(group.folder + "\\" + file);
    } catch (const ShellLinkError&) {
      continue;  // not an item Program Manager can show
    }
    // The last 4 characters are the ".lnk" that FolderEntries was asked for. The closing 1 or 0
    // reverses the way AddItem turns its minimize parameter into a show command.
    lines.push_back(Quoted(file.substr(0, file.size() - 4)) + "," + Quoted(JoinCommandLine(link)) + "," +
                    Quoted(link.workingDirectory) + "," + Quoted(link.iconLocation) + ",0,0," +
                    std::to_string(link.iconIndex) + "," + std::to_string(link.hotKey) + "," +
                    (link.showCommand == SW_SHOWMINNOACTIVE ? "1" : "0"));
  }
  std::string reply = Quoted(group.name) + "," + Quoted(group.folder) + "," + std::to_string(lines.size()) + "\r\n";
  for (const std::string& line : lines) reply += line + "\r\n";
  return reply;
}

// ---- The conversation -----------------------------------------------------------------

class ProgmanConversation : public DdeConversation {
 public:
  DdeAck Execute(std::string_view macro) override {
    if (ended_) return DdeAck::NotSent;
    // Parsing comes before any action, so a syntax error at the end of a macro leaves the folders
    // untouched. A command that fails while running does not undo the ones before it.
    auto commands = ParseProgmanMacro(macro);
    if (!commands) return DdeAck::Rejected;
    // Program Manager stops at the first command it cannot carry out.
    for (const ProgmanCommand& c : *commands)
      if (!Run(c)) return DdeAck::Rejected;
    return DdeAck::Done;
  }

  std::optional<std::string> Request(std::string_view item) override {
    if (ended_) return std::nullopt;
    // Tested ahead of the group names, so "Groups" always gives the list, even if a group is
    // called that.
    if (lstrcmpi(item, "Groups") == 0) {
      std::string reply;
      for (const std::string& name : GroupNames()) reply += name + "\r\n";
      return reply;
    }
    // A request cannot name an area, so a personal group hides a common one of the same name.
    if (auto group = FindGroup(item, std::nullopt)) return GroupReply(*group);
    return std::nullopt;
  }

 private:
  using Args = std::vector<std::string>;

  // Names match without regard to case, and an unknown one fails. Fits stands before each handler,
  // which is why the handlers index their required parameters unchecked; c.quoted[0] also relies
  // on it, as quoted is as long as args.
  bool Run(const ProgmanCommand& c) {
    const Args& a = c.args;
    if (lstrcmpi(c.name, "CreateGroup") == 0) return Fits(a, 1, 3) && CreateGroup(a);
    if (lstrcmpi(c.name, "ShowGroup") == 0) return Fits(a, 2, 3) && ShowGroup(a);
    if (lstrcmpi(c.name, "AddItem") == 0) return Fits(a, 1, 9) && AddItem(a, c.quoted[0]);
    if (lstrcmpi(c.name, "DeleteGroup") == 0) return Fits(a, 1, 2) && DeleteGroup(a);
    if (lstrcmpi(c.name, "DeleteItem") == 0) return Fits(a, 1, 1) && RemoveItem(a[0]);
    if (lstrcmpi(c.name, "ReplaceItem") == 0) return Fits(a, 1, 1) && RemoveItem(a[0]);
    if (lstrcmpi(c.name, "ExitProgman") == 0) return Fits(a, 0, 1) && Exit();
    return false;
  }

  static bool Fits(const Args& a, std::size_t low, std::size_t high) { return a.size() >= low && a.size() <= high; }

  // The common-group flag: absent (which), 0 or 1; anything else is not valid.
  struct CommonArg {
    bool valid = true;
    std::optional<bool> which;
  };
  static CommonArg CommonFlag(const Args& a, std::size_t i) {
    // A flag left out is valid, but one that is there and empty is not, because Number refuses an
    // empty text.
    if (i >= a.size()) return {};
    auto v = Number(a[i], 0, 1);
    if (!v) return {false, {}};
    return {true, *v == 1};
  }

  bool CreateGroup(const Args& a) {
    // The second parameter names a group file, which folders do not need.
    const auto common = CommonFlag(a, 2);
    if (!common.valid || !IsValidName(a[0])) return false;
    // Without the flag a new group is a personal one.
    const bool inCommon = common.which.value_or(false);
    auto programs = ProgramsFolder(inCommon);
    if (!programs) return false;
    Group group{a[0], *programs + "\\" + a[0]};
    if (!MakeSureDirectoryPathExists(group.folder)) return false;
    // Set only once the folder stands, so after a failed command the former group stays current.
    current_ = std::move(group);
    return true;
  }

  bool ShowGroup(const Args& a) {
    const auto common = CommonFlag(a, 2);
    // The second parameter must be a number from 1 to 8 but has no further effect.
    if (!common.valid || !Number(a[1], 1, 8)) return false;
    auto group = FindGroup(a[0], common.which);
    if (!group) return false;
    current_ = std::move(group);
    return true;
  }

  bool DeleteGroup(const Args& a) {
    const auto common = CommonFlag(a, 1);
    if (!common.valid) return false;
    auto group = FindGroup(a[0], common.which);
    if (!group) return false;
    const auto dir = ResolvePath(group->folder);
    std::error_code ec;
    // Removes the folder with everything in it, not just the links. remove_all reports failure as
    // the largest value of its type, hence the comparison with -1.
    if (!dir || fs::remove_all(*dir, ec) == static_cast<std::uintmax_t>(-1) || ec) return false;
    // Compared by folder, as a personal and a common group can share a name. Without the reset, a
    // folder created again later would silently become current.
    if (current_ && lstrcmpi(current_->folder, group->folder) == 0) current_.reset();
    return true;
  }

  // Ends this conversation; the shell itself stays and answers new ones.
  bool Exit() {
    ended_ = true;
    return true;
  }

  // Looks at the disk each time, since the folder can vanish between two commands.
  bool CurrentGroupExists() const { return current_ && PathIsDirectory(current_->folder); }

  // AddItem(command line[, name[, icon path[, icon index[, x, y[, folder[, hot key[, minimize]]]]]]]).
  bool AddItem(const Args& a, bool quotedCommandLine) {
    if (!CurrentGroupExists() || a[0].empty()) return false;
    // A parameter left out reads as empty, so both get the same default.
    auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    const CommandLine line = SplitCommandLine(a[0], quotedCommandLine);
    const std::string name = arg(1).empty() ? DefaultItemName(line.program) : arg(1);
    const auto iconIndex = OptionalNumber(a, 3, INT32_MIN, INT32_MAX);
    // The position is checked like the other numbers and then dropped; the link is given none.
    const auto x = OptionalNumber(a, 4, INT32_MIN, INT32_MAX);
    const auto y = OptionalNumber(a, 5, INT32_MIN, INT32_MAX);
    // The limit makes the later cast to 16 bits lossless.
    const auto hotKey = OptionalNumber(a, 7, 0, 0xFFFF);
    const auto minimize = OptionalNumber(a, 8, INT32_MIN, INT32_MAX);
    // All parameters are checked before the link is written, so a bad one leaves no file behind.
    if (line.program.empty() || !IsValidName(name) || !iconIndex || !x || !y || !hotKey || !minimize) return false;
    ShellLink link;
    link.path = line.program;
    link.arguments = line.arguments;
    link.iconLocation = arg(2);
    link.iconIndex = static_cast<int>(*iconIndex);
    link.workingDirectory = arg(6);
    link.hotKey = static_cast<std::uint16_t>(*hotKey);
    link.showCommand = *minimize != 0 ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL;
    return SaveShellLink(link, LinkFile(*current_, name));
  }

  // A replaced item goes now; the next item added takes its place, and a folder has no places.
  bool RemoveItem(const std::string& name) {
    // The name check keeps the deletion inside the current group's folder.
    if (!CurrentGroupExists() || !IsValidName(name)) return false;
    return DeleteFile(LinkFile(*current_, name));
  }

  // Empty until CreateGroup or ShowGroup succeeds, and again after this group is deleted.
  std::optional<Group> current_;
  // Never set back. Execute looks at it only on entry, so commands behind ExitProgman in the same
  // macro still run.
  bool ended_ = false;
};

}  // namespace

std::optional<std::vector<ProgmanCommand>> ParseProgmanMacro(std::string_view macro) {
  return MacroParser(macro).Parse();
}

// Any other topic gives null. Each connection has its own current group, so clients do not disturb
// each other's.
std::unique_ptr<DdeConversation> ConnectProgramManager(std::string_view topic) {
  if (lstrcmpi(topic, "PROGMAN") != 0) return nullptr;
  return std::make_unique<ProgmanConversation>();
}

}  // namespace win
