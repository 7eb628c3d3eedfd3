/*
 * Draws panels, bevels and images, lays out radio groups and runs timers, each with the table of
 * its stored properties. Setters store the value and then call whatever depends on it: a repaint,
 * a new alignment of the children, a layout of the buttons or a restart of the timer. Radio groups
 * and timers hold back part of that work while a form is being read and catch up in Loaded.
 * Painting works from the outside in, with Frame3D handing back the rectangle that is left inside
 * each edge.
 */
#include "platform/vcl/extctrls.h"

#include <QTimer>
#include <QWidget>

#include "platform/vcl/qt_bridge.h"

namespace vcl {

// The names stand in the order of the enum's values, because the property tables below give
// defaults by number: the 2 of BevelOuter is bvRaised, the same as the field's initial value.
const TEnumInfo TPanelBevelInfo{"TPanelBevel", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}};
const TEnumInfo TBorderStyleInfo{"TBorderStyle", {"bsNone", "bsSingle"}};
const TEnumInfo TBevelShapeInfo{
    "TBevelShape", {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"}};
const TEnumInfo TBevelStyleInfo{"TBevelStyle", {"bsLowered", "bsRaised"}};

// Draws Width nested rings of one pixel and shrinks Rect by one on each side after each ring, so
// the caller gets the free inside back. A Rect of {0, 0, 10, 10} with Width 2 ends as {2, 2, 8,
// 8}. A Width of 0 or less draws nothing and leaves Rect as it was. BottomColor is drawn second
// and so wins where the edges meet.
void Frame3D(TCanvas& Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int Width) {
  for (int i = 0; i < Width; ++i) {
    Canvas.Pen.Color = TopColor;
    Canvas.Line(Rect.Left, Rect.Bottom - 1, Rect.Left, Rect.Top);
    Canvas.Line(Rect.Left, Rect.Top, Rect.Right - 1, Rect.Top);
    Canvas.Pen.Color = BottomColor;
    Canvas.Line(Rect.Right - 1, Rect.Top, Rect.Right - 1, Rect.Bottom - 1);
    Canvas.Line(Rect.Left, Rect.Bottom - 1, Rect.Right - 1, Rect.Bottom - 1);
    Rect = {Rect.Left + 1, Rect.Top + 1, Rect.Right - 1, Rect.Bottom - 1};
  }
}

// ---- Panel ----

const TClassInfo& TCustomPanel::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TCustomPanel>("TCustomPanel", &TCustomControl::StaticClass())
          .String("Caption", &TCustomPanel::Caption, &TCustomPanel::SetCaption, "")
          .Enum("BevelInner", TPanelBevelInfo, &TCustomPanel::BevelInner, &TCustomPanel::SetBevelInner, 0)
          .Enum("BevelOuter", TPanelBevelInfo, &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter, 2)
          .Integer("BevelWidth", &TCustomPanel::BevelWidth, &TCustomPanel::SetBevelWidth, 1)
          .Integer("BorderWidth", &TCustomPanel::BorderWidth, &TCustomPanel::SetBorderWidth, 0)
          .Enum("BorderStyle", TBorderStyleInfo, &TCustomPanel::BorderStyle, &TCustomPanel::SetBorderStyle, 0)
          .Enum("Alignment", TAlignmentInfo, &TCustomPanel::Alignment, &TCustomPanel::SetAlignment, 2)
          .Build();
  return info;
}

const TClassInfo& TPanel::StaticClass() {
  static const TClassInfo info = TClassBuilder<TPanel>("TPanel", &TCustomPanel::StaticClass()).Creatable().Build();
  return info;
}

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 41); }

// The bevels, widths and border style all enter the inset of AlignControls, so their setters
// realign the children before the repaint.
void TCustomPanel::SetBevelInner(TPanelBevel Value) {
  bevelInner_ = Value;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBevelOuter(TPanelBevel Value) {
  bevelOuter_ = Value;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBevelWidth(int Value) {
  bevelWidth_ = Value;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBorderWidth(int Value) {
  borderWidth_ = Value;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBorderStyle(TBorderStyle Value) {
  borderStyle_ = Value;
  Realign();
  Invalidate();
}
// The alignment moves only the caption, so the children need no new layout.
void TCustomPanel::SetAlignment(TAlignment Value) {
  alignment_ = Value;
  Invalidate();
}

// Keeps aligned children off the edges that Paint draws; both must count the same parts. With two
// bevels of width 2, a BorderWidth of 3 and bsSingle the inset is 3 + 2 + 2 + 1 = 8 on each side.
// A bvSpace bevel takes its width too, though nothing is drawn for it.
void TCustomPanel::AlignControls(TControl* AControl, TRect& Rect) {
  int inset = borderWidth_;
  if (bevelOuter_ != TPanelBevel::bvNone) inset += bevelWidth_;
  if (bevelInner_ != TPanelBevel::bvNone) inset += bevelWidth_;
  if (borderStyle_ == TBorderStyle::bsSingle) inset += 1;
  Rect = {Rect.Left + inset, Rect.Top + inset, Rect.Right - inset, Rect.Bottom - inset};
  TCustomControl::AlignControls(AControl, Rect);
}

// Each step shrinks r for the next: the black border line, the outer bevel, BorderWidth, the inner
// bevel. The caption gets what remains, so the order of the steps is the order of the edges.
void TCustomPanel::Paint(TCanvas& Canvas) {
  TRect r = ClientRect();
  Canvas.Brush.Color = Color();
  Canvas.FillRect(r);
  if (borderStyle_ == TBorderStyle::bsSingle) Frame3D(Canvas, r, clBlack, clBlack, 1);
  auto bevel = [&](TPanelBevel b) {
    if (b == TPanelBevel::bvNone) return;
    if (b == TPanelBevel::bvSpace) {
      r = {r.Left + bevelWidth_, r.Top + bevelWidth_, r.Right - bevelWidth_, r.Bottom - bevelWidth_};
      return;
    }
    const bool lowered = b == TPanelBevel::bvLowered;
    Frame3D(Canvas, r, lowered ? clBtnShadow : clBtnHighlight, lowered ? clBtnHighlight : clBtnShadow, bevelWidth_);
  };
  bevel(bevelOuter_);
  r = {r.Left + borderWidth_, r.Top + borderWidth_, r.Right - borderWidth_, r.Bottom - borderWidth_};
  bevel(bevelInner_);
  const int align = (alignment_ == TAlignment::taCenter         ? Qt::AlignHCenter
                     : alignment_ == TAlignment::taRightJustify ? Qt::AlignRight
                                                                : Qt::AlignLeft) |
                    Qt::AlignVCenter;
  // The caption is drawn without its accelerator marks, and goes to Unicode and back in the code
  // page of the panel's font.
  Canvas.TextRect(r, qt::FromQString(qt::WithoutAccelerators(Caption(), Font().CodePage()), Font().CodePage()), align);
}

// ---- Bevel ----

const TClassInfo& TBevel::StaticClass() {
  static const TClassInfo info = TClassBuilder<TBevel>("TBevel", &TGraphicControl::StaticClass())
                                     .Creatable()
                                     .Enum("Shape", TBevelShapeInfo, &TBevel::Shape, &TBevel::SetShape, 0)
                                     .Enum("Style", TBevelStyleInfo, &TBevel::Style, &TBevel::SetStyle, 0)
                                     .Build();
  return info;
}

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape Value) {
  shape_ = Value;
  Invalidate();
}
void TBevel::SetStyle(TBevelStyle Value) {
  style_ = Value;
  Invalidate();
}

// c1 is the colour of the first line or the upper left edge, c2 that of its partner. Swapping
// shadow and highlight is all that tells lowered from raised.
void TBevel::Paint(TCanvas& Canvas) {
  const TColor c1 = style_ == TBevelStyle::bsLowered ? clBtnShadow : clBtnHighlight;
  const TColor c2 = style_ == TBevelStyle::bsLowered ? clBtnHighlight : clBtnShadow;
  const int w = Width(), h = Height();
  auto line = [&](TColor c, int x1, int y1, int x2, int y2) {
    Canvas.Pen.Color = c;
    Canvas.Line(x1, y1, x2, y2);
  };
  TRect r = ClientRect();
  switch (shape_) {
    case TBevelShape::bsBox:
      Frame3D(Canvas, r, c1, c2, 1);
      break;
    // Two frames of a single colour, shifted by one pixel, make a groove or a ridge. At 50 by 50
    // the inner one spans {1, 1, 50, 50} and the outer one {0, 0, 49, 49}. The outer one comes
    // second and covers the pixels they share.
    case TBevelShape::bsFrame: {
      TRect inner{1, 1, w, h};
      Frame3D(Canvas, inner, c2, c2, 1);
      TRect outer{0, 0, w - 1, h - 1};
      Frame3D(Canvas, outer, c1, c1, 1);
      break;
    }
    case TBevelShape::bsTopLine:
      line(c1, 0, 0, w, 0);
      line(c2, 0, 1, w, 1);
      break;
    // The pair lies on the last two rows: 48 and 49 for a height of 50.
    case TBevelShape::bsBottomLine:
      line(c1, 0, h - 2, w, h - 2);
      line(c2, 0, h - 1, w, h - 1);
      break;
    case TBevelShape::bsLeftLine:
      line(c1, 0, 0, 0, h);
      line(c2, 1, 0, 1, h);
      break;
    case TBevelShape::bsRightLine:
      line(c1, w - 2, 0, w - 2, h);
      line(c2, w - 1, 0, w - 1, h);
      break;
    case TBevelShape::bsSpacer:
      break;
  }
}

// ---- Image ----

const TClassInfo& TImage::StaticClass() {
  static const TClassInfo info = TClassBuilder<TImage>("TImage", &TGraphicControl::StaticClass())
                                     .Creatable()
                                     .Persistent("Picture", [](TImage& i) -> TPicture& { return i.Picture(); })
                                     .Boolean("Stretch", &TImage::Stretch, &TImage::SetStretch, false)
                                     .Boolean("Center", &TImage::Center, &TImage::SetCenter, false)
                                     .Boolean("Transparent", &TImage::Transparent, &TImage::SetTransparent, false)
                                     .Boolean("AutoSize", &TImage::AutoSize, &TImage::SetAutoSize, false)
                                     .Build();
  return info;
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 105, 105);
  // Changes made through the Picture reference reach the image only by this callback.
  picture_.OnChange = [this] { PictureChanged(); };
}

void TImage::SetStretch(bool Value) {
  stretch_ = Value;
  Invalidate();
}
void TImage::SetCenter(bool Value) {
  center_ = Value;
  Invalidate();
}
void TImage::SetTransparent(bool Value) {
  transparent_ = Value;
  ColorChanged();
  Invalidate();
}
// Goes through PictureChanged, so switching it on takes the size of a picture already present.
void TImage::SetAutoSize(bool Value) {
  autoSize_ = Value;
  PictureChanged();
}

// The background fill is set after the base's work, so that transparency has the last word.
// Without a widget there is nothing to set yet.
void TImage::ColorChanged() {
  TGraphicControl::ColorChanged();
  if (QWidget* w = ExistingWidget()) w->setAutoFillBackground(!transparent_);
}

// An empty picture leaves the bounds alone, so clearing an image does not collapse it.
void TImage::PictureChanged() {
  if (autoSize_ && !picture_.Empty()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  Invalidate();
}

void TImage::Paint(TCanvas& Canvas) {
  if (!transparent_ && Parent()) {
    Canvas.Brush.Color = Parent()->Color();
    Canvas.FillRect(ClientRect());
  }
  if (picture_.Empty()) return;
  // Stretch wins over Center, as the picture then fills the whole client area.
  if (stretch_) return Canvas.StretchDraw(ClientRect(), picture_.Graphic());
  // A picture 45 wide in a control 105 wide starts at 30; one 205 wide starts at -50, so its
  // middle is what shows.
  const int x = center_ ? (Width() - picture_.Width()) / 2 : 0;
  const int y = center_ ? (Height() - picture_.Height()) / 2 : 0;
  Canvas.Draw(x, y, picture_.Graphic());
}

// ---- Radio group ----

const TClassInfo& TCustomRadioGroup::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TCustomRadioGroup>("TCustomRadioGroup", &TCustomGroupBox::StaticClass())
          .Strings("Items", [](TCustomRadioGroup& g) -> TStrings& { return g.Items(); })
          .Integer("ItemIndex", &TCustomRadioGroup::ItemIndex, &TCustomRadioGroup::SetItemIndex, -1)
          .Integer("Columns", &TCustomRadioGroup::Columns, &TCustomRadioGroup::SetColumns, 1)
          .Build();
  return info;
}

const TClassInfo& TRadioGroup::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TRadioGroup>("TRadioGroup", &TCustomRadioGroup::StaticClass()).Creatable().Build();
  return info;
}

TCustomRadioGroup::TCustomRadioGroup(TComponent* AOwner) : TCustomGroupBox(AOwner) {
  items_.OnChange = [this] { MakeButtons(); };
}

// Destroys the buttons, whose parent is this group, while the group's other members and its base
// still exist.
TCustomRadioGroup::~TCustomRadioGroup() { buttons_.clear(); }

// Fits the buttons to Items: resize destroys surplus ones, existing ones are reused, and empty
// slots get a new button with no owner, since the vector holds it. A button never changes its
// slot, so the index its OnClick captured stays right. updatingButtons_ stops nested calls and
// keeps SetChecked from coming back as a user's click.
void TCustomRadioGroup::MakeButtons() {
  if (updatingButtons_) return;
  updatingButtons_ = true;
  buttons_.resize(static_cast<std::size_t>(items_.Count()));
  for (int i = 0; i < items_.Count(); ++i) {
    auto& b = buttons_[static_cast<std::size_t>(i)];
    if (!b) {
      b = std::make_unique<TRadioButton>(nullptr);
      b->SetParent(this);
      b->OnClick = [this, i](TObject*) {
        if (!updatingButtons_) SetItemIndex(i);
      };
    }
    b->SetCaption(items_[i]);
    b->SetChecked(i == itemIndex_);
  }
  // An index beyond the shortened list becomes -1, without a Click.
  if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
  updatingButtons_ = false;
  ArrangeButtons();
}

// Fills the columns from top to bottom. Five items in 2 columns give (5 + 1) / 2 = 3 rows, so item
// 3 opens the second column. With font size 9 the first row starts at 12 + 6 = 18, below the
// group's caption. A group 185 wide and 105 high then has columns of 87 and rows of 27, with
// buttons 83 wide and 18 high. The lower limit of 1 keeps rows from going to zero or below in a
// very low group.
void TCustomRadioGroup::ArrangeButtons() {
  const int count = static_cast<int>(buttons_.size());
  if (count == 0) return;
  const int columns = std::max(columns_, 1);
  const int rows = (count + columns - 1) / columns;
  const int top = MulDiv(Font().Size, 96, 72) + 6;
  const int colWidth = (Width() - 10) / columns;
  const int rowHeight = std::max((Height() - top - 4) / rows, 1);
  for (int i = 0; i < count; ++i) {
    const int col = i / rows, row = i % rows;
    buttons_[static_cast<std::size_t>(i)]->SetBounds(8 + col * colWidth, top + row * rowHeight, colWidth - 4,
                                                     std::min(rowHeight, MulDiv(Font().Size, 96, 72) + 6));
  }
}

void TCustomRadioGroup::SetItemIndex(int Value) {
  if (IsReading()) {
    itemIndex_ = Value;  // the items may come later in the stored form
    return;
  }
  // With 3 items, 3 or -2 counts as no choice.
  if (Value < -1 || Value >= items_.Count()) Value = -1;
  if (Value == itemIndex_) return;
  itemIndex_ = Value;
  // The flag mutes the buttons' own OnClick, so one change gives a single Click below, whether it
  // came from code or from a button.
  updatingButtons_ = true;
  for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
    buttons_[static_cast<std::size_t>(i)]->SetChecked(i == Value);
  updatingButtons_ = false;
  if (!Updating()) Click();
}

void TCustomRadioGroup::SetColumns(int Value) {
  columns_ = std::clamp(Value, 1, 16);
  ArrangeButtons();
}

// While reading, SetItemIndex only stores the number; here the matching button gets checked.
void TCustomRadioGroup::Loaded() {
  TCustomGroupBox::Loaded();
  MakeButtons();
}

void TCustomRadioGroup::BoundsChanged() {
  TCustomGroupBox::BoundsChanged();
  ArrangeButtons();
}

// The height of the buttons and the top of the first row come from the font size.
void TCustomRadioGroup::FontChanged() {
  TCustomGroupBox::FontChanged();
  ArrangeButtons();
}

// ---- Timer ----

const TClassInfo& TTimer::StaticClass() {
  static const TClassInfo info = TClassBuilder<TTimer>("TTimer", &TComponent::StaticClass())
                                     .Creatable()
                                     .Boolean("Enabled", &TTimer::Enabled, &TTimer::SetEnabled, true)
                                     .Integer("Interval", &TTimer::Interval, &TTimer::SetInterval, 1000)
                                     .Event("OnTimer", &TTimer::OnTimer)
                                     .Build();
  return info;
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

// Defined here because destroying the QTimer needs its full type, which the header only declares.
TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool Value) {
  enabled_ = Value;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned Value) {
  interval_ = Value;
  UpdateTimer();
}

void TTimer::Loaded() {
  TComponent::Loaded();
  UpdateTimer();
}

// The one place that starts or stops the timer. It runs only when enabled, with an interval above
// 0 and an OnTimer assigned. OnTimer is tested at this call and not watched, so code should assign
// it before setting Enabled or Interval.
void TTimer::UpdateTimer() {
  if (IsReading() || IsLoading()) return;
  const bool run = enabled_ && interval_ > 0 && OnTimer;
  if (!run) {
    if (timer_) timer_->stop();
    return;
  }
  qt::EnsureApplication();
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
      CallHandler(this, [this] {
        // Tested again, as the handler may have been cleared while the timer was running.
        if (OnTimer) OnTimer(this);
      });
    });
  }
  // Starting a running QTimer begins its wait anew, so each call here puts off the next tick by a
  // full interval.
  timer_->start(static_cast<int>(interval_));
}

}  // namespace vcl
