/*
 * Holds the data behind drawing: colours, fonts, decoded pictures and the canvas. Colour and
 * character set names are looked up in small tables, which TFont attaches to its properties so
 * that stored forms can use the names. Picture bytes go through DecodePicture, which chooses
 * DecodeBmp or DecodeJpeg; both give opaque 0xAARRGGBB pixels with the top row first. TPicture
 * decodes before it replaces its image, so a failed load keeps the old one, and it reports the
 * change through OnChange. TCanvas hands its pen, brush and font to a QPainter at the call that
 * needs them.
 */
#include "platform/vcl/graphics.h"

#include <QPainter>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

#include "platform/vcl/qt_bridge.h"
#include "platform/win/codepage.h"

namespace vcl {

// ---- Colours ----

namespace {

// The classic Windows scheme, by system colour index.
constexpr std::array<TColor, 25> kSystemColors = {0xC0C0C0, 0x808000, 0x800000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000000,
                                                  0x000000, 0x000000, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x800000,
                                                  0xFFFFFF, 0xC0C0C0, 0x808080, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF,
                                                  0x000000, 0xDFDFDF, 0x000000, 0xE1FFFF};

// A row of the name tables below. name is compared by Lookup, and value is wide enough for colours
// and character set numbers alike.
struct NamedValue {
  const char* name;
  std::int64_t value;
};

// System colours stand here as their constants, not as RGB, so a font stored with clWindowText
// keeps following the scheme; ColorToRGB resolves it when asked.
constexpr NamedValue kColorNames[] = {{"clBlack", clBlack},
                                      {"clMaroon", clMaroon},
                                      {"clGreen", clGreen},
                                      {"clOlive", clOlive},
                                      {"clNavy", clNavy},
                                      {"clPurple", clPurple},
                                      {"clTeal", clTeal},
                                      {"clGray", clGray},
                                      {"clSilver", clSilver},
                                      {"clRed", clRed},
                                      {"clLime", clLime},
                                      {"clYellow", clYellow},
                                      {"clBlue", clBlue},
                                      {"clFuchsia", clFuchsia},
                                      {"clAqua", clAqua},
                                      {"clWhite", clWhite},
                                      {"clNone", clNone},
                                      {"clActiveCaption", clActiveCaption},
                                      {"clWindow", clWindow},
                                      {"clWindowText", clWindowText},
                                      {"clHighlight", clHighlight},
                                      {"clHighlightText", clHighlightText},
                                      {"clBtnFace", clBtnFace},
                                      {"clBtnShadow", clBtnShadow},
                                      {"clGrayText", clGrayText},
                                      {"clBtnText", clBtnText},
                                      {"clBtnHighlight", clBtnHighlight},
                                      {"clInfoText", clInfoText},
                                      {"clInfoBk", clInfoBk}};

// The Windows character set numbers under their names in the Windows API.
constexpr NamedValue kCharsetNames[] = {
    {"ANSI_CHARSET", 0},        {"DEFAULT_CHARSET", 1},   {"SYMBOL_CHARSET", 2},        {"SHIFTJIS_CHARSET", 128},
    {"HANGEUL_CHARSET", 129},   {"GB2312_CHARSET", 134},  {"CHINESEBIG5_CHARSET", 136}, {"OEM_CHARSET", 255},
    {"GREEK_CHARSET", 161},     {"TURKISH_CHARSET", 162}, {"VIETNAMESE_CHARSET", 163},  {"HEBREW_CHARSET", 177},
    {"ARABIC_CHARSET", 178},    {"BALTIC_CHARSET", 186},  {"RUSSIAN_CHARSET", 204},     {"THAI_CHARSET", 222},
    {"EASTEUROPE_CHARSET", 238}};

// Takes the table by reference so that its length comes from the type. A plain scan from the
// front; nullopt tells an unknown name from a value of 0, which ANSI_CHARSET has.
template <std::size_t N>
std::optional<std::int64_t> Lookup(const NamedValue (&table)[N], std::string_view ident) {
  for (const auto& e : table)
    if (SameText(e.name, ident)) return e.value;
  return std::nullopt;
}

}  // namespace

// A colour without the system flag is returned unchanged. With it, the low byte is an index into
// kSystemColors, and an index of 25 or more gives black.
TColor ColorToRGB(TColor Color) {
  if ((Color & clSystemColor) == 0) return Color;
  const unsigned index = static_cast<unsigned>(Color) & 0xFF;
  return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
}

std::optional<std::int64_t> IdentToColor(std::string_view ident) { return Lookup(kColorNames, ident); }
std::optional<std::int64_t> IdentToCharset(std::string_view ident) { return Lookup(kCharsetNames, ident); }

// Computes number * numerator / denominator, rounded to the nearest integer with halves away from
// zero: 3 * 1 / 2 gives 2, and -3 * 1 / 2 gives -2. A denominator of 0 gives -1, which a caller
// cannot tell from a true result of -1.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The product of two ints fits in 64 bits, so the multiplication cannot overflow.
  const long long product = static_cast<long long>(number) * numerator;
  const long long half = (denominator > 0 ? denominator : -denominator) / 2;
  // Sign and size are handled apart, because integer division cuts toward zero and adding half to
  // a negative product would round it the wrong way.
  const bool negative = (product < 0) != (denominator < 0);
  const long long magnitude =
      ((product < 0 ? -product : product) + half) / (denominator < 0 ? -denominator : denominator);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

// ---- Fonts ----

const TEnumInfo TFontStyleInfo{"TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};

// The table is built on the first call and shared from then on. Each setter stores its value and
// then calls Changed, so a property set through the table is announced just as one set by Assign.
// Idents and NotStored stand behind the property they belong to.
const TClassInfo& TFont::StaticClass() {
  static const TClassInfo info = TClassBuilder<TFont>("TFont", &TPersistent::StaticClass())
                                     .String(
                                         "Name", [](const TFont& f) { return f.Name; },
                                         [](TFont& f, const std::string& v) {
                                           f.Name = v;
                                           f.Changed();
                                         })
                                     .Integer(
                                         "Charset", [](const TFont& f) { return f.Charset; },
                                         [](TFont& f, int v) {
                                           f.Charset = v;
                                           f.Changed();
                                         })
                                     .Idents(&IdentToCharset)
                                     .Integer(
                                         "Size", [](const TFont& f) { return f.Size; },
                                         [](TFont& f, int v) {
                                           f.Size = v;
                                           f.Changed();
                                         })
                                     .Integer("Height", &TFont::Height, &TFont::SetHeight)
                                     .NotStored()
                                     .Integer(
                                         "Color", [](const TFont& f) { return f.Color; },
                                         [](TFont& f, TColor v) {
                                           f.Color = v;
                                           f.Changed();
                                         })
                                     .Idents(&IdentToColor)
                                     .Set(
                                         "Style", TFontStyleInfo, [](const TFont& f) { return f.Style; },
                                         [](TFont& f, TFontStyles v) {
                                           f.Style = v;
                                           f.Changed();
                                         })
                                     .Build();
  return info;
}

// Only Size is kept. The sign is dropped, so -11 and 11 both become 11 * 72 / 96 = 8.25, rounded
// to 8.
void TFont::SetHeight(int Value) {
  // A positive height counts the cell, a negative one the character; both as points at 96 dpi.
  Size = MulDiv(Value < 0 ? -Value : Value, 72, 96);
  Changed();
}

// Derived from Charset at each call, so it follows a change of Charset at once; TCanvas::TextRect
// uses it to convert text.
unsigned TFont::CodePage() const { return win::CodePageOfCharset(Charset); }

// Copies the five fields without calling Changed; Assign adds that call.
void TFont::CopyFrom(const TFont& other) {
  Name = other.Name;
  Charset = other.Charset;
  Size = other.Size;
  Color = other.Color;
  Style = other.Style;
}

// The cast on a pointer gives null for a source that is no font, and the base class then decides
// what happens.
void TFont::Assign(const TPersistent& Source) {
  if (const auto* f = dynamic_cast<const TFont*>(&Source)) {
    CopyFrom(*f);
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

// ---- BMP ----

namespace {

// Reads little-endian numbers at absolute offsets. Each read is checked through Need, so data that
// ends early raises EInvalidGraphic. It holds a view: the bytes must outlive it.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}
  // Built from two U16 reads, each of which checks its own half. The bytes 28 00 00 00 in hex give
  // 40.
  std::uint32_t U32(std::size_t at) const { return U16(at) | (static_cast<std::uint32_t>(U16(at + 2)) << 16); }
  std::uint16_t U16(std::size_t at) const {
    Need(at, 2);
    return static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8));
  }
  std::uint8_t U8(std::size_t at) const {
    Need(at, 1);
    return data_[at];
  }
  void Need(std::size_t at, std::size_t count) const {
    // Compares with what is left instead of adding at and count, as that sum could wrap around.
    // With 100 bytes, at 98 and count 4, 4 is more than the 2 left and the call throws.
    if (at > data_.size() || count > data_.size() - at) throw EInvalidGraphic("The bitmap is cut short");
  }

 private:
  std::span<const std::uint8_t> data_;
};

constexpr int kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = 64u * 1024 * 1024;

// The side limits are tested first, so the product below is formed only from small numbers. 8192 x
// 8192 is exactly kMaxPixels and passes; 16384 x 16384 passes the side test but fails on its
// pixels.
void CheckSize(long long width, long long height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<std::uint64_t>(width * height) > kMaxPixels)
    throw EInvalidGraphic(Format("The picture size %dx%d is not supported", width, height));
}

// Spreads a masked channel over 0..255.
std::uint32_t Channel(std::uint32_t value, std::uint32_t mask) {
  // Without a mask there is no channel, and the loop below would find no set bit to stop at.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  // The largest value the channel can take, so that it maps to 255. With mask 0x7C00 the shift is
  // 10 and max is 31; a channel value of 16 becomes 16 * 255 / 31 = 131.
  const std::uint32_t max = mask >> shift;
  return ((value & mask) >> shift) * 255 / max;
}

}  // namespace

// Works in stages that rely on one another: header fields, size check, channel masks, palette,
// then one bounds check for the pixel area before the rows are read. Offsets count from the start
// of the file, whose file header takes 14 bytes.
TBitmapImage DecodeBmp(std::span<const std::uint8_t> Data) {
  ByteReader r(Data);
  if (r.U16(0) != 0x4D42) throw EInvalidGraphic("The data is no bitmap");
  const std::uint32_t bitsAt = r.U32(10);
  const std::uint32_t headerSize = r.U32(14);
  long long width = 0, height = 0;
  unsigned bpp = 0, compression = 0, colorsUsed = 0;
  std::size_t paletteAt = 14 + headerSize;
  unsigned paletteEntry = 4;
  // The short 12-byte header has 16-bit sizes, no compression field and palette entries of 3 bytes
  // instead of 4.
  if (headerSize == 12) {
    width = r.U16(18);
    height = static_cast<std::int16_t>(r.U16(20));
    bpp = r.U16(24);
    paletteEntry = 3;
  } else if (headerSize >= 40) {
    width = static_cast<std::int32_t>(r.U32(18));
    height = static_cast<std::int32_t>(r.U32(22));
    bpp = r.U16(28);
    compression = r.U32(30);
    colorsUsed = r.U32(46);
  } else {
    throw EInvalidGraphic("The bitmap header is not supported");
  }
  // A negative height means that the rows are stored from the top; otherwise the bottom row comes
  // first. The sign is noted before the height is made positive for CheckSize.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  CheckSize(width, height);
  std::uint32_t masks[3] = {0, 0, 0};
  if (compression == 3 && (bpp == 16 || bpp == 32)) {
    // Compression 3 means that the file gives its own masks. They start at offset 54 either way:
    // inside a header of 52 bytes or more, or right behind one of 40 bytes.
    const std::size_t at = headerSize >= 52 ? 54 : 14 + headerSize;
    for (int i = 0; i < 3; ++i) masks[i] = r.U32(at + 4 * static_cast<std::size_t>(i));
    if (headerSize < 52) paletteAt += 12;
  } else if (compression != 0) {
    throw EInvalidGraphic("Compressed bitmaps are not supported");
  } else if (bpp == 16) {
    // The default layout of 16-bit pixels: five bits each for red, green and blue, with the top
    // bit unused.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bpp == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  // Has to come before the palette and the row length are worked out: the shifts by bpp below are
  // meant for the depths listed here, and a depth of 0 would give rows of no length.
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    throw EInvalidGraphic(Format("Bitmaps of %d bits per pixel are not supported", static_cast<int>(bpp)));

  std::vector<std::uint32_t> palette;
  if (bpp <= 8) {
    // A count of 0, or one too large for the depth, means the full table: at 8 bits, 0 gives 256
    // entries and 16 gives 16.
    const unsigned count = colorsUsed && colorsUsed < (1u << bpp) ? colorsUsed : (1u << bpp);
    r.Need(paletteAt, static_cast<std::size_t>(count) * paletteEntry);
    for (unsigned i = 0; i < count; ++i) {
      const std::size_t at = paletteAt + static_cast<std::size_t>(i) * paletteEntry;
      // Entries are stored blue, green, red; they are turned round into 0xAARRGGBB with full
      // alpha.
      palette.push_back(0xFF000000u | (r.U8(at + 2) << 16) | (r.U8(at + 1) << 8) | r.U8(at));
    }
  }
  // Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits; (120 + 31) / 32
  // is 4 words, so 16 bytes for 15 bytes of pixels.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  // Covers all rows at once; the unchecked Data[...] reads in the loop below depend on it.
  r.Need(bitsAt, stride * static_cast<std::size_t>(height));

  TBitmapImage image{static_cast<int>(width), static_cast<int>(height), {}};
  image.Pixels.resize(static_cast<std::size_t>(width * height));
  for (int y = 0; y < image.Height; ++y) {
    // Turns the picture row into the stored row. In a bottom-up file of height 3, y = 0 reads
    // stored row 2.
    const std::size_t row = bitsAt + stride * static_cast<std::size_t>(topDown ? y : image.Height - 1 - y);
    for (int x = 0; x < image.Width; ++x) {
      std::uint32_t argb = 0;
      const auto ux = static_cast<std::size_t>(x);
      if (bpp <= 8) {
        const std::size_t bit = ux * bpp;
        const unsigned byte = Data[row + bit / 8];
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and takes the
        // upper half of the byte, and x = 1 shifts by 0 and takes the lower half.
        const unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // A short palette can leave indexes without an entry; those pixels become opaque black.
        argb = index < palette.size() ? palette[index] : 0xFF000000u;
      } else if (bpp == 24) {
        const std::size_t at = row + ux * 3;
        argb = 0xFF000000u | (Data[at + 2] << 16) | (Data[at + 1] << 8) | Data[at];
      } else {
        const std::uint32_t v = bpp == 16 ? r.U16(row + ux * 2) : r.U32(row + ux * 4);
        // Alpha is always full, so the fourth byte of a 32-bit pixel has no effect under the
        // default masks.
        argb = 0xFF000000u | (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
      }
      image.Pixels[static_cast<std::size_t>(y) * image.Width + ux] = argb;
    }
  }
  return image;
}

// ---- JPEG ----

namespace {

// mgr must stay the first member: libjpeg knows only a pointer to it, and JpegFail casts that
// pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error handler does not return, hence the jump back into
// DecodeJpegInto. The message is formatted first, while info still describes the error.
void JpegFail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, err->message);
  std::longjmp(err->jump, 1);
}

// Replaces libjpeg's own output of warnings and trace messages. Damage that libjpeg only warns
// about therefore passes silently, and the picture is still decoded.
void JpegQuiet(j_common_ptr, int) {}

// Only plain C objects live between setjmp and the decoding calls, so the jump skips no destructor.
bool DecodeJpegInto(std::span<const std::uint8_t> data, TBitmapImage& out, std::vector<std::uint8_t>& row,
                    char (&message)[JMSG_LENGTH_MAX]) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  // These must follow jpeg_std_error, which fills in all handlers with its defaults.
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  err.message[0] = 0;
  // Set before the first libjpeg call that can fail, since JpegFail needs a live target. It
  // returns 0 the first time and 1 after a jump, when the decoder is released and the text is
  // copied out of err, which ends with this function.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, sizeof message, "%s", err.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // Takes effect only between reading the header and starting the decoder. Grey and YCbCr images
  // come out as RGB; a colour space that libjpeg cannot convert ends in JpegFail.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // The output sizes are known only once decompression has started. The row buffer and the pixel
  // loop below count on 3 components.
  if (info.output_width == 0 || info.output_height == 0 || info.output_width > kMaxSide ||
      info.output_height > kMaxSide || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, sizeof message, "The picture size %ux%u is not supported", info.output_width,
                  info.output_height);
    return false;
  }
  out.Width = static_cast<int>(info.output_width);
  out.Height = static_cast<int>(info.output_height);
  out.Pixels.assign(static_cast<std::size_t>(out.Width) * out.Height, 0xFF000000u);
  row.resize(static_cast<std::size_t>(out.Width) * 3);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, because jpeg_read_scanlines moves output_scanline on to the next row.
    const auto y = static_cast<std::size_t>(info.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (std::size_t x = 0; x < static_cast<std::size_t>(out.Width); ++x)
      out.Pixels[y * out.Width + x] = 0xFF000000u | (row[x * 3] << 16) | (row[x * 3 + 1] << 8) | row[x * 3 + 2];
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

TBitmapImage DecodeJpeg(std::span<const std::uint8_t> Data) {
  // Every JPEG stream starts with the marker FF D8, so other data is refused before libjpeg is set
  // up.
  if (Data.size() < 4 || Data[0] != 0xFF || Data[1] != 0xD8) throw EInvalidGraphic("The data is no JPEG image");
  TBitmapImage image;
  // The row buffer and the image live here and not in DecodeJpegInto, so they are destroyed as
  // usual even when decoding ends in a jump.
  std::vector<std::uint8_t> row;
  char message[JMSG_LENGTH_MAX] = {};
  if (!DecodeJpegInto(Data, image, row, message))
    throw EInvalidGraphic(Format("The JPEG image is damaged: %s", message));
  return image;
}

TBitmapImage DecodePicture(std::span<const std::uint8_t> Data) {
  // A stored form puts the graphic's class name (a short string) and, for a JPEG image, its length first.
  if (!Data.empty() && Data[0] > 0 && Data[0] < 64 && Data.size() > Data[0] && Data[1] == 'T') {
    // The first byte is the length of the name: 7 and "TBitmap" take 8 bytes, and rest starts at
    // offset 8. Plain files cannot be mistaken for this, as a bitmap starts with 'B', which is 66,
    // and a JPEG image with 255, both above the limit of 63.
    const std::string className(Data.begin() + 1, Data.begin() + 1 + Data[0]);
    auto rest = Data.subspan(1 + Data[0]);
    if (SameText(className, "TJPEGImage")) {
      ByteReader r(rest);
      const std::uint32_t size = r.U32(0);
      // Must come before subspan, which has undefined behaviour when the range passes the end.
      // Bytes behind the stated size are ignored.
      r.Need(4, size);
      return DecodeJpeg(rest.subspan(4, size));
    }
    if (SameText(className, "TBitmap")) {
      ByteReader r(rest);
      const std::uint32_t size = r.U32(0);
      r.Need(4, size);
      return DecodeBmp(rest.subspan(4, size));
    }
    throw EInvalidGraphic(Format("Pictures of class %s are not supported", className));
  }
  if (Data.size() >= 2 && Data[0] == 'B' && Data[1] == 'M') return DecodeBmp(Data);
  if (Data.size() >= 2 && Data[0] == 0xFF && Data[1] == 0xD8) return DecodeJpeg(Data);
  throw EInvalidGraphic("The picture is neither a bitmap nor a JPEG image");
}

// Data is written through LoadFromData, the way by which a picture in a stored form arrives,
// whether as bytes or as a file name.
const TClassInfo& TPicture::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TPicture>("TPicture", &TPersistent::StaticClass()).Picture("Data", &TPicture::LoadFromData).Build();
  return info;
}

// Bytes win over a file name when both are given.
void TPicture::LoadFromData(const TPictureData& Data) {
  if (Data.bytes.empty() && !Data.fileName.empty()) return LoadFromFile(Data.fileName);
  // A picture stored empty stays empty.
  if (Data.bytes.empty()) return SetGraphic({});
  SetGraphic(DecodePicture(Data.bytes));
}

// Reads the whole file into memory in binary mode, then treats it like stored bytes, so the form
// with a leading class name is accepted here too.
void TPicture::LoadFromFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw EInvalidGraphic(Format("The picture file %s cannot be read", FileName));
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SetGraphic(DecodePicture(bytes));
}

// Loading and assigning both end here, so OnChange fires once for each. The image is taken by
// value and moved in, which also makes assigning a picture to itself harmless.
void TPicture::SetGraphic(TBitmapImage Image) {
  image_ = std::move(Image);
  if (OnChange) OnChange();
}

void TPicture::Assign(const TPersistent& Source) {
  if (const auto* p = dynamic_cast<const TPicture*>(&Source)) return SetGraphic(p->image_);
  TPersistent::Assign(Source);
}

// ---- Canvas ----

void TCanvas::FillRect(const TRect& R) {
  // A clear brush paints nothing, whatever its colour.
  if (Brush.Style == TBrushStyle::bsClear) return;
  painter_.fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), qt::ToQColor(Brush.Color));
}

// Draws four filled strips one pixel wide and uses neither Pen nor Brush. Right and Bottom lie
// just outside the rectangle, hence the - 1: for 0, 0, 10, 5 the right edge is at x = 9 and the
// bottom edge at y = 4.
void TCanvas::FrameRect(const TRect& R, TColor Color) {
  const QColor c = qt::ToQColor(Color);
  painter_.fillRect(QRect(R.Left, R.Top, R.Width(), 1), c);
  painter_.fillRect(QRect(R.Left, R.Bottom - 1, R.Width(), 1), c);
  painter_.fillRect(QRect(R.Left, R.Top, 1, R.Height()), c);
  painter_.fillRect(QRect(R.Right - 1, R.Top, 1, R.Height()), c);
}

void TCanvas::Line(int x1, int y1, int x2, int y2) {
  // Pen is passed on at each call, so changes to its fields need no notice to the painter.
  painter_.setPen(QPen(qt::ToQColor(Pen.Color), Pen.Width));
  painter_.drawLine(x1, y1, x2, y2);
}

// QtAlignment goes to Qt's drawText as its flags. The text is converted from the font's code page,
// so Font.Charset decides how its bytes are read.
void TCanvas::TextRect(const TRect& R, const std::string& Text, int QtAlignment) {
  painter_.setFont(qt::ToQFont(Font));
  painter_.setPen(qt::ToQColor(Font.Color));
  painter_.drawText(QRect(R.Left, R.Top, R.Width(), R.Height()), QtAlignment, qt::ToQString(Text, Font.CodePage()));
}

void TCanvas::StretchDraw(const TRect& R, const TBitmapImage& Image) {
  // Scales the image to fill R without keeping its proportions; an empty image draws nothing.
  if (!Image.Empty()) painter_.drawImage(QRect(R.Left, R.Top, R.Width(), R.Height()), qt::ToQImage(Image));
}

// Draws at the image's own size with its top left corner at x, y.
void TCanvas::Draw(int x, int y, const TBitmapImage& Image) {
  if (!Image.Empty()) painter_.drawImage(x, y, qt::ToQImage(Image));
}

}  // namespace vcl
