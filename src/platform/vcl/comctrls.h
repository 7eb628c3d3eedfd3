// The common controls: progress bar, gauge, image list, tree view, list view (report style),
// rich edit and tab row.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/controls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {

class TProgressBar : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TProgressBar(TComponent* AOwner);
  int Min() const { return min_; }
  void SetMin(int Value);
  int Max() const { return max_; }
  void SetMax(int Value);
  int Position() const { return position_; }
  // Kept within Min and Max.
  void SetPosition(int Value);
  int Step() const { return step_; }
  void SetStep(int Value) { step_ = Value; }
  void StepIt() { SetPosition(position_ + step_); }
  void StepBy(int Delta) { SetPosition(position_ + Delta); }

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void UpdateWidget() override;

 private:
  int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
};

enum class TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };
extern const TEnumInfo TGaugeKindInfo;

// A painted progress gauge with its percentage.
class TGauge : public TGraphicControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TGauge(TComponent* AOwner);
  int MinValue() const { return min_; }
  void SetMinValue(int Value);
  int MaxValue() const { return max_; }
  void SetMaxValue(int Value);
  int Progress() const { return progress_; }
  void SetProgress(int Value);
  void AddProgress(int Value) { SetProgress(progress_ + Value); }
  // The nearest whole percent of the way from MinValue to MaxValue.
  int PercentDone() const;
  TGaugeKind Kind() const { return kind_; }
  void SetKind(TGaugeKind Value);
  bool ShowText() const { return showText_; }
  void SetShowText(bool Value);
  TColor ForeColor() const { return foreColor_; }
  void SetForeColor(TColor Value);
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor Value);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle Value);
  void Paint(TCanvas& Canvas) override;

 private:
  int min_ = 0, max_ = 100, progress_ = 0;
  TGaugeKind kind_ = TGaugeKind::gkHorizontalBar;
  bool showText_ = true;
  TColor foreColor_ = clBlack, backColor_ = clWhite;
  TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
};

// ---- Tree view ----

class TTreeNodes;

class TTreeNode {
 public:
  TTreeNode(TTreeNodes& Owner, TTreeNode* Parent) : owner_(Owner), parent_(Parent) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& Value);
  void* Data = nullptr;
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int Value);
  // 1 unchecked, 2 checked, 3 partly checked; other values show no check.
  int StateIndex() const { return stateIndex_; }
  void SetStateIndex(int Value);
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool Value);
  void Expand(bool Recurse);
  void Collapse(bool Recurse);
  TTreeNode* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TTreeNode* Item(int Index) const { return children_.at(static_cast<std::size_t>(Index)).get(); }
  int Level() const { return parent_ ? parent_->Level() + 1 : 0; }
  bool Selected() const;
  void SetSelected(bool Value);
  // The row of the node in the tree's client area; empty when it is not shown.
  TRect DisplayRect() const;

 private:
  friend class TTreeNodes;
  friend class TCustomTreeView;
  TTreeNodes& owner_;
  TTreeNode* parent_;
  std::string text_;
  int imageIndex_ = -1;
  int stateIndex_ = -1;
  bool expanded_ = false;
  std::vector<std::unique_ptr<TTreeNode>> children_;
};

class TCustomTreeView;

class TTreeNodes {
 public:
  explicit TTreeNodes(TCustomTreeView& Owner) : owner_(Owner) {}
  TTreeNode* Add(TTreeNode* Sibling, const std::string& S) {
    return AddChild(Sibling ? Sibling->Parent() : nullptr, S);
  }
  TTreeNode* AddChild(TTreeNode* Parent, const std::string& S);
  TTreeNode* AddObject(TTreeNode* Sibling, const std::string& S, void* Ptr);
  TTreeNode* AddChildObject(TTreeNode* Parent, const std::string& S, void* Ptr);
  void Clear();
  // Every node, depth first.
  int Count() const;
  TTreeNode* GetFirstNode() const { return roots_.empty() ? nullptr : roots_.front().get(); }
  const std::vector<std::unique_ptr<TTreeNode>>& Roots() const { return roots_; }
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  TCustomTreeView& Owner() const { return owner_; }

 private:
  friend class TTreeNode;
  void Changed();
  TCustomTreeView& owner_;
  std::vector<std::unique_ptr<TTreeNode>> roots_;
  int updating_ = 0;
};

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;

class TCustomTreeView : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomTreeView(TComponent* AOwner);
  ~TCustomTreeView() override;
  TTreeNodes& Items() { return items_; }
  TTreeNode* Selected() const { return selected_; }
  void SetSelected(TTreeNode* Value);
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool Value) { hideSelection_ = Value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value) { readOnly_ = Value; }
  bool ShowRoot() const { return showRoot_; }
  void SetShowRoot(bool Value);
  TTVChangedEvent OnChange;
  TTVChangedEvent OnExpanded;
  TTVChangedEvent OnCollapsed;
  // Fires after every vertical scroll of the rows.
  TNotifyEvent OnScroll;
  // The horizontal scroll bar stays shown, also when nothing is wider than the tree.
  bool HorzScrollBarAlways() const { return horzScrollBarAlways_; }
  void SetHorzScrollBarAlways(bool Value);
  // The first row shown at the top; rows above it are scrolled out of view.
  void ScrollToRow(int Row);
  // The widget shows the nodes again (after a change of the nodes or their texts).
  void ShowNodes();
  TRect NodeRect(const TTreeNode& Node);

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void UpdateWidget() override;

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  void NodeGoes(const TTreeNode& Node);
  TTreeNodes items_{*this};
  TTreeNode* selected_ = nullptr;
  bool hideSelection_ = true;
  bool readOnly_ = false;
  bool showRoot_ = true;
  bool horzScrollBarAlways_ = false;
  bool showing_ = false;
};

class TTreeView : public TCustomTreeView {
 public:
  VCL_DECLARE_CLASS()
  using TCustomTreeView::TCustomTreeView;
};

// ---- Image list ----

// Pictures of one size for the views. A stored form holds them as one picture ("Bitmap") of
// cells Width x Height, left to right, then top to bottom.
class TImageList : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TImageList(TComponent* AOwner);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // A new size drops the pictures, as they no longer fit it.
  void SetWidth(int Value);
  void SetHeight(int Value);
  int Count() const { return static_cast<int>(images_.size()); }
  const TBitmapImage& Images(int Index) const { return images_.at(static_cast<std::size_t>(Index)); }
  // Adds every whole cell of the picture; answers the index of the first, -1 when none fits.
  int Add(const TBitmapImage& Image);
  void Clear() { images_.clear(); }
  // The stored picture, or the file it names; raises EInvalidGraphic for one that cannot be decoded.
  void LoadFromData(const TPictureData& Data);

 private:
  int width_ = 16;
  int height_ = 16;
  std::vector<TBitmapImage> images_;
};

// ---- List view ----

class TListColumn : public TCollectionItem {
 public:
  VCL_DECLARE_CLASS()
  using TCollectionItem::TCollectionItem;
  std::string Caption;
  int Width = 50;
  TAlignment Alignment = TAlignment::taLeftJustify;
  void Assign(const TPersistent& Source) override;
};

class TListItem {
 public:
  std::string Caption;
  TStringList SubItems;
  int ImageIndex = -1;
  int StateIndex = -1;
  void* Data = nullptr;
};

enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
extern const TEnumInfo TViewStyleInfo;

class TCustomListView : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomListView(TComponent* AOwner);
  TCollection& Columns() { return columns_; }
  TListColumn& Column(int Index) { return static_cast<TListColumn&>(columns_.Items(Index)); }
  TListColumn& AddColumn() { return static_cast<TListColumn&>(columns_.Add()); }
  int ItemCount() const { return static_cast<int>(items_.size()); }
  TListItem& Item(int Index) { return *items_.at(static_cast<std::size_t>(Index)); }
  TListItem& AddItem();
  void ClearItems();
  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle Value);
  // An item shows its ImageIndex picture of SmallImages, else its StateIndex one of StateImages.
  TImageList* SmallImages() const { return smallImages_; }
  void SetSmallImages(TImageList* Value);
  TImageList* StateImages() const { return stateImages_; }
  void SetStateImages(TImageList* Value);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The widget shows the columns and items again.
  void ShowItems();

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void UpdateWidget() override;

 private:
  TCollection columns_;
  void SetImages(TImageList*& slot, TImageList* Value);
  std::vector<std::unique_ptr<TListItem>> items_;
  TViewStyle viewStyle_ = TViewStyle::vsIcon;
  TImageList* smallImages_ = nullptr;
  TImageList* stateImages_ = nullptr;
};

class TListView : public TCustomListView {
 public:
  VCL_DECLARE_CLASS()
  using TCustomListView::TCustomListView;
};

// ---- Page control ----

class TPageControl;

// One page of a page control: a panel shown while it is the active page.
class TTabSheet : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* PageControl() const;
  // The sheet's tab is shown in the tab row; a hidden tab's sheet can still be the active one.
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool Value);
  void SetParent(TWinControl* AParent) override;

 protected:
  void TextChanged() override;

 private:
  bool tabVisible_ = true;
};

// Sheets in the order they joined; the active one fills the area below the tab row. OnChange
// fires when the user picks a tab, not when code sets ActivePage, as the class library does.
class TPageControl : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TPageControl(TComponent* AOwner);
  int PageCount() const { return static_cast<int>(sheets_.size()); }
  TTabSheet* Pages(int Index) const { return sheets_.at(static_cast<std::size_t>(Index)); }
  TTabSheet* ActivePage() const { return active_; }
  void SetActivePage(TTabSheet* Value);
  int ActivePageIndex() const;
  void SetActivePageIndex(int Value) { SetActivePage(Value >= 0 && Value < PageCount() ? Pages(Value) : nullptr); }
  // The tabs the row shows, left to right.
  std::vector<TTabSheet*> VisibleTabs() const;
  // What a click on the sheet's tab does: it becomes active and OnChange fires.
  void SelectTab(TTabSheet* Sheet);
  TNotifyEvent OnChange;
  void Loaded() override;

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void UpdateWidget() override;
  void BoundsChanged() override;

 private:
  friend class TTabSheet;
  void SheetJoins(TTabSheet* Sheet);
  void SheetLeaves(TTabSheet* Sheet);
  void ShowTabs();
  void PlaceSheets();
  std::vector<TTabSheet*> sheets_;
  TTabSheet* active_ = nullptr;
  bool showing_ = false;
};

// ---- Rich edit ----

// RTF reduced to its text: paragraphs become line breaks, \'hh bytes are kept in the document's
// code page, groups that hold no text (font and colour tables, pictures) are dropped.
std::string RtfToText(std::string_view Rtf);

// A memo that shows RTF text formatted (unless PlainText) and plain text as it is.
class TCustomRichEdit : public TCustomMemo {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomRichEdit(TComponent* AOwner);
  bool PlainText() const { return plainText_; }
  void SetPlainText(bool Value);
  // What the control shows: the text of the lines, RTF read unless PlainText.
  std::string ShownText() const;

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void ShowLines() override;

 private:
  bool plainText_ = false;
};

class TRichEdit : public TCustomRichEdit {
 public:
  VCL_DECLARE_CLASS()
  using TCustomRichEdit::TCustomRichEdit;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// A row of tabs; a change of TabIndex by code fires neither OnChanging nor OnChange, only a tab the
// user picks (SelectTab) does.
class TTabControl : public TCustomControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TTabControl(TComponent* AOwner);
  TStrings& Tabs() { return tabs_; }
  const TStrings& Tabs() const { return tabs_; }
  // -1 for none; an index outside the tabs is not taken.
  int TabIndex() const { return tabIndex_; }
  void SetTabIndex(int Value);
  // What a click on a tab does: asks OnChanging, then moves and fires OnChange.
  void SelectTab(int Index);
  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;

 private:
  TControlStrings tabs_;
  int tabIndex_ = -1;
};

}  // namespace vcl
