/*
 * Paints a panel as a colour gradient and keeps MainBackdrop pointing at the backdrop whose Tag is
 * -1. Each direction becomes one PaintGradient call that differs in colour order, axis and
 * mirroring, and the property setters repaint only on a real change. The main role moves between
 * backdrops through SetTag, and the destructor clears the pointer if it still refers to the dying
 * backdrop.
 */
#include "dialogs/cmp_TBackDrop.h"

namespace dialogs {

TBackdrop* MainBackdrop = nullptr;

const vcl::TEnumInfo TDirectionInfo{
    "TDirection", {"bdUp", "bdDown", "bdLeft", "bdRight", "bdHorzIn", "bdHorzOut", "bdVertIn", "bdVertOut"}};

const vcl::TClassInfo& TBackdrop::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TBackdrop>("TBackdrop", &vcl::TCustomPanel::StaticClass())
          .Creatable()
          .Enum("Align", vcl::TAlignInfo, &TBackdrop::Align, &TBackdrop::SetAlign,
                static_cast<int>(vcl::TAlign::alClient))
          .Enum("Direction", TDirectionInfo, &TBackdrop::Direction, &TBackdrop::SetDirection, 0)
          .Integer("StartColor", &TBackdrop::StartColor, &TBackdrop::SetStartColor, 0xFF0000)
          .Idents(&vcl::IdentToColor)
          .Integer("EndColor", &TBackdrop::EndColor, &TBackdrop::SetEndColor, 0)
          .Idents(&vcl::IdentToColor)
          .Integer("Tag", &TBackdrop::GetTag, &TBackdrop::SetTag, 0)
          .Build();
  return info;
}

TBackdrop::TBackdrop(vcl::TComponent* AOwner) : vcl::TCustomPanel(AOwner) {
  SetAlign(vcl::TAlign::alClient);
  // At design time a new backdrop claims the main role if no other holds it.
  if (IsDesigning() && !MainBackdrop) SetTag(-1);
}

TBackdrop::~TBackdrop() {
  if (MainBackdrop == this) MainBackdrop = nullptr;
}

void TBackdrop::SetDirection(TDirection Value) {
  if (Value == direction_) return;
  direction_ = Value;
  Repaint();
}

void TBackdrop::SetStartColor(vcl::TColor Value) {
  if (Value == startColor_) return;
  startColor_ = Value;
  Repaint();
}

void TBackdrop::SetEndColor(vcl::TColor Value) {
  if (Value == endColor_) return;
  endColor_ = Value;
  Repaint();
}

void TBackdrop::SetTag(std::int32_t Value) {
  if (Value == Tag) return;
  Tag = Value;
  if (Value == -1) {
    // The old main backdrop's SetTag(0) sets MainBackdrop to nullptr, so the assignment below has
    // to come after it.
    if (MainBackdrop && MainBackdrop != this) MainBackdrop->SetTag(0);
    MainBackdrop = this;
  } else if (MainBackdrop == this) {
    MainBackdrop = nullptr;
  }
}

void TBackdrop::Assign(const vcl::TPersistent& Source) {
  if (const auto* other = dynamic_cast<const TBackdrop*>(&Source)) {
    // The fields are copied directly, so one Invalidate serves for all of them. Tag is left out,
    // which keeps the main role where it is.
    direction_ = other->direction_;
    endColor_ = other->endColor_;
    startColor_ = other->startColor_;
    SetAlign(other->Align());
    Invalidate();
    return;
  }
  vcl::TCustomPanel::Assign(Source);
}

void TBackdrop::Paint(vcl::TCanvas& Canvas) {
  // The first colour passed lies at the top or left edge, or at both edges when mirrored. So bdUp
  // has the start colour at the top, and bdHorzIn has it in the middle.
  switch (direction_) {
    case TDirection::bdUp:
      return PaintGradient(Canvas, startColor_, endColor_, false, false);
    case TDirection::bdDown:
      return PaintGradient(Canvas, endColor_, startColor_, false, false);
    case TDirection::bdLeft:
      return PaintGradient(Canvas, startColor_, endColor_, true, false);
    case TDirection::bdRight:
      return PaintGradient(Canvas, endColor_, startColor_, true, false);
    case TDirection::bdHorzIn:
      return PaintGradient(Canvas, endColor_, startColor_, false, true);
    case TDirection::bdHorzOut:
      return PaintGradient(Canvas, startColor_, endColor_, false, true);
    case TDirection::bdVertIn:
      return PaintGradient(Canvas, startColor_, endColor_, true, true);
    default:
      return PaintGradient(Canvas, endColor_, startColor_, true, true);
  }
}

void TBackdrop::PaintGradient(vcl::TCanvas& Canvas, vcl::TColor First, vcl::TColor Second, bool AlongX, bool Mirrored) {
  // System colours have to be resolved to real RGB values before their channels can be split.
  const vcl::TColor first = vcl::ColorToRGB(First), second = vcl::ColorToRGB(Second);
  const int r = vcl::GetRValue(first), g = vcl::GetGValue(first), b = vcl::GetBValue(first);
  const int dr = vcl::GetRValue(second) - r, dg = vcl::GetGValue(second) - g, db = vcl::GetBValue(second) - b;
  // The last step number, not the step count: at i = n the full difference is added, so the
  // gradient ends exactly on the second colour.
  const int n = Mirrored ? 127 : 255;
  const int length = AlongX ? Width() : Height();
  auto stripe = [&](int from, int to) {
    // On a panel shorter than 256 pixels some stripes are empty: at length 100 the first runs from
    // 0 to 0.
    if (to <= from) return;
    Canvas.FillRect(AlongX ? vcl::TRect{from, 0, to, Height()} : vcl::TRect{0, from, Width(), to});
  };
  for (int i = 0; i <= n; ++i) {
    Canvas.Brush.Color = vcl::RGB(r + vcl::MulDiv(i, dr, n), g + vcl::MulDiv(i, dg, n), b + vcl::MulDiv(i, db, n));
    // Both edges come from the same formula, so each stripe begins where the one before it ended
    // and rounding leaves no gaps.
    stripe(vcl::MulDiv(i, length, 256), vcl::MulDiv(i + 1, length, 256));
    // The mirrored half counts down from stripe 255; at i = 127 stripes 127 and 128 meet in the
    // middle.
    if (Mirrored) stripe(vcl::MulDiv(255 - i, length, 256), vcl::MulDiv(256 - i, length, 256));
  }
}

}  // namespace dialogs
