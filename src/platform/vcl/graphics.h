// Colours, fonts, pictures (BMP and JPEG decoded bounds-checked) and the canvas controls paint on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/classes.h"

class QPainter;

namespace vcl {

// ---- Colours: red in the low byte, blue in the third; 0x80000000 | n is system colour n ----

using TColor = std::int32_t;
inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clActiveCaption = clSystemColor | 2, clWindow = clSystemColor | 5,
                        clWindowText = clSystemColor | 8, clHighlight = clSystemColor | 13,
                        clHighlightText = clSystemColor | 14, clBtnFace = clSystemColor | 15,
                        clBtnShadow = clSystemColor | 16, clGrayText = clSystemColor | 17,
                        clBtnText = clSystemColor | 18, clBtnHighlight = clSystemColor | 20,
                        clInfoText = clSystemColor | 23, clInfoBk = clSystemColor | 24;
inline constexpr TColor clNone = 0x1FFFFFFF;

// A system colour as the classic Windows scheme paints it; a plain colour unchanged.
TColor ColorToRGB(TColor Color);
inline int GetRValue(TColor c) { return c & 0xFF; }
inline int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
inline int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
inline TColor RGB(int r, int g, int b) { return r | (g << 8) | (b << 16); }
// "clBtnFace", "clRed" ...; for stored forms.
std::optional<std::int64_t> IdentToColor(std::string_view ident);
// "DEFAULT_CHARSET", "SHIFTJIS_CHARSET" ...; for stored forms.
std::optional<std::int64_t> IdentToCharset(std::string_view ident);

// The platform's multiply-then-divide, rounded to the nearest integer.
int MulDiv(int number, int numerator, int denominator);

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }

// ---- Fonts ----

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
extern const TEnumInfo TFontStyleInfo;

inline constexpr int ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128, RUSSIAN_CHARSET = 204;

// A font: face name in the code page of its character set, character set, size in points.
// Its owner hears of every change made through the properties or Changed.
class TFont : public TPersistent {
 public:
  VCL_DECLARE_CLASS()
  TFont() = default;
  TFont(std::string name, int charset, int size) : Name(std::move(name)), Charset(charset), Size(size) {}
  TFont(const TFont& other) : TPersistent() { CopyFrom(other); }
  TFont& operator=(const TFont& other) {
    Assign(other);
    return *this;
  }
  void Assign(const TPersistent& Source) override;
  // Name, character set and size decide equality: they are what the translator sets.
  bool operator==(const TFont& o) const { return Name == o.Name && Charset == o.Charset && Size == o.Size; }

  std::string Name = "MS Sans Serif";
  int Charset = DEFAULT_CHARSET;
  int Size = 8;
  TColor Color = clWindowText;
  TFontStyles Style;
  // Height in pixels at 96 pixels per inch, negative for the character height.
  int Height() const { return -MulDiv(Size, 96, 72); }
  void SetHeight(int Value);
  unsigned CodePage() const;

  std::function<void()> OnChange;
  void Changed() const {
    if (OnChange) OnChange();
  }

 private:
  void CopyFrom(const TFont& other);
};

// ---- Pictures ----

class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

// Decoded pixels, 0xAARRGGBB, rows top down.
struct TBitmapImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
  bool Empty() const { return Width == 0 || Height == 0; }
  std::uint32_t Pixel(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// Each raises EInvalidGraphic naming what is wrong; nothing is read outside Data.
TBitmapImage DecodeBmp(std::span<const std::uint8_t> Data);
TBitmapImage DecodeJpeg(std::span<const std::uint8_t> Data);
// A BMP or JPEG by its first bytes, also behind the class name and length a stored form puts first.
TBitmapImage DecodePicture(std::span<const std::uint8_t> Data);

class TPicture : public TPersistent {
 public:
  VCL_DECLARE_CLASS()
  const TBitmapImage& Graphic() const { return image_; }
  bool Empty() const { return image_.Empty(); }
  int Width() const { return image_.Width; }
  int Height() const { return image_.Height; }
  // Stored data, or the file it names (a Linux path).
  void LoadFromData(const TPictureData& Data);
  void LoadFromFile(const std::string& FileName);
  void SetGraphic(TBitmapImage Image);
  void Assign(const TPersistent& Source) override;
  std::function<void()> OnChange;

 private:
  TBitmapImage image_;
};

// ---- Canvas ----

enum class TBrushStyle { bsSolid, bsClear };

// What a control paints with while it paints; only valid inside Paint.
class TCanvas {
 public:
  explicit TCanvas(QPainter& painter) : painter_(painter) {}
  struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
  } Brush;
  struct TPen {
    TColor Color = clBlack;
    int Width = 1;
  } Pen;
  TFont Font;

  void FillRect(const TRect& R);
  // A one-pixel frame in the pen colour just inside R.
  void FrameRect(const TRect& R, TColor Color);
  void Line(int x1, int y1, int x2, int y2);
  // Text in Font's code page, drawn in the rectangle with the Qt alignment flags.
  void TextRect(const TRect& R, const std::string& Text, int QtAlignment);
  void StretchDraw(const TRect& R, const TBitmapImage& Image);
  void Draw(int x, int y, const TBitmapImage& Image);

 private:
  QPainter& painter_;
};

}  // namespace vcl
