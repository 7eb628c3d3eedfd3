// The label and the bitmap button that carry the number of their text in the language tables.
#pragma once

#include <cstdint>

#include "platform/vcl/buttons.h"
#include "platform/vcl/stdctrls.h"

namespace foundation {

// GLID: 0 translates the control by its English text; negative leaves it untranslated.
class TTranslateLabel : public vcl::TCustomLabel {
 public:
  VCL_DECLARE_CLASS()
  using vcl::TCustomLabel::TCustomLabel;
  std::int32_t GLID() const { return glid_; }
  void SetGLID(std::int32_t value) { glid_ = value; }

 private:
  std::int32_t glid_ = 0;
};

class TTranslateBitBtn : public vcl::TBitBtn {
 public:
  VCL_DECLARE_CLASS()
  using vcl::TBitBtn::TBitBtn;
  std::int32_t GLID() const { return glid_; }
  void SetGLID(std::int32_t value) { glid_ = value; }

 private:
  std::int32_t glid_ = 0;
};

}  // namespace foundation
