/*
 * A push button that takes its caption, modal result and default or cancel role from one chosen
 * kind, and shows a picture cut from a strip of images. The property table publishes the settings
 * by name. Changes to the picture, to the image count and to the widget all end in ShowGlyph,
 * which does nothing until a Qt button exists. A click runs the inherited handling first and then
 * closes the form if the kind asks for it.
 */
#include "platform/vcl/buttons.h"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"

namespace vcl {

// The order must match TBitBtnKind, since an identifier is turned into its position in this list.
const TEnumInfo TBitBtnKindInfo{
    "TBitBtnKind",
    {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort", "bkRetry", "bkIgnore", "bkAll"}};
const TEnumInfo TButtonLayoutInfo{"TButtonLayout", {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"}};

namespace {

struct KindInfo {
  const char* caption;
  TModalResult result;
};
// Indexed by the kind's ordinal, so a kind added to the enum needs its row at the same place:
// bkRetry is 8 and finds "&Retry" with mrRetry.
constexpr KindInfo kKinds[] = {{"", mrNone},        {"OK", mrOk},          {"Cancel", mrCancel}, {"&Help", mrNone},
                               {"&Yes", mrYes},     {"&No", mrNo},         {"&Close", mrNone},   {"Abort", mrAbort},
                               {"&Retry", mrRetry}, {"&Ignore", mrIgnore}, {"&All", mrAll}};

}  // namespace

const TClassInfo& TBitBtn::StaticClass() {
  // The last argument of each setting is its default and must equal the member's initial value in
  // the header. A value equal to the default is not stored, so a mismatch would change it on the
  // next load.
  static const TClassInfo info = TClassBuilder<TBitBtn>("TBitBtn", &TButton::StaticClass())
                                     .Creatable()
                                     .Enum("Kind", TBitBtnKindInfo, &TBitBtn::Kind, &TBitBtn::SetKind, 0)
                                     .Persistent("Glyph", [](TBitBtn& b) -> TPicture& { return b.Glyph(); })
                                     .Enum("Layout", TButtonLayoutInfo, &TBitBtn::Layout, &TBitBtn::SetLayout, 0)
                                     .Integer("NumGlyphs", &TBitBtn::NumGlyphs, &TBitBtn::SetNumGlyphs, 1)
                                     .Integer("Spacing", &TBitBtn::Spacing, &TBitBtn::SetSpacing, 4)
                                     .Integer("Margin", &TBitBtn::Margin, &TBitBtn::SetMargin, -1)
                                     .Build();
  return info;
}

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner) {
  glyph_.OnChange = [this] { ShowGlyph(); };
}

void TBitBtn::SetKind(TBitBtnKind Value) {
  if (Value == kind_) return;
  kind_ = Value;
  // Going back to custom keeps the caption, roles and result that the former kind set.
  if (Value == TBitBtnKind::bkCustom) return;
  SetDefault(Value == TBitBtnKind::bkOK || Value == TBitBtnKind::bkYes);
  SetCancel(Value == TBitBtnKind::bkCancel || Value == TBitBtnKind::bkNo);
  const KindInfo& k = kKinds[static_cast<int>(Value)];
  // While a form is being read, a caption that came before the kind is kept; one that comes later
  // simply replaces the one set here.
  if (!IsReading() || Caption().empty()) SetCaption(k.caption);
  SetModalResult(k.result);
}

void TBitBtn::SetNumGlyphs(int Value) {
  // The lower bound also keeps the division in ShowGlyph from dividing by zero.
  numGlyphs_ = std::clamp(Value, 1, 4);
  ShowGlyph();
}

void TBitBtn::Click() {
  // Kind and form are looked up before the handler runs, so nothing of the button is read after
  // it.
  TCustomForm* form = kind_ == TBitBtnKind::bkClose ? GetParentForm(this) : nullptr;
  TButton::Click();
  if (form) form->Close();
}

void TBitBtn::UpdateWidget() {
  TButton::UpdateWidget();
  // A picture set before the widget existed is put on it here.
  ShowGlyph();
}

void TBitBtn::ShowGlyph() {
  auto* b = dynamic_cast<QPushButton*>(ExistingWidget());
  if (!b || glyph_.Empty()) return;
  // The first of NumGlyphs side-by-side images is the normal look; the lower-left pixel is transparent.
  QImage all = qt::ToQImage(glyph_.Graphic());
  // A strip 32 wide with two images gives w = 16, and columns 0 to 15 are copied.
  const int w = all.width() / numGlyphs_;
  QImage first = all.copy(0, 0, w, all.height());
  // The key is read once before the loop, because the loop clears the very pixel it comes from.
  const QRgb key = first.pixel(0, first.height() - 1);
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x)
      if (first.pixel(x, y) == key) first.setPixel(x, y, 0);
  b->setIcon(QIcon(QPixmap::fromImage(first)));
  b->setIconSize(first.size());
}

}  // namespace vcl
