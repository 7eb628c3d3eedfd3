#include "actions/cmp_TProgramManager.h"

#include <optional>

#include "foundation/cmp_TTranslator.h"
#include "foundation/routines_Strings.h"

namespace actions {
namespace {

// Translated first, then filled in; a translation that does not fit the arguments must
// not lose the message, so the English format is used instead.
template <typename... A>
std::string TranslatedFormat(std::string_view fmt, const A&... args) {
  const std::string translated = foundation::TranslateEnglishText(fmt);
  try {
    return vcl::Format(translated, args...);
  } catch (const vcl::EConvertError&) {
    return vcl::Format(fmt, args...);
  }
}

// A name that becomes part of a format string shows as it stands.
std::string EscapePercent(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

bool HasControlCharacter(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 32) return true;
  return false;
}

// A text in the double quotes that the command language gives it; nothing when it
// holds a quote or a control character, which no quoting carries.
std::optional<std::string> QuotedArgument(std::string_view value) {
  if (HasControlCharacter(value) || value.find('"') != std::string_view::npos) return std::nullopt;
  return "\"" + std::string(value) + "\"";
}

// A field as it stands when Program Manager reads it back unchanged (quoted parts such
// as a quoted program path included; blanks around it mean nothing), else quoted;
// nothing when neither is safe.
std::optional<std::string> MacroArgument(std::string_view value) {
  if (HasControlCharacter(value)) return std::nullopt;
  bool quoted = false;
  bool plain = true;
  for (char c : value) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && (c == ',' || c == '(' || c == ')' || c == '[' || c == ']'))
      plain = false;
  }
  if (plain && !quoted) return std::string(value);
  return QuotedArgument(value);
}

constexpr std::size_t kMaxCommand = 255;  // the command buffer holds 256 characters with its terminator

}  // namespace

// ---- Exceptions ---------------------------------------------------------------------------

EAIPMError::EAIPMError()
    : EAI(foundation::TranslateEnglishText(
          "The TProgramManager object was unable to communicate with Program Manager")) {}

EAIPMCannotOpen::EAIPMCannotOpen()
    : EAIPMError(foundation::TranslateEnglishText(
          "The TProgramManager object was unable to establish a link with Program Manager")) {}

EAIPMCannotOpenGroup::EAIPMCannotOpenGroup(const std::string& Group)
    : EAIPMError(
          TranslatedFormat("The TProgramManager object was unable to open the following program group: %s", Group)),
      ProgramGroup(Group) {}

EAIPMCannotCreateGroup::EAIPMCannotCreateGroup(const std::string& Group)
    : EAIPMError(
          TranslatedFormat("The TProgramManager object was unable to create the following program group: %s", Group)),
      ProgramGroup(Group) {}

EAIPMCannotAddItem::EAIPMCannotAddItem(const std::string& Group, const std::string& Item, const std::string& Args)
    : EAIPMError(TranslatedFormat(
          "The TProgramManager object was unable to add the following program item: " + EscapePercent(Item) +
              " to the following group: %s. The arguments passed to " + " Program Manager were: %s",
          Group, Args)),
      ProgramGroup(Group),
      ProgramItem(Item),
      Arguments(Args) {}

EAIPMCannotReplaceItem::EAIPMCannotReplaceItem(const std::string& Group, const std::string& Item)
    : EAIPMError(TranslatedFormat(std::string("The TProgramManager object was unable to replace the following program "
                                              "item: %s") +
                                      " to the following group: %s",
                                  Item, Group)),
      ProgramGroup(Group),
      ProgramItem(Item) {}

// ---- TProgramManager ----------------------------------------------------------------------

const vcl::TClassInfo& TProgramManager::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TProgramManager>("TProgramManager", &TComponent::StaticClass()).Build();
  return info;
}

TProgramManager::TProgramManager(vcl::TComponent* AOwner)
    : TComponent(AOwner), conversation_(new vcl::TDdeClientConv(this)) {}

TProgramManager::~TProgramManager() {
  if (connected_) conversation_->CloseLink();
}

void TProgramManager::Open() {
  if (connected_) return;
  conversation_->SetConnectMode(vcl::TDataMode::ddeManual);
  conversation_->SetLink("PROGMAN", "PROGMAN");
  connected_ = conversation_->OpenLink();
  if (!connected_) throw EAIPMCannotOpen();
}

bool TProgramManager::Send(const std::string& Command) {
  // A longer command would be cut, and a cut command does something else.
  if (Command.size() > kMaxCommand) return false;
  return conversation_->ExecuteMacro(Command.c_str(), false);
}

void TProgramManager::GetGroups(vcl::TStrings& Groups) {
  Open();
  Groups.SetText(conversation_->RequestData("Groups").value_or(""));
}

void TProgramManager::LoadGroup(std::string GroupName) {
  currentGroup_.clear();
  groupLines_.Clear();
  Open();
  if (auto reply = conversation_->RequestData(GroupName)) {
    groupLines_.SetText(*reply);
    currentGroup_ = std::move(GroupName);
  }
}

void TProgramManager::CreateGroup(const std::string& GroupName) {
  if (GroupName.empty()) return;
  Open();
  const auto name = QuotedArgument(GroupName);
  if (!name || !Send("[CreateGroup(" + *name + ")]")) throw EAIPMCannotCreateGroup(GroupName);
  LoadGroup(GroupName);
}

void TProgramManager::ShowCurrentGroup() {
  const auto name = MacroArgument(currentGroup_);
  if (!name || !Send("[ShowGroup(" + *name + ",8)]")) throw EAIPMCannotOpenGroup(currentGroup_);
}

void TProgramManager::AddItem(const std::string& CommandLine, const std::string& ItemName, const std::string& IconPath,
                              int IconIndex, const std::string& WorkingDir, const std::string& HotKey) {
  if (currentGroup_.empty()) return;
  Open();
  ShowCurrentGroup();
  const std::string index = vcl::IntToStr(IconIndex);
  const auto cmd = MacroArgument(CommandLine);
  const auto name = MacroArgument(ItemName);
  const auto icon = MacroArgument(IconPath);
  const auto dir = MacroArgument(WorkingDir);
  const auto key = MacroArgument(HotKey);
  if (!cmd || !name || !icon || !dir || !key) {
    throw EAIPMCannotAddItem(currentGroup_, ItemName,
                             "[AddItem(" + CommandLine + "," + ItemName + "," + IconPath + "," + index + "," + ",," +
                                 WorkingDir + "," + HotKey + ")]");
  }
  const std::string command =
      "[AddItem(" + *cmd + "," + *name + "," + *icon + "," + index + "," + ",," + *dir + "," + *key + ")]";
  if (!Send(command)) throw EAIPMCannotAddItem(currentGroup_, ItemName, command);
  LoadGroup(currentGroup_);
}

void TProgramManager::ReplaceItem(const std::string& ItemName) {
  if (currentGroup_.empty()) return;
  Open();
  ShowCurrentGroup();
  const auto name = QuotedArgument(ItemName);
  if (!name || !Send("[ReplaceItem(" + *name + ")]")) throw EAIPMCannotReplaceItem(currentGroup_, ItemName);
  LoadGroup(currentGroup_);
}

int TProgramManager::ItemCount() const { return groupLines_.Count() < 2 ? 0 : groupLines_.Count() - 1; }

std::string TProgramManager::GetItemField(int Item, int Field) const {
  // Line 0 describes the group, and a negative number names no line either.
  if (Item < 1 || Item > groupLines_.Count() - 1) return "";
  return StripQuotes(foundation::GetToken(groupLines_[Item], Field, ","));
}

std::string TProgramManager::ItemName(int Item) const { return StripQuotes(GetItemField(Item, 1)); }

std::string TProgramManager::ItemCommandLine(int Item) const { return StripQuotes(GetItemField(Item, 2)); }

int TProgramManager::FindItem(const std::string& Name) const {
  for (int i = 1; i <= ItemCount(); ++i)
    if (ItemName(i) == Name) return i;
  return -1;
}

std::string TProgramManager::StripQuotes(std::string_view Text) {
  // The closing quote goes only with an opening one, so a lone quote stays as it is.
  if (Text.size() > 1 && Text.front() == '"') {
    Text.remove_prefix(1);
    if (!Text.empty() && Text.back() == '"') Text.remove_suffix(1);
  }
  return std::string(Text);
}

// ---- The engine's instance ----------------------------------------------------------------

TProgramManager* ProgramManager = nullptr;

void StartProgramManagerUnit() {
  if (ProgramManager) throw vcl::Exception("The Program Manager client is already started");
  ProgramManager = new TProgramManager(nullptr);
}

void StopProgramManagerUnit() {
  delete ProgramManager;
  ProgramManager = nullptr;
}

}  // namespace actions
