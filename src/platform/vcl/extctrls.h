// Panels, bevels, images, radio groups and timers.
#pragma once

#include <memory>

#include "platform/vcl/controls.h"
#include "platform/vcl/stdctrls.h"

// Only declared, to keep Qt's headers out of this one; code that creates or destroys the timer
// must be in the .cpp.
class QTimer;

namespace vcl {

// The order of the values must match the names in TPanelBevelInfo, and the property table names
// its defaults by these numbers.
enum class TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
extern const TEnumInfo TPanelBevelInfo;
enum class TBorderStyle { bsNone, bsSingle };
extern const TEnumInfo TBorderStyleInfo;

// A box with a caption and up to four edges, from outside in: border line, outer bevel,
// BorderWidth, inner bevel. Aligned children are kept inside them.
class TCustomPanel : public TCustomControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomPanel(TComponent* AOwner);
  TPanelBevel BevelInner() const { return bevelInner_; }
  void SetBevelInner(TPanelBevel Value);
  TPanelBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel Value);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int Value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int Value);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle Value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value);
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void Paint(TCanvas& Canvas) override;

 private:
  // The initial values must agree with the defaults in StaticClass.
  TPanelBevel bevelInner_ = TPanelBevel::bvNone;
  TPanelBevel bevelOuter_ = TPanelBevel::bvRaised;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
  TAlignment alignment_ = TAlignment::taCenter;
};

// Differs from its base only in being marked creatable.
class TPanel : public TCustomPanel {
 public:
  VCL_DECLARE_CLASS()
  using TCustomPanel::TCustomPanel;
};

// Draws a raised or lowered frame, like the system's 3D edges.
void Frame3D(TCanvas& Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int Width);

// bsBox and bsFrame go round the control, the line shapes draw a pair of lines along one edge, and
// bsSpacer draws nothing.
enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
extern const TEnumInfo TBevelShapeInfo;
enum class TBevelStyle { bsLowered, bsRaised };
extern const TEnumInfo TBevelStyleInfo;

class TBevel : public TGraphicControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape Value);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle Value);
  void Paint(TCanvas& Canvas) override;

 private:
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};

// Shows a picture at its own size from the top left corner, centred, or stretched to the control.
// AutoSize instead fits the control to the picture.
class TImage : public TGraphicControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TImage(TComponent* AOwner);
  // The image follows changes through the picture's OnChange, which it sets itself; replacing that
  // callback would cut off repainting and AutoSize.
  TPicture& Picture() { return picture_; }
  const TPicture& Picture() const { return picture_; }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool Value);
  bool Center() const { return center_; }
  void SetCenter(bool Value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool Value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool Value);
  void Paint(TCanvas& Canvas) override;

 protected:
  void ColorChanged() override;

 private:
  void PictureChanged();
  TPicture picture_;
  bool stretch_ = false;
  bool center_ = false;
  bool transparent_ = false;
  bool autoSize_ = false;
};

// A group of radio buttons made from Items; OnClick fires on every change of ItemIndex.
class TCustomRadioGroup : public TCustomGroupBox {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomRadioGroup(TComponent* AOwner);
  ~TCustomRadioGroup() override;
  // Changes to the list rebuild the buttons at once through its OnChange.
  TStrings& Items() { return items_; }
  const TStrings& Items() const { return items_; }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int Value);
  int Columns() const { return columns_; }
  void SetColumns(int Value);
  // The button of an item, for those who reach into the group.
  TRadioButton* Buttons(int Index) const { return buttons_.at(static_cast<std::size_t>(Index)).get(); }
  void Loaded() override;

 protected:
  void BoundsChanged() override;
  void FontChanged() override;

 private:
  void MakeButtons();
  void ArrangeButtons();
  TControlStrings items_;
  // Slot i is the button of item i. The vector owns the buttons; they have no owner component.
  std::vector<std::unique_ptr<TRadioButton>> buttons_;
  // -1 means that no item is chosen.
  int itemIndex_ = -1;
  int columns_ = 1;
  // True while the group itself sets the buttons, so their clicks are not taken for the user's.
  bool updatingButtons_ = false;
};

class TRadioGroup : public TCustomRadioGroup {
 public:
  VCL_DECLARE_CLASS()
  using TCustomRadioGroup::TCustomRadioGroup;
};

// Fires OnTimer every Interval milliseconds while Enabled, from the message loop.
class TTimer : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned Value);
  TNotifyEvent OnTimer;
  void Loaded() override;

 private:
  void UpdateTimer();
  bool enabled_ = true;
  // In milliseconds; 0 stops the timer.
  unsigned interval_ = 1000;
  // Null until the first start; stopping keeps the object for the next one.
  std::unique_ptr<QTimer> timer_;
};

}  // namespace vcl
