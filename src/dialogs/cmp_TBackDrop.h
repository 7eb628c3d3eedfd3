// The gradient backdrop: a panel filled with a colour gradient in one of eight directions.
#pragma once

#include <cstdint>

#include "platform/vcl/extctrls.h"

namespace dialogs {

enum class TDirection { bdUp, bdDown, bdLeft, bdRight, bdHorzIn, bdHorzOut, bdVertIn, bdVertOut };
extern const vcl::TEnumInfo TDirectionInfo;

class TBackdrop : public vcl::TCustomPanel {
 public:
  VCL_DECLARE_CLASS()
  explicit TBackdrop(vcl::TComponent* AOwner);
  ~TBackdrop() override;

  TDirection Direction() const { return direction_; }
  void SetDirection(TDirection Value);
  vcl::TColor StartColor() const { return startColor_; }
  void SetStartColor(vcl::TColor Value);
  vcl::TColor EndColor() const { return endColor_; }
  void SetEndColor(vcl::TColor Value);
  // -1 makes this the main backdrop; set it through SetTag.
  std::int32_t GetTag() const { return Tag; }
  void SetTag(std::int32_t Value);

  void Assign(const vcl::TPersistent& Source) override;
  void Paint(vcl::TCanvas& Canvas) override;
  // Fills the panel with 256 stripes from First to Second; vertical stripes when AlongX,
  // mirrored about the middle when Mirrored.
  void PaintGradient(vcl::TCanvas& Canvas, vcl::TColor First, vcl::TColor Second, bool AlongX, bool Mirrored);

 private:
  TDirection direction_ = TDirection::bdUp;
  vcl::TColor startColor_ = 0xFF0000;
  vcl::TColor endColor_ = 0;
};

// The backdrop whose Tag is -1, or none.
extern TBackdrop* MainBackdrop;

}  // namespace dialogs
