// The Program Manager client: program groups and items over a DDE conversation with "PROGMAN".
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/classes.h"
#include "platform/vcl/dde.h"
#include "platform/vcl/sysutils.h"

namespace actions {

// The client's own EAI, unrelated to the engine's (foundation::EAI); it is always named
// with its unit so that the two never meet.
namespace cmp_TProgramManager {
class EAI : public vcl::Exception {
 public:
  using Exception::Exception;
};
}  // namespace cmp_TProgramManager

// Messages are translated before their arguments are filled in. No code raises
// EAIPMError itself; it is the base to catch.
class EAIPMError : public cmp_TProgramManager::EAI {
 public:
  EAIPMError();

 protected:
  explicit EAIPMError(std::string message) : EAI(std::move(message)) {}
};

class EAIPMCannotOpen : public EAIPMError {
 public:
  EAIPMCannotOpen();
};

class EAIPMCannotOpenGroup : public EAIPMError {
 public:
  explicit EAIPMCannotOpenGroup(const std::string& Group);
  std::string ProgramGroup;
};

class EAIPMCannotCreateGroup : public EAIPMError {
 public:
  explicit EAIPMCannotCreateGroup(const std::string& Group);
  std::string ProgramGroup;
};

class EAIPMCannotAddItem : public EAIPMError {
 public:
  EAIPMCannotAddItem(const std::string& Group, const std::string& Item, const std::string& Args);
  std::string ProgramGroup;
  std::string ProgramItem;
  std::string Arguments;
};

class EAIPMCannotReplaceItem : public EAIPMError {
 public:
  EAIPMCannotReplaceItem(const std::string& Group, const std::string& Item);
  std::string ProgramGroup;
  std::string ProgramItem;
};

// Commands go out without waiting for Program Manager to carry them out; a command that
// cannot be sent raises. Names and fields that would change the command's syntax are
// sent in double quotes, and one that no quoting can carry (a double quote inside, a
// control character) or a command longer than 255 characters is not sent at all.
class TProgramManager : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TProgramManager(vcl::TComponent* AOwner);
  ~TProgramManager() override;

  bool Connected() const { return connected_; }
  vcl::TDdeClientConv& Conversation() const { return *conversation_; }
  const std::string& CurrentGroup() const { return currentGroup_; }
  const vcl::TStringList& GroupLines() const { return groupLines_; }

  // Links to "PROGMAN" once; raises EAIPMCannotOpen when Program Manager does not answer.
  virtual void Open();
  void GetGroups(vcl::TStrings& Groups);
  void LoadGroup(std::string GroupName);
  void CreateGroup(const std::string& GroupName);
  void AddItem(const std::string& CommandLine, const std::string& ItemName, const std::string& IconPath, int IconIndex,
               const std::string& WorkingDir, const std::string& HotKey);
  void ReplaceItem(const std::string& ItemName);

  // Items of the current group are numbered from 1; fields too (see the group reply).
  int ItemCount() const;
  std::string GetItemField(int Item, int Field) const;
  std::string ItemName(int Item) const;
  std::string ItemCommandLine(int Item) const;
  std::string ItemWorkingDir(int Item) const { return GetItemField(Item, 3); }
  std::string ItemIconPath(int Item) const { return GetItemField(Item, 4); }
  std::string ItemX(int Item) const { return GetItemField(Item, 5); }
  std::string ItemY(int Item) const { return GetItemField(Item, 6); }
  std::string ItemIconIndex(int Item) const { return GetItemField(Item, 7); }
  std::string ItemHotKey(int Item) const { return GetItemField(Item, 8); }
  // The first item of exactly that name (case counts), else -1.
  int FindItem(const std::string& Name) const;

  static std::string StripQuotes(std::string_view Text);

 private:
  bool Send(const std::string& Command);
  void ShowCurrentGroup();

  bool connected_ = false;
  vcl::TDdeClientConv* conversation_;  // owned as a component
  std::string currentGroup_;
  vcl::TStringList groupLines_;
};

// The engine's one client: made with no owner by StartProgramManagerUnit, freed by
// StopProgramManagerUnit; nullptr outside.
extern TProgramManager* ProgramManager;
// Raises when already started.
void StartProgramManagerUnit();
// Harmless when not started.
void StopProgramManagerUnit();

}  // namespace actions
