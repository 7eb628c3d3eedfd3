// The bitmap button: a push button with a glyph whose Kind gives caption, result and role.
#pragma once

#include "platform/vcl/stdctrls.h"

namespace vcl {

enum class TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
extern const TEnumInfo TBitBtnKindInfo;
enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
extern const TEnumInfo TButtonLayoutInfo;

class TBitBtn : public TButton {
 public:
  VCL_DECLARE_CLASS()
  explicit TBitBtn(TComponent* AOwner);
  TBitBtnKind Kind() const { return kind_; }
  // A kind other than custom sets Default, Cancel and ModalResult, and the caption unless a
  // stored form gave one.
  void SetKind(TBitBtnKind Value);
  TPicture& Glyph() { return glyph_; }
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout Value) { layout_ = Value; }
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int Value);
  int Spacing() const { return spacing_; }
  void SetSpacing(int Value) { spacing_ = Value; }
  int Margin() const { return margin_; }
  void SetMargin(int Value) { margin_ = Value; }
  // A close button closes its form after OnClick.
  void Click() override;

 protected:
  void UpdateWidget() override;

 private:
  void ShowGlyph();
  TBitBtnKind kind_ = TBitBtnKind::bkCustom;
  TPicture glyph_;
  TButtonLayout layout_ = TButtonLayout::blGlyphLeft;
  int numGlyphs_ = 1;
  int spacing_ = 4;
  int margin_ = -1;
};

}  // namespace vcl
