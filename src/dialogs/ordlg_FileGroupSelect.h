// The component-selection page: the file groups as a tree with a check box and a size per row,
// the chosen group's description and destination, and the disk space the chosen groups need on
// each drive. Every change is written at once into the groups.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dialogs/ordlg_ButtonPage.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/stdctrls.h"

namespace dialogs {

class TFileGroupSelectForm;

class IEFileGroupSelectForm : public foundation::IException {
 public:
  using IException::IException;
};

// The tree of file groups; each node's data is the group it shows.
class TGroupTreeView : public vcl::TTreeView {
 public:
  VCL_DECLARE_CLASS()
  explicit TGroupTreeView(vcl::TComponent* AOwner);
  TFileGroupSelectForm* Form = nullptr;

  void LoadGroups(engine::TInstallContainer* Container);
  void AddGroupNodes(engine::TInstallContainer* Container, vcl::TTreeNode* Node);
  engine::TFileContainer* GetSelectedGroup() const;
  // Both columns end where the tree's rows end, above its horizontal scroll bar.
  void ShowScrollSpacers();

  void Click() override;
  void KeyUp(std::uint16_t& Key, vcl::TShiftState Shift) override;

 private:
  void ArrangeColumns();
};

class TDriveSpaceListView : public vcl::TListView {
 public:
  VCL_DECLARE_CLASS()
  using vcl::TListView::TListView;
  TFileGroupSelectForm* Form = nullptr;
};

// A column of controls beside the tree, one per visible row; controls are made on demand, kept,
// and hidden when no row needs them.
class TFGSFList {
 public:
  TFGSFList(TFileGroupSelectForm& AForm, vcl::TPanel& APanel) : Form(AForm), Panel(APanel) {}
  virtual ~TFGSFList() = default;
  TFileGroupSelectForm& Form;
  vcl::TPanel& Panel;
  virtual void Arrange() = 0;

 protected:
  struct TRow {
    engine::TFileContainer* Group;
    vcl::TRect Rect;
  };
  // The tree's rows that lie in its visible height, top to bottom.
  std::vector<TRow> VisibleRows() const;
};

class TIncludeCheckBox : public vcl::TCheckBox {
 public:
  VCL_DECLARE_CLASS()
  using vcl::TCheckBox::TCheckBox;
  engine::TFileContainer* FileContainer = nullptr;
  // Set while Arrange sets the box's state: that is no choice of the user.
  bool Arranging = false;
  TFileGroupSelectForm* Form = nullptr;
  void Click() override;
};

class TSizeLabel : public vcl::TLabel {
 public:
  VCL_DECLARE_CLASS()
  using vcl::TLabel::TLabel;
  engine::TFileContainer* FileContainer = nullptr;
};

class TIncludeList : public TFGSFList {
 public:
  using TFGSFList::TFGSFList;
  void Arrange() override;
  const std::vector<TIncludeCheckBox*>& Boxes() const { return boxes_; }

 private:
  std::vector<TIncludeCheckBox*> boxes_;  // owned by the panel
};

class TSizeList : public TFGSFList {
 public:
  using TFGSFList::TFGSFList;
  void Arrange() override;
  const std::vector<TSizeLabel*>& Labels() const { return labels_; }

 private:
  std::vector<TSizeLabel*> labels_;  // owned by the panel
};

// The space the chosen groups need per drive, in the order the drives were met. Numbers are
// 64-bit and saturate; -1 means not known. Only the letters A to Z name a drive.
class TDriveSpaceTable {
 public:
  struct TRow {
    char Drive;
    std::int64_t Required;
    std::int64_t Available;
  };
  // The free bytes of a drive letter, -1 when they cannot be told.
  using TFreeSpace = std::function<std::int64_t(char Drive)>;
  explicit TDriveSpaceTable(TFreeSpace FreeSpace);
  // Adds Size to the drive's row, making the row (with the drive's free space) first.
  void AddDriveSpace(char Drive, std::int64_t Size);
  const std::vector<TRow>& Rows() const { return rows_; }

 private:
  TFreeSpace freeSpace_;
  std::vector<TRow> rows_;
};

// The free space of the file system behind a drive of the prefix; -1 for a drive that is not
// mapped or cannot be asked.
std::int64_t DriveFreeSpace(char Drive);

class TFileGroupSelectForm : public TButtonPage {
 public:
  VCL_DECLARE_CLASS()
  explicit TFileGroupSelectForm(vcl::TComponent* AOwner);
  ~TFileGroupSelectForm() override;

  std::unique_ptr<TIncludeList> IncludeList;
  std::unique_ptr<TSizeList> SizeList;
  TGroupTreeView* GroupTree = nullptr;       // owned by pnlGroups
  TDriveSpaceListView* DriveList = nullptr;  // owned by pnlDriveSpace
  // Set while the group's details are shown: the destination edit's change writes nothing back.
  bool Updating = false;

  vcl::TPanel* pnlGroups = nullptr;
  vcl::TPanel* pnlInclude = nullptr;
  vcl::TPanel* pnIncludeRightDivider = nullptr;
  vcl::TPanel* pnlIncludeSpacer = nullptr;
  vcl::TPanel* pnlSize = nullptr;
  vcl::TPanel* pnlSizeRightDivider = nullptr;
  vcl::TPanel* pnlSizeSpacer = nullptr;
  foundation::TTranslateLabel* GroupDescLabel = nullptr;
  vcl::TPanel* pnlDescriptionMemo = nullptr;
  vcl::TMemo* DescriptionMemo = nullptr;
  vcl::TEdit* DirectoryLabel = nullptr;
  foundation::TTranslateBitBtn* BrowseBtn = nullptr;
  vcl::TPanel* pnlDriveSpace = nullptr;
  // The free space of a drive; tests give their own.
  TDriveSpaceTable::TFreeSpace FreeSpace = DriveFreeSpace;

  // Shown only in a custom installation.
  bool SkipPage() override;
  // The group's own choice and the rule of the install types.
  bool IsGroupIncluded(const engine::TFileContainer& Group) const;
  void UpdateGroupDetails();
  void FillDriveSpaceList(TDriveSpaceListView* List, engine::TInstallContainer* Container);

  void DirectoryLabelChange(vcl::TObject* Sender);
  void BrowseBtnClick(vcl::TObject* Sender);
  // Next moves on only when every group that installs has a destination the run can use; the
  // first that has none is shown.
  void ProceedBtnClick(vcl::TObject* Sender);

 protected:
  void FillControls() override;
  engine::TInstallContainer* StartContainer() const override { return InstallComponent(); }

 private:
  void FormCreate(vcl::TObject* Sender);
  void CollectDriveSpace(TDriveSpaceTable& Table, engine::TFileContainer& Group) const;
};

}  // namespace dialogs
