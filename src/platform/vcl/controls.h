// Controls: the class library's visual objects. Each keeps its own state (bounds, Visible,
// Enabled, Caption, Font, Color) and owns a Qt widget made when first needed, which only shows
// that state. Align and Anchors are laid out here, not by Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/screen.h"

class QWidget;

namespace vcl {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
extern const TEnumInfo TAlignInfo;
enum class TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;
extern const TEnumInfo TAnchorKindInfo;
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
extern const TEnumInfo TAlignmentInfo;

using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                              mrNo = 7, mrAll = 8;
std::optional<std::int64_t> IdentToModalResult(std::string_view ident);

enum class TShiftFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftFlag>;
using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;

class TWinControl;
class TCustomForm;
class TCanvas;

// A string list that tells its control of each change.
class TControlStrings : public TStringList {
 public:
  using TStringList::TStringList;
  std::function<void()> OnChange;
  void Put(int Index, const std::string& S) override;
  int Add(const std::string& S) override;
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override;
  void Assign(const TPersistent& Source) override;

 private:
  void Changed();
  int assigning_ = 0;
};

// Runs an event handler for the message loop: what it raises goes to the application's handler.
void CallHandler(TObject* Sender, const std::function<void()>& Handler);

class TControl : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* AParent);
  // Stored forms give the parent by nesting.
  void SetParentComponent(TComponent* Value) override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int Value) { SetBounds(Value, top_, width_, height_); }
  void SetTop(int Value) { SetBounds(left_, Value, width_, height_); }
  void SetWidth(int Value) { SetBounds(left_, top_, Value, height_); }
  void SetHeight(int Value) { SetBounds(left_, top_, width_, Value); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  virtual int ClientWidth() const { return width_; }
  virtual int ClientHeight() const { return height_; }
  virtual void SetClientWidth(int Value) { SetWidth(Value); }
  virtual void SetClientHeight(int Value) { SetHeight(Value); }
  TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }

  TAlign Align() const { return align_; }
  void SetAlign(TAlign Value);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors Value) { anchors_ = Value; }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and every parent up to a shown window too.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool Value);

  // The caption or text, in the code page of the font's character set.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& Value);
  const std::string& Text() const { return caption_; }
  void SetText(const std::string& Value) { SetCaption(Value); }

  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& Value) { font_.Assign(Value); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool Value);
  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool Value);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& Value);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool Value);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor Value);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  // Fires OnClick; what a click by the user does.
  virtual void Click();

  void Invalidate();
  void Repaint();
  void Update() { Repaint(); }
  void BringToFront();

  // The widget; made (with the parents' widgets) when first asked for.
  QWidget* Widget();
  bool HandleAllocated() const;
  void HandleNeeded() { Widget(); }
  // What the control shows now, as pixels.
  TBitmapImage GrabImage();
  // Saves what the control shows as a PNG file (a Linux path); false when it cannot be written.
  bool GrabToPng(const std::string& FileName);

  // Painted controls draw themselves here.
  virtual void Paint(TCanvas& Canvas) { (void)Canvas; }

 protected:
  // The widget a control without a parent control is placed in; nullptr makes it a window.
  virtual QWidget* HostWidget() const { return nullptr; }
  // Makes the widget as a child of Parent (nullptr for a window); the default paints with Paint.
  virtual QWidget* CreateWidget(QWidget* Parent);
  // Shows the whole state in the widget once it is made; the Changed steps show one part.
  virtual void UpdateWidget();
  virtual void TextChanged();
  virtual void FontChanged();
  virtual void ColorChanged();
  virtual void EnabledChanged();
  virtual void VisibleChanged();
  virtual void BoundsChanged();
  // The widget's own look of the control's bounds (a window adds nothing here).
  virtual void PlaceWidget();
  QWidget* ExistingWidget() const;
  // The parent's font and colour, for ParentFont and ParentColor.
  void ParentChanged();
  bool Updating() const { return IsReading() || IsLoading(); }
  // The text alone, for a control whose text another property holds.
  void SetCaptionQuietly(const std::string& Value) { caption_ = Value; }
  // The flag alone, for a window that shows and hides itself.
  void SetVisibleFlag(bool Value) { visible_ = Value; }

 private:
  friend class TWinControl;
  void PushFont();
  void AdjustToParentSize(int deltaWidth, int deltaHeight);

  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = TAlign::alNone;
  TAnchors anchors_{TAnchorKind::akLeft, TAnchorKind::akTop};
  bool visible_ = true;
  bool enabled_ = true;
  std::string caption_;
  TFont font_;
  bool parentFont_ = true;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  std::string hint_;
  bool showHint_ = false;
  TCursor cursor_ = crDefault;
  struct WidgetRef;
  std::unique_ptr<WidgetRef> widget_;
};

// A control that holds others (its parent role; ownership stays with the owner).
class TWinControl : public TControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int Index) const { return controls_.at(static_cast<std::size_t>(Index)); }
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  bool ContainsControl(const TControl* AControl) const;

  // Lays out the aligned children over the client area, as the class library does.
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  void Realign();
  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void Loaded() override;

  // A window of another kind (a system dialog) this control lies in, when it has no parent
  // control; set before the control's window is made.
  struct HWND__* ParentWindow() const {
    return parentWindow_;
  }
  void SetParentWindow(struct HWND__* Value) { parentWindow_ = Value; }

  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int Value) { tabOrder_ = Value; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool Value) { tabStop_ = Value; }
  bool Focused();
  void SetFocus();
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  // Called on every key release, after the widget's own handling; fires OnKeyUp.
  virtual void KeyUp(std::uint16_t& Key, TShiftState Shift);

 protected:
  void UpdateWidget() override;

 private:
  QWidget* HostWidget() const override;

  std::vector<TControl*> controls_;
  struct HWND__* parentWindow_ = nullptr;
  int alignDisabled_ = 0;
  int tabOrder_ = -1;
  bool tabStop_ = false;
};

// A control without children that paints itself.
class TGraphicControl : public TControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TGraphicControl(TComponent* AOwner);
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  using TWinControl::TWinControl;
};

// The form a control lies on; nullptr when it lies on none.
TCustomForm* GetParentForm(const TControl* Control);

}  // namespace vcl
