// The standard controls: label, push button, edit, memo, check box, radio button, group box,
// list box and combo box.
#pragma once

#include "platform/vcl/controls.h"

namespace vcl {

enum class TTextLayout { tlTop, tlCenter, tlBottom };
extern const TEnumInfo TTextLayoutInfo;

class TCustomLabel : public TGraphicControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomLabel(TComponent* AOwner);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool Value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout Value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool Value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool Value);
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool Value);
  TWinControl* FocusControl() const { return focusControl_; }
  void SetFocusControl(TWinControl* Value) { focusControl_ = Value; }
  void Paint(TCanvas& Canvas) override;

 protected:
  void TextChanged() override;
  void FontChanged() override;
  // A transparent label leaves its background to what lies under it.
  void ColorChanged() override;
  void Loaded() override;
  // Fits the size to the text once a widget can measure it; a label that draws more
  // than its text (a shadow, a margin) adds that.
  virtual void AdjustBounds();

 private:
  bool autoSize_ = true;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  TTextLayout layout_ = TTextLayout::tlTop;
  bool wordWrap_ = false;
  bool transparent_ = false;
  bool showAccelChar_ = true;
  TWinControl* focusControl_ = nullptr;
};

class TLabel : public TCustomLabel {
 public:
  VCL_DECLARE_CLASS()
  using TCustomLabel::TCustomLabel;
};

// A push button: a click sets its form's ModalResult to its own, then fires OnClick.
class TButton : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TButton(TComponent* AOwner);
  bool Default() const { return default_; }
  void SetDefault(bool Value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool Value) { cancel_ = Value; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult Value) { modalResult_ = Value; }
  void Click() override;

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void TextChanged() override;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modalResult_ = mrNone;
};

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
extern const TEnumInfo TEditCharCaseInfo;

class TCustomEdit : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomEdit(TComponent* AOwner);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int Value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value);
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char Value);
  // Text set or typed is turned into this case (ANSI rules).
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase Value);
  // Fires on every change of the text, by the user or by code.
  TNotifyEvent OnChange;
  virtual void Change();
  void SelectAll();

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void UpdateWidget() override;
  void FontChanged() override;
  void TextChanged() override;
  // The user changed the widget's text.
  void TakeWidgetText(const std::string& Value);

 private:
  int maxLength_ = 0;
  bool readOnly_ = false;
  char passwordChar_ = 0;
  TEditCharCase charCase_ = TEditCharCase::ecNormal;
  bool showing_ = false;
  // The widget shows the text again (its font or window changed); the text itself did not.
  int refreshing_ = 0;
  template <class F>
  void Refresh(F&& f);
};

class TEdit : public TCustomEdit {
 public:
  VCL_DECLARE_CLASS()
  using TCustomEdit::TCustomEdit;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
extern const TEnumInfo TScrollStyleInfo;

class TCustomMemo : public TCustomEdit {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomMemo(TComponent* AOwner);
  TStrings& Lines() { return lines_; }
  const TStrings& Lines() const { return lines_; }
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle Value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool Value);

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void TextChanged() override;
  void UpdateWidget() override;
  // The text the widget shows for the lines; a rich edit renders its own.
  virtual void ShowLines();

 private:
  TControlStrings lines_;
  bool showingLines_ = false;
  TScrollStyle scrollBars_ = TScrollStyle::ssNone;
  bool wordWrap_ = true;
};

class TMemo : public TCustomMemo {
 public:
  VCL_DECLARE_CLASS()
  using TCustomMemo::TCustomMemo;
};

enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
extern const TEnumInfo TCheckBoxStateInfo;

// OnClick fires on every change of Checked, by the user or by code.
class TCheckBox : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCheckBox(TComponent* AOwner);
  bool Checked() const { return state_ == TCheckBoxState::cbChecked; }
  void SetChecked(bool Value) { SetState(Value ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked); }
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState Value);
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool Value) { allowGrayed_ = Value; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value) { alignment_ = Value; }

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void TextChanged() override;

 private:
  TCheckBoxState state_ = TCheckBoxState::cbUnchecked;
  bool allowGrayed_ = false;
  TAlignment alignment_ = TAlignment::taRightJustify;
};

// Checking one unchecks its siblings; OnClick fires when it becomes checked.
class TRadioButton : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TRadioButton(TComponent* AOwner);
  bool Checked() const { return checked_; }
  void SetChecked(bool Value);

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void TextChanged() override;

 private:
  bool checked_ = false;
};

class TCustomGroupBox : public TCustomControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomGroupBox(TComponent* AOwner);
  void AlignControls(TControl* AControl, TRect& Rect) override;

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void TextChanged() override;
};

class TGroupBox : public TCustomGroupBox {
 public:
  VCL_DECLARE_CLASS()
  using TCustomGroupBox::TCustomGroupBox;
};

class TCustomListBox : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomListBox(TComponent* AOwner);
  TStrings& Items() { return items_; }
  const TStrings& Items() const { return items_; }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int Value);
  bool Sorted() const { return items_.Sorted(); }
  void SetSorted(bool Value);

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void UpdateWidget() override;
  void ShowItems();

 private:
  TControlStrings items_;
  int itemIndex_ = -1;
  bool showing_ = false;
};

class TListBox : public TCustomListBox {
 public:
  VCL_DECLARE_CLASS()
  using TCustomListBox::TCustomListBox;
};

enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
extern const TEnumInfo TComboBoxStyleInfo;

class TCustomComboBox : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomComboBox(TComponent* AOwner);
  TStrings& Items() { return items_; }
  const TStrings& Items() const { return items_; }
  int ItemIndex() const { return itemIndex_; }
  // Selects the item and takes its text; fires no OnChange, as the class library does.
  void SetItemIndex(int Value);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle Value);
  bool Sorted() const { return items_.Sorted(); }
  void SetSorted(bool Value);
  TNotifyEvent OnChange;

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void UpdateWidget() override;
  void TextChanged() override;
  void ShowItems();

 private:
  TControlStrings items_;
  int itemIndex_ = -1;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  bool showing_ = false;
};

class TComboBox : public TCustomComboBox {
 public:
  VCL_DECLARE_CLASS()
  using TCustomComboBox::TCustomComboBox;
};

}  // namespace vcl
