/*
 * Draws a label with shadow and frame and a small lamp, gives TImage a second class name, and
 * rescales a form's controls to its present client size. The label and the lamp repaint from their
 * setters, and the label also measures its text again when a setting affects its size. The
 * rescaling component draws nothing: it works on the form that owns it when Rescale is called.
 * RegisterExtraControlClasses registers all four classes.
 */
#include "platform/vcl/extra_controls.h"

#include <QFontMetrics>
#include <QRect>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"

namespace vcl {

// ---- Shadowed framed label ----

const TClassInfo& TrhFramedLabel3D::StaticClass() {
  using T = TrhFramedLabel3D;
  static const TClassInfo info = TClassBuilder<T>("TrhFramedLabel3D", &TCustomLabel::StaticClass())
                                     .Creatable()
                                     .Boolean("Shadow", &T::Shadow, &T::SetShadow, true)
                                     .Integer("ShadowOffset", &T::ShadowOffset, &T::SetShadowOffset, 2)
                                     .Integer("ShadowColor", &T::ShadowColor, &T::SetShadowColor, clBlack)
                                     .Idents(&IdentToColor)
                                     .Boolean("Framed", &T::Framed, &T::SetFramed, true)
                                     .Integer("TextOffset", &T::TextOffset, &T::SetTextOffset, 0)
                                     .Build();
  return info;
}

TrhFramedLabel3D::TrhFramedLabel3D(TComponent* AOwner) : TCustomLabel(AOwner) {}

void TrhFramedLabel3D::SetShadow(bool Value) {
  shadow_ = Value;
  AdjustBounds();
  Invalidate();
}
void TrhFramedLabel3D::SetShadowOffset(int Value) {
  shadowOffset_ = Value;
  AdjustBounds();
  Invalidate();
}
void TrhFramedLabel3D::SetShadowColor(TColor Value) {
  shadowColor_ = Value;
  Invalidate();
}
void TrhFramedLabel3D::SetFramed(bool Value) {
  framed_ = Value;
  Invalidate();
}
void TrhFramedLabel3D::SetTextOffset(int Value) {
  textOffset_ = Value;
  AdjustBounds();
  Invalidate();
}

// Sizes the label to its caption, without accelerator marks. Measuring fonts needs the Qt
// application, so nothing happens before it exists. The large rectangle gives the text room
// without wrapping, and the font's height is the least height, so an empty caption still keeps one
// line.
void TrhFramedLabel3D::AdjustBounds() {
  if (!AutoSize() || Updating() || !qt::ApplicationExists()) return;
  const QFontMetrics metrics(qt::ToQFont(Font()));
  const QString text = qt::WithoutAccelerators(Caption(), Font().CodePage());
  const QRect r = metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, text);
  const int w = r.width() + Extra(), h = std::max(r.height(), metrics.height()) + Extra();
  int left = Left();
  // Keeps the right edge in place: with Left 100 and Width 50, a new width of 70 moves Left to 80.
  if (Alignment() == TAlignment::taRightJustify) left += Width() - w;
  SetBounds(left, Top(), w, h);
}

void TrhFramedLabel3D::Paint(TCanvas& Canvas) {
  if (!Transparent()) {
    Canvas.Brush.Color = Color();
    Canvas.FillRect(ClientRect());
  }
  int flags = Alignment() == TAlignment::taCenter         ? Qt::AlignHCenter
              : Alignment() == TAlignment::taRightJustify ? Qt::AlignRight
                                                          : Qt::AlignLeft;
  flags |= Qt::AlignVCenter;
  const int shadow = shadow_ ? shadowOffset_ : 0;
  // Leaves room at the right and bottom for the shadow. At a width of 100 with a shadow of 2 and
  // no text offset, the text spans 0 to 98 and its shadow 2 to 100.
  const TRect text{textOffset_, textOffset_, Width() - textOffset_ - shadow, Height() - textOffset_ - shadow};
  const std::string caption = qt::FromQString(qt::WithoutAccelerators(Caption(), Font().CodePage()), Font().CodePage());
  // The shadow goes first so that the text covers it, and the font colour is put back for the
  // text. An offset of 0 skips this pass.
  if (shadow) {
    const TColor color = Canvas.Font.Color;
    Canvas.Font.Color = shadowColor_;
    Canvas.TextRect({text.Left + shadow, text.Top + shadow, text.Right + shadow, text.Bottom + shadow}, caption, flags);
    Canvas.Font.Color = color;
  }
  Canvas.TextRect(text, caption, flags);
  if (framed_) Canvas.FrameRect(ClientRect(), Font().Color);
}

// ---- LED check ----

const TClassInfo& TLEDCheck::StaticClass() {
  using T = TLEDCheck;
  static const TClassInfo info = TClassBuilder<T>("TLEDCheck", &TGraphicControl::StaticClass())
                                     .Creatable()
                                     .Boolean("Checked", &T::Checked, &T::SetChecked, false)
                                     .Integer("ColorOn", &T::ColorOn, &T::SetColorOn, clLime)
                                     .Idents(&IdentToColor)
                                     .Integer("ColorOff", &T::ColorOff, &T::SetColorOff, clGreen)
                                     .Idents(&IdentToColor)
                                     .Build();
  return info;
}

TLEDCheck::TLEDCheck(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 21, 21); }

void TLEDCheck::SetChecked(bool Value) {
  // Setting the same state again costs no repaint.
  if (checked_ == Value) return;
  checked_ = Value;
  Invalidate();
}
void TLEDCheck::SetColorOn(TColor Value) {
  colorOn_ = Value;
  Invalidate();
}
void TLEDCheck::SetColorOff(TColor Value) {
  colorOff_ = Value;
  Invalidate();
}

// At 21 by 21 the lamp fills 3 to 18 in both directions, inside a silver frame that starts at 2;
// the black fill stays visible as a rim outside the frame.
void TLEDCheck::Paint(TCanvas& Canvas) {
  const TRect r = ClientRect();
  Canvas.Brush.Color = clBlack;
  Canvas.FillRect(r);
  Canvas.Brush.Color = checked_ ? colorOn_ : colorOff_;
  Canvas.FillRect({r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3});
  Canvas.FrameRect({r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2}, clSilver);
}

// ---- Picture control ----

const TClassInfo& TSmartImage::StaticClass() {
  // Behaves as TImage in every way; what it adds is a class name of its own.
  static const TClassInfo info = TClassBuilder<TSmartImage>("TSmartImage", &TImage::StaticClass()).Creatable().Build();
  return info;
}

// ---- Elastic form ----

const TClassInfo& TElasticForm::StaticClass() {
  using T = TElasticForm;
  // These are plain fields without setters, so reading them from a form moves nothing; Rescale has
  // to be called.
  static const TClassInfo info = TClassBuilder<T>("TElasticForm", &TComponent::StaticClass())
                                     .Creatable()
                                     .Field("DesignScreenWidth", &T::DesignScreenWidth)
                                     .Field("DesignScreenHeight", &T::DesignScreenHeight)
                                     .Field("DesignPixelsPerInch", &T::DesignPixelsPerInch)
                                     .Field("DesignFormWidth", &T::DesignFormWidth)
                                     .Field("DesignFormHeight", &T::DesignFormHeight)
                                     .Field("DesignFormClientWidth", &T::DesignFormClientWidth)
                                     .Field("DesignFormClientHeight", &T::DesignFormClientHeight)
                                     .Field("DesignFormLeft", &T::DesignFormLeft)
                                     .Field("DesignFormTop", &T::DesignFormTop)
                                     .Build();
  return info;
}

// Scales the form's direct controls by the ratio of its present client size to the design one.
// From a design width of 400 to 600, a control at 20 with width 100 goes to 30 with width 150. An
// owner that is not a form, or a design size of 0 or less, makes it do nothing, which also rules
// out a division by zero.
void TElasticForm::Rescale() {
  auto* form = dynamic_cast<TCustomForm*>(Owner());
  if (!form || DesignFormClientWidth <= 0 || DesignFormClientHeight <= 0) return;
  const int w = form->ClientWidth(), h = form->ClientHeight();
  if (w == DesignFormClientWidth && h == DesignFormClientHeight) return;
  for (int i = 0; i < form->ControlCount(); ++i) {
    TControl* c = form->Controls(i);
    c->SetBounds(MulDiv(c->Left(), w, DesignFormClientWidth), MulDiv(c->Top(), h, DesignFormClientHeight),
                 MulDiv(c->Width(), w, DesignFormClientWidth), MulDiv(c->Height(), h, DesignFormClientHeight));
    // Only a control with a font of its own is scaled here, by the height ratio: size 10 becomes
    // 15 when 300 grows to 450. The size never falls below 1. Size is set directly, so Changed has
    // to announce it.
    if (!c->ParentFont()) {
      c->Font().Size = std::max(1, MulDiv(c->Font().Size, h, DesignFormClientHeight));
      c->Font().Changed();
    }
  }
  // The controls now fit this size, so it becomes the base for the next call; otherwise a second
  // call would apply the same ratio again.
  DesignFormClientWidth = w;
  DesignFormClientHeight = h;
}

// To be called before a form that names one of these classes is loaded.
void RegisterExtraControlClasses() {
  for (const TClassInfo* info : {&TrhFramedLabel3D::StaticClass(), &TLEDCheck::StaticClass(),
                                 &TSmartImage::StaticClass(), &TElasticForm::StaticClass()})
    RegisterClass(*info);
}

}  // namespace vcl
