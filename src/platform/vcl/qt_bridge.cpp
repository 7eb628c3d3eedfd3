/*
 * Converts code-page text, fonts, colours and pictures to and from their Qt counterparts, and
 * starts the Qt application that widgets and fonts depend on. EnsureApplication has to run before
 * those are used; it also installs Qt's event processing as the message pump. DisplayAvailable
 * creates nothing, so it can be asked beforehand. Text crosses as UTF-8, and fonts reach Qt
 * through InstalledFace, which picks the face to substitute.
 */
#include "platform/vcl/qt_bridge.h"

#include <QApplication>
#include <QFontDatabase>

#include <cstdlib>
#include <string_view>

#include "platform/vcl/message_pump.h"
#include "platform/win/codepage.h"

namespace vcl::qt {

namespace {

QApplication* app = nullptr;

void PumpQt() { QApplication::processEvents(); }

}  // namespace

void EnsureApplication() {
  if (app || QApplication::instance()) return;
  // QApplication keeps referring to argc and argv after construction, so they are static and last
  // as long as it does.
  static int argc = 1;
  static char name[] = "setup";
  static char* argv[] = {name, nullptr};
  // Lives until the process ends: widgets may outlive any scope that could own it.
  app = new QApplication(argc, argv);
  // Closing one window must not end event processing for those shown later.
  QApplication::setQuitOnLastWindowClosed(false);
  SetMessagePump(&PumpQt);
}

bool ApplicationExists() { return QApplication::instance() != nullptr; }

bool DisplayAvailable() {
  // A variable that is set but empty counts as not set.
  const auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
  };
  if (ApplicationExists()) return true;
  if (named("QT_QPA_PLATFORM")) {
    const std::string_view platform = std::getenv("QT_QPA_PLATFORM");
    // The X and Wayland platforms need their server; the others draw by themselves.
    if (!platform.starts_with("xcb") && !platform.starts_with("wayland")) return true;
  }
  return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

QString ToQString(std::string_view ansi, unsigned codePage) {
  return QString::fromStdString(win::CodePageToUtf8(ansi, codePage));
}

std::string FromQString(const QString& text, unsigned codePage) {
  return win::Utf8ToCodePage(text.toStdString(), codePage);
}

// Qt marks accelerators with "&" and escapes it as "&&" too, so nothing needs rewriting.
QString WithAccelerators(std::string_view ansi, unsigned codePage) { return ToQString(ansi, codePage); }

QString WithoutAccelerators(std::string_view ansi, unsigned codePage) {
  std::string plain;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    // "&Save && E&xit" becomes "Save & Exit", and a lone "&" at the end is dropped. Working on
    // bytes does not split double-byte characters, as their trail bytes in code pages 932, 936,
    // 949 and 950 start at 0x40, above "&" (0x26).
    if (ansi[i] != '&') {
      plain += ansi[i];
    } else if (i + 1 < ansi.size() && ansi[i + 1] == '&') {
      plain += '&';
      ++i;
    }
  }
  return ToQString(plain, codePage);
}

QString InstalledFace(const TFont& font) {
  const unsigned cp = font.CodePage();
  // The East Asian code pages get one face that has their characters, whatever name the font
  // carries.
  if (cp == 932 || cp == 936 || cp == 949 || cp == 950) return "WenQuanYi Micro Hei";
  const QString face = ToQString(font.Name, cp);
  static const struct {
    const char* windows;
    const char* installed;
  } kFaces[] = {{"MS Sans Serif", "Liberation Sans"},
                {"Microsoft Sans Serif", "Liberation Sans"},
                {"Arial", "Liberation Sans"},
                {"Tahoma", "Liberation Sans"},
                {"Verdana", "Liberation Sans"},
                {"System", "Liberation Sans"},
                {"Times New Roman", "Liberation Serif"},
                {"MS Serif", "Liberation Serif"},
                {"Courier New", "Liberation Mono"},
                {"Courier", "Liberation Mono"}};
  for (const auto& f : kFaces)
    if (face.compare(QLatin1String(f.windows), Qt::CaseInsensitive) == 0) return f.installed;
  // Reached only by names outside the table, so Arial is replaced even where it is installed.
  if (QFontDatabase::families().contains(face, Qt::CaseInsensitive)) return face;
  return "Liberation Sans";
}

QFont ToQFont(const TFont& font) {
  // 8 points give 8 * 96 / 72 = 10.67, rounded to 11 pixels. Qt accepts only positive pixel sizes,
  // so a zero or negative result falls back to 11.
  QFont f(InstalledFace(font));
  // Points at 96 pixels per inch, as the stored forms were laid out.
  f.setPixelSize(MulDiv(font.Size, 96, 72) > 0 ? MulDiv(font.Size, 96, 72) : 11);
  f.setBold(font.Style.Contains(TFontStyle::fsBold));
  f.setItalic(font.Style.Contains(TFontStyle::fsItalic));
  f.setUnderline(font.Style.Contains(TFontStyle::fsUnderline));
  f.setStrikeOut(font.Style.Contains(TFontStyle::fsStrikeOut));
  return f;
}

QColor ToQColor(TColor color) {
  // System colours must be resolved before the bytes are split; clBtnFace would otherwise come out
  // as red 15.
  const TColor c = ColorToRGB(color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QImage ToQImage(const TBitmapImage& image) {
  QImage out(image.Width, image.Height, QImage::Format_ARGB32);
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) out.setPixel(x, y, image.Pixel(x, y));
  return out;
}

TBitmapImage FromQImage(const QImage& source) {
  // In this format a pixel reads as 0xAARRGGBB, the layout Pixels holds, so values are copied
  // without shuffling channels.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  TBitmapImage out{image.width(), image.height(), {}};
  out.Pixels.reserve(static_cast<std::size_t>(out.Width) * out.Height);
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x) out.Pixels.push_back(image.pixel(x, y));
  return out;
}

}  // namespace vcl::qt
