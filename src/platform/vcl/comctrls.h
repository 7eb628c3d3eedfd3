// The common controls: progress bar, gauge, tree view, list view (report style), rich edit and tab row.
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
  bool showing_ = false;
};

class TTreeView : public TCustomTreeView {
 public:
  VCL_DECLARE_CLASS()
  using TCustomTreeView::TCustomTreeView;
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
  // The widget shows the columns and items again.
  void ShowItems();

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void UpdateWidget() override;

 private:
  TCollection columns_;
  std::vector<std::unique_ptr<TListItem>> items_;
  TViewStyle viewStyle_ = TViewStyle::vsIcon;
};

class TListView : public TCustomListView {
 public:
  VCL_DECLARE_CLASS()
  using TCustomListView::TCustomListView;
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
