// Small controls of the setup application's main and download forms: the shadowed framed
// label, the LED check, the picture control that sizes itself, and the elastic-form helper.
#pragma once

#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {

// A label whose text carries a shadow (drawn ShadowOffset pixels right and down in
// ShadowColor) and may sit in a frame; auto-size takes the shadow and TextOffset in.
class TrhFramedLabel3D : public TCustomLabel {
 public:
  VCL_DECLARE_CLASS()
  explicit TrhFramedLabel3D(TComponent* AOwner);
  bool Shadow() const { return shadow_; }
  void SetShadow(bool Value);
  int ShadowOffset() const { return shadowOffset_; }
  void SetShadowOffset(int Value);
  TColor ShadowColor() const { return shadowColor_; }
  void SetShadowColor(TColor Value);
  bool Framed() const { return framed_; }
  void SetFramed(bool Value);
  int TextOffset() const { return textOffset_; }
  void SetTextOffset(int Value);
  void Paint(TCanvas& Canvas) override;

 protected:
  void AdjustBounds() override;

 private:
  int Extra() const { return (shadow_ ? shadowOffset_ : 0) + 2 * textOffset_; }
  bool shadow_ = true;
  int shadowOffset_ = 2;
  TColor shadowColor_ = clBlack;
  bool framed_ = true;
  int textOffset_ = 0;
};

// A round light that is on (ColorOn) when Checked, else off (ColorOff).
class TLEDCheck : public TGraphicControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TLEDCheck(TComponent* AOwner);
  bool Checked() const { return checked_; }
  void SetChecked(bool Value);
  TColor ColorOn() const { return colorOn_; }
  void SetColorOn(TColor Value);
  TColor ColorOff() const { return colorOff_; }
  void SetColorOff(TColor Value);
  void Paint(TCanvas& Canvas) override;

 private:
  bool checked_ = false;
  TColor colorOn_ = clLime;
  TColor colorOff_ = clGreen;
};

// A picture control as the forms store it: the image control under its own class name.
class TSmartImage : public TImage {
 public:
  VCL_DECLARE_CLASS()
  using TImage::TImage;
};

// Keeps a form's design size and screen: when the form's client area differs from the
// design one, its controls' bounds and font sizes follow in proportion.
class TElasticForm : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  using TComponent::TComponent;
  int DesignScreenWidth = 1024;
  int DesignScreenHeight = 768;
  int DesignPixelsPerInch = 96;
  int DesignFormWidth = 0;
  int DesignFormHeight = 0;
  int DesignFormClientWidth = 0;
  int DesignFormClientHeight = 0;
  int DesignFormLeft = 0;
  int DesignFormTop = 0;
  // Scales the owner form's controls from the design client size to the present one.
  void Rescale();
};

// Registers these classes for stored forms.
void RegisterExtraControlClasses();

}  // namespace vcl
