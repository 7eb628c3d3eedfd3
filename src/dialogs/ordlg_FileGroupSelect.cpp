/*
 * Lets the user choose which file groups to install and where each goes, and shows the disk space
 * this needs. FormCreate builds the tree, the two columns and the drive list; FillControls loads
 * the groups into the tree first, since the columns copy its row positions and the details follow
 * its selection. Ticking a box, editing the path or browsing writes straight into the
 * TFileContainer behind a node, with no copy to apply later. IsGroupIncluded decides for the
 * boxes, the space sum and the check on Next alike.
 */
#include "dialogs/ordlg_FileGroupSelect.h"

#include <limits>

#include "dialogs/ordlg_BrowseDestination.h"
#include "dialogs/ordlg_FileGroupSelect.dfm.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"

namespace dialogs {

using engine::TFileContainer;
using engine::TInstallType;

namespace {

// The key codes serve as range ends in KeyUp: 0x21 to 0x22 are Page Up and Page Down, 0x25 to 0x28
// the four arrows.
constexpr std::uint16_t VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_LEFT = 0x25, VK_DOWN = 0x28;
constexpr int kHorzScrollBarHeight = 17;

std::string Bytes(std::int64_t Value) {
  return vcl::Format("%0.0n %s", static_cast<double>(Value), foundation::TranslateEnglishText("Bytes"));
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // A sum can overflow only when both numbers have the same sign, so the sign of b tells which
  // limit to give.
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return sum;
}

// Turns the page's general container into a file group or raises; LoadGroups and
// FillDriveSpaceList call it before they clear anything, so a wrong container leaves the old
// contents standing.
TFileContainer* FileContainerOf(engine::TInstallContainer* Container, const std::string& Name) {
  if (!Container)
    throw IEFileGroupSelectForm("Cannot show the install file groups dialog for blank container property");
  auto* group = dynamic_cast<TFileContainer*>(Container);
  if (!group) throw IEFileGroupSelectForm("Container is not a TFileContainer for %s", Name);
  return group;
}

}  // namespace

// ---- Tree ----

const vcl::TClassInfo& TGroupTreeView::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TGroupTreeView>("TGroupTreeView", &vcl::TTreeView::StaticClass()).Build();
  return info;
}

TGroupTreeView::TGroupTreeView(vcl::TComponent* AOwner) : vcl::TTreeView(AOwner) {
  OnExpanded = [this](vcl::TObject*, vcl::TTreeNode*) {
    // Opening or closing a node moves the rows under it, so both columns must be laid out again.
    ArrangeColumns();
    ShowScrollSpacers();
  };
  OnCollapsed = OnExpanded;
  OnScroll = [this](vcl::TObject*) { ArrangeColumns(); };
}

void TGroupTreeView::ArrangeColumns() {
  // FormCreate makes SizeList right after IncludeList and before the tree, so testing IncludeList
  // covers both.
  if (!Form || !Form->IncludeList) return;
  Form->IncludeList->Arrange();
  Form->SizeList->Arrange();
}

void TGroupTreeView::LoadGroups(engine::TInstallContainer* Container) {
  TFileContainer* top = FileContainerOf(Container, Name());
  Items().BeginUpdate();
  vcl::TryFinally(
      [&] {
        Items().Clear();
        vcl::TTreeNode* root = Items().AddObject(nullptr, foundation::TranslateEnglishText(top->GroupName), top);
        AddGroupNodes(top, root);
        SetSelected(root);
      },
      [&] { Items().EndUpdate(); });
  vcl::TTreeNode* root = Items().GetFirstNode();
  root->Expand(false);
  ShowScrollSpacers();
  SetSelected(root);
}

// Adds subgroups depth first, so nodes stand in the same nesting as the containers. Data only
// points at a group; the container tree must outlive the nodes.
void TGroupTreeView::AddGroupNodes(engine::TInstallContainer* Container, vcl::TTreeNode* Node) {
  for (int i = 0; i < Container->FileContainerCount(); ++i) {
    TFileContainer* group = Container->FileContainers(i);
    vcl::TTreeNode* child = Items().AddChildObject(Node, foundation::TranslateEnglishText(group->GroupName), group);
    AddGroupNodes(group, child);
  }
}

// Both places that add nodes store a TFileContainer pointer in Data, so this cast gets the same
// type back. Storing another pointer type there would break this and the other casts of Data.
TFileContainer* TGroupTreeView::GetSelectedGroup() const {
  return Selected() ? static_cast<TFileContainer*>(Selected()->Data) : nullptr;
}

// The tree keeps its horizontal scroll bar on at all times, and spacers of a matching height take
// the same room in the columns.
void TGroupTreeView::ShowScrollSpacers() {
  SetHorzScrollBarAlways(true);
  if (!Form) return;
  for (vcl::TPanel* spacer : {Form->pnlIncludeSpacer, Form->pnlSizeSpacer}) {
    spacer->SetHeight(kHorzScrollBarHeight);
    spacer->Show();
  }
}

void TGroupTreeView::Click() {
  vcl::TTreeView::Click();
  if (Selected() && Form) Form->UpdateGroupDetails();
}

void TGroupTreeView::KeyUp(std::uint16_t& Key, vcl::TShiftState Shift) {
  vcl::TTreeView::KeyUp(Key, Shift);
  if ((Key >= VK_PRIOR && Key <= VK_NEXT) || (Key >= VK_LEFT && Key <= VK_DOWN)) ArrangeColumns();
  if (Selected() && Form) Form->UpdateGroupDetails();
}

const vcl::TClassInfo& TDriveSpaceListView::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TDriveSpaceListView>("TDriveSpaceListView", &vcl::TListView::StaticClass()).Build();
  return info;
}

// ---- The two columns ----

std::vector<TFGSFList::TRow> TFGSFList::VisibleRows() const {
  // Lists the tree rows that the columns must stand beside, top to bottom. With a Height of 100
  // and rows 16 high from 0, tops 0 to 96 are taken and the row at 112 ends the walk.
  std::vector<TRow> rows;
  TGroupTreeView* tree = Form.GroupTree;
  const int height = tree->Height();
  bool stop = false;
  std::function<void(const vcl::TTreeNode&)> walk = [&](const vcl::TTreeNode& node) {
    if (stop) return;
    const vcl::TRect r = node.DisplayRect();
    if (r.Top > height) {
      stop = true;
      return;
    }
    // A row scrolled above the top edge is left out, but its children are still visited because
    // they may be in view.
    if (r.Top >= 0 && r.Bottom > r.Top) rows.push_back({static_cast<TFileContainer*>(node.Data), r});
    if (node.Expanded())
      for (int i = 0; i < node.Count() && !stop; ++i) walk(*node.Item(i));
  };
  for (const auto& root : tree->Items().Roots()) walk(*root);
  return rows;
}

const vcl::TClassInfo& TIncludeCheckBox::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TIncludeCheckBox>("TIncludeCheckBox", &vcl::TCheckBox::StaticClass()).Build();
  return info;
}

void TIncludeCheckBox::Click() {
  vcl::TCheckBox::Click();
  // Setting Checked from code also triggers Click in the VCL; without the Arranging test, laying
  // out the boxes would write Include and refresh the page again.
  if (!FileContainer || Arranging || !Form) return;
  FileContainer->Include = Checked();
  Form->SizeList->Arrange();
  Form->UpdateGroupDetails();
  Form->FillDriveSpaceList(Form->DriveList, Form->Container);
}

// Reuses one box per visible row and makes new ones only when the rows outnumber them. A box
// belongs to no fixed group: each pass binds it anew, since scrolling puts another group in its
// row. The panel owns the boxes, and boxes_ only points at them.
void TIncludeList::Arrange() {
  std::size_t used = 0;
  for (const TRow& row : VisibleRows()) {
    if (used == boxes_.size()) {
      auto* box = new TIncludeCheckBox(&Panel);
      box->SetParent(&Panel);
      boxes_.push_back(box);
    }
    TIncludeCheckBox* box = boxes_[used++];
    box->Show();
    box->SetCaption("");
    // Leaves 3 pixels on the left and the divider free on the right: a panel 80 wide with a
    // divider of 2 gives a box 75 wide.
    box->SetBounds(3, row.Rect.Top, Panel.Width() - 3 - Form.pnIncludeRightDivider->Width(), row.Rect.Height());
    box->Form = &Form;
    box->FileContainer = row.Group;
    box->Arranging = true;
    vcl::TryFinally([&] { box->SetChecked(Form.IsGroupIncluded(*row.Group)); }, [&] { box->Arranging = false; });
    box->SetEnabled(row.Group->AllowChoice);
  }
  for (std::size_t i = used; i < boxes_.size(); ++i) boxes_[i]->Hide();
}

const vcl::TClassInfo& TSizeLabel::StaticClass() {
  static const vcl::TClassInfo info = vcl::TClassBuilder<TSizeLabel>("TSizeLabel", &vcl::TLabel::StaticClass()).Build();
  return info;
}

void TSizeList::Arrange() {
  std::size_t used = 0;
  for (const TRow& row : VisibleRows()) {
    if (used == labels_.size()) {
      auto* label = new TSizeLabel(&Panel);
      label->SetAutoSize(false);
      label->SetParentColor(true);
      label->SetParent(&Panel);
      labels_.push_back(label);
    }
    TSizeLabel* label = labels_[used++];
    label->Show();
    label->SetAlignment(vcl::TAlignment::taRightJustify);
    label->SetBounds(1, row.Rect.Top, Panel.Width() - 3 - Form.pnlSizeRightDivider->Width(), row.Rect.Height());
    label->FileContainer = row.Group;
    label->SetCaption(vcl::Format("%0.0n", static_cast<double>(row.Group->GetTotalSize(false))) + " " +
                      foundation::TranslateEnglishText("Bytes"));
  }
  for (std::size_t i = used; i < labels_.size(); ++i) labels_[i]->Hide();
}

// ---- Drive space ----

TDriveSpaceTable::TDriveSpaceTable(TFreeSpace FreeSpace) : freeSpace_(std::move(FreeSpace)) {}

// Keeps one row per drive, in the order first met: C with 100, D with 50 and C with 30 give C 130
// and D 50. Lower-case letters are ignored, so callers pass upper case.
void TDriveSpaceTable::AddDriveSpace(char Drive, std::int64_t Size) {
  if (Drive < 'A' || Drive > 'Z') return;
  for (TRow& row : rows_)
    if (row.Drive == Drive) {
      row.Required = SaturatingAdd(row.Required, Size);
      return;
    }
  rows_.push_back({Drive, Size, freeSpace_ ? freeSpace_(Drive) : -1});
}

std::int64_t DriveFreeSpace(char Drive) {
  std::uint64_t free = 0;
  if (!win::GetDiskFreeSpaceEx(std::string(1, Drive) + ":\\", free)) return -1;
  // Amounts above the signed range are cut to its maximum; a plain cast would turn them negative,
  // like the -1 of a failed query.
  return free > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(free);
}

// ---- The page ----

const vcl::TClassInfo& TFileGroupSelectForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TFileGroupSelectForm>("TFileGroupSelectForm", &TButtonPage::StaticClass()).Creatable().Build();
  return info;
}

TFileGroupSelectForm::TFileGroupSelectForm(vcl::TComponent* AOwner) : TButtonPage(AOwner) {
  PublishMethod<vcl::TNotifyEvent>("FormCreate", [this](vcl::TObject* s) { FormCreate(s); });
  PublishMethod<vcl::TNotifyEvent>("FormDestroy", [this](vcl::TObject*) {});
  PublishMethod<vcl::TNotifyEvent>("DirectoryLabelChange", [this](vcl::TObject* s) { DirectoryLabelChange(s); });
  PublishMethod<vcl::TNotifyEvent>("BrowseBtnClick", [this](vcl::TObject* s) { BrowseBtnClick(s); });
  PublishMethod<vcl::TNotifyEvent>("ProceedBtnClick", [this](vcl::TObject* s) { ProceedBtnClick(s); });
  ReadPage(forms::ordlg_FileGroupSelect);
  pnlGroups = Control<vcl::TPanel>("pnlGroups");
  pnlInclude = Control<vcl::TPanel>("pnlInclude");
  pnIncludeRightDivider = Control<vcl::TPanel>("pnIncludeRightDivider");
  pnlIncludeSpacer = Control<vcl::TPanel>("pnlIncludeSpacer");
  pnlSize = Control<vcl::TPanel>("pnlSize");
  pnlSizeRightDivider = Control<vcl::TPanel>("pnlSizeRightDivider");
  pnlSizeSpacer = Control<vcl::TPanel>("pnlSizeSpacer");
  GroupDescLabel = Control<foundation::TTranslateLabel>("GroupDescLabel");
  pnlDescriptionMemo = Control<vcl::TPanel>("pnlDescriptionMemo");
  DescriptionMemo = Control<vcl::TMemo>("DescriptionMemo");
  DirectoryLabel = Control<vcl::TEdit>("DirectoryLabel");
  BrowseBtn = Control<foundation::TTranslateBitBtn>("BrowseBtn");
  pnlDriveSpace = Control<vcl::TPanel>("pnlDriveSpace");
  DM = FindDialogManager(TManagerType::dmBeforeInstall);
  Order = 50;
}

TFileGroupSelectForm::~TFileGroupSelectForm() {
  // The column controls belong to their panels; the lists go first.
  IncludeList.reset();
  SizeList.reset();
}

void TFileGroupSelectForm::FormCreate(vcl::TObject* Sender) {
  TButtonPage::FormCreate(Sender);
  // Made before the tree, whose events reach the lists through ArrangeColumns.
  IncludeList = std::make_unique<TIncludeList>(*this, *pnlInclude);
  SizeList = std::make_unique<TSizeList>(*this, *pnlSize);

  GroupTree = new TGroupTreeView(pnlGroups);
  GroupTree->Form = this;
  GroupTree->SetParent(pnlGroups);
  GroupTree->SetAlign(vcl::TAlign::alClient);
  GroupTree->SetHideSelection(false);
  GroupTree->SetReadOnly(true);

  DriveList = new TDriveSpaceListView(pnlDriveSpace);
  DriveList->Form = this;
  DriveList->SetParent(pnlDriveSpace);
  DriveList->SetAlign(vcl::TAlign::alClient);
  DriveList->SetViewStyle(vcl::TViewStyle::vsReport);
  const std::pair<std::string, int> columns[] = {{"", 50},
                                                 {foundation::TranslateEnglishText("Space Required:"), 120},
                                                 {foundation::TranslateEnglishText("Space Available:"), 120}};
  for (const auto& [caption, width] : columns) {
    vcl::TListColumn& c = DriveList->AddColumn();
    c.Caption = caption;
    c.Width = width;
  }
}

bool TFileGroupSelectForm::SkipPage() {
  if (!Container) return true;
  const TInstallType t = Container->CurrentInstallType();
  return t != TInstallType::itAlways && t != TInstallType::itCustom;
}

// Include false rules a group out whatever its types. Otherwise itAlways and itCustom accept it,
// and under another current type the group's own types must hold that type or itAlways.
bool TFileGroupSelectForm::IsGroupIncluded(const TFileContainer& Group) const {
  if (!Group.Include) return false;
  const TInstallType t = Group.CurrentInstallType();
  return t == TInstallType::itAlways || t == TInstallType::itCustom ||
         Group.InstallTypes().Contains(TInstallType::itAlways) || Group.InstallTypes().Contains(t);
}

void TFileGroupSelectForm::FillControls() {
  GroupTree->LoadGroups(Container);
  IncludeList->Arrange();
  SizeList->Arrange();
  FillDriveSpaceList(DriveList, Container);
  UpdateGroupDetails();
}

void TFileGroupSelectForm::UpdateGroupDetails() {
  TFileContainer* group = GroupTree->GetSelectedGroup();
  if (!group) return;
  // SetText triggers DirectoryLabelChange, which would store the shown full path as the group's
  // own destination and drop its path specifier. The flag prevents that until this method ends.
  TUpdatingFlag updating(Updating);
  DirectoryLabel->SetText(group->GetFullDestDir());
  BrowseBtn->SetEnabled(group->AllowChangeDir);
  const bool described = group->Description().Count() > 0;
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{pnlDescriptionMemo, DescriptionMemo, GroupDescLabel})
    c->SetVisible(described);
  if (described) {
    if (foundation::DefaultTranslator)
      foundation::DefaultTranslator->TranslateLines(foundation::klEnglish, group->Description(),
                                                    DescriptionMemo->Lines());
    else
      DescriptionMemo->Lines().Assign(group->Description());
    vcl::Application().ProcessMessages();
  }
  GroupTree->Repaint();
}

void TFileGroupSelectForm::DirectoryLabelChange(vcl::TObject*) {
  // The edit can change before FormCreate has made the tree, for instance while the layout is
  // read.
  TFileContainer* group = GroupTree ? GroupTree->GetSelectedGroup() : nullptr;
  if (Updating || !group) return;
  group->SetDestDirType(nullptr);
  group->SetDestDir(DirectoryLabel->Text());
}

void TFileGroupSelectForm::BrowseBtnClick(vcl::TObject*) {
  TFileContainer* group = GroupTree->GetSelectedGroup();
  if (!group) return;
  BrowseDestination(*group);
  UpdateGroupDetails();
  FillDriveSpaceList(DriveList, Container);
}

void TFileGroupSelectForm::ProceedBtnClick(vcl::TObject*) {
  // Searches depth first for the first included group whose destination is unusable. An excluded
  // group ends its branch, as in CollectDriveSpace, so paths beneath it do not hold up Next.
  std::function<vcl::TTreeNode*(vcl::TTreeNode*)> unusable = [&](vcl::TTreeNode* node) -> vcl::TTreeNode* {
    auto* group = static_cast<TFileContainer*>(node->Data);
    if (!IsGroupIncluded(*group)) return nullptr;
    if (!IsUsableDestination(group->GetFullDestDir())) return node;
    for (int i = 0; i < node->Count(); ++i)
      if (vcl::TTreeNode* found = unusable(node->Item(i))) return found;
    return nullptr;
  };
  vcl::TTreeNode* root = GroupTree->Items().GetFirstNode();
  if (vcl::TTreeNode* node = root ? unusable(root) : nullptr) {
    // The run would place the group's files relative to wherever it happens to stand.
    for (vcl::TTreeNode* p = node->Parent(); p; p = p->Parent()) p->Expand(false);
    GroupTree->SetSelected(node);
    UpdateGroupDetails();
    RefuseDestination(*this);
    return;
  }
  NextPage();
}

// Adds each group's own files to its drive and leaves subgroups to the recursion, since a total
// would count them twice. An excluded group still lists its drive with 0: 100 bytes on C: with an
// excluded subgroup on D: give C 100 and D 0. Subgroups of an excluded group are not visited.
void TFileGroupSelectForm::CollectDriveSpace(TDriveSpaceTable& Table, TFileContainer& Group) const {
  const std::string dest = vcl::AnsiUpperCase(Group.GetFullDestDir());
  const bool included = IsGroupIncluded(Group);
  if (!dest.empty() && dest[0] != '\\') Table.AddDriveSpace(dest[0], included ? Group.GetOwnFilesSize(false) : 0);
  if (!included) return;
  for (int i = 0; i < Group.FileContainerCount(); ++i) CollectDriveSpace(Table, *Group.FileContainers(i));
}

void TFileGroupSelectForm::FillDriveSpaceList(TDriveSpaceListView* List, engine::TInstallContainer* AContainer) {
  TFileContainer* top = FileContainerOf(AContainer, List->Name());
  List->ClearItems();
  TDriveSpaceTable table(FreeSpace);
  CollectDriveSpace(table, *top);
  for (const auto& row : table.Rows()) {
    vcl::TListItem& item = List->AddItem();
    item.Caption = vcl::Format("%s", std::string(1, row.Drive));
    item.SubItems.Add(Bytes(row.Required));
    item.SubItems.Add(Bytes(row.Available));
    item.ImageIndex = 0;
    // State 1 marks a drive without room to spare: 500 needed of 500 free is marked, 499 is not.
    // An unknown amount of -1 is marked as well.
    item.StateIndex = row.Required >= row.Available ? 1 : -1;
  }
  List->ShowItems();
  const int n = List->ItemCount();
  // Up to two rows the panel grows with the list: 25, 43 and 61 for none, one and two; beyond that
  // it stays at 61.
  pnlDriveSpace->SetHeight(n > 2 ? 61 : 18 * n + 25);
}

}  // namespace dialogs
