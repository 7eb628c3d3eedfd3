// The label and the bitmap button that carry the number of their text in the language tables.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/classes.h"

namespace foundation {

// What a translatable control publishes: its caption, visibility and font, and its GLID
// (0: translated by its English text; negative: not translated). The control layer's label
// and bitmap button take this place as the base once they exist.
class TTranslateControl : public vcl::TComponent {
 public:
  using vcl::TComponent::TComponent;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value) { caption_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  TFontData& Font() { return font_; }
  const TFontData& Font() const { return font_; }
  std::int32_t GLID() const { return glid_; }
  void SetGLID(std::int32_t value) { glid_ = value; }

 private:
  std::string caption_;
  bool visible_ = true;
  TFontData font_;
  std::int32_t glid_ = 0;
};

class TTranslateLabel : public TTranslateControl {
 public:
  VCL_DECLARE_CLASS()
  using TTranslateControl::TTranslateControl;
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value) { autoSize_ = value; }

 private:
  bool autoSize_ = true;
};

class TTranslateBitBtn : public TTranslateControl {
 public:
  VCL_DECLARE_CLASS()
  using TTranslateControl::TTranslateControl;
};

}  // namespace foundation
