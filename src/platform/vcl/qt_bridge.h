// The Qt edge of the class library: text in a code page to Qt and back, fonts, colours, images,
// and the one QApplication. Only the control units include it.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QString>

#include <string>
#include <string_view>

#include "platform/vcl/graphics.h"
#include "platform/vcl/screen.h"

namespace vcl::qt {

// Made on first use; installs the message pump.
void EnsureApplication();
bool ApplicationExists();
// Whether windows can be shown: the application exists, or a display server is named, or a
// platform that needs none is chosen (QT_QPA_PLATFORM=offscreen ...). Without one, making the
// application would end the program.
bool DisplayAvailable();

QString ToQString(std::string_view ansi, unsigned codePage = 1252);
std::string FromQString(const QString& text, unsigned codePage = 1252);
// A control's caption with the class library's accelerators as Qt writes them ("&&" stays).
QString WithAccelerators(std::string_view ansi, unsigned codePage);
// The caption without accelerator marks, as a label shows it.
QString WithoutAccelerators(std::string_view ansi, unsigned codePage);

// The installed face that stands in for a Windows face name.
QString InstalledFace(const TFont& font);
QFont ToQFont(const TFont& font);
QColor ToQColor(TColor color);
QImage ToQImage(const TBitmapImage& image);
TBitmapImage FromQImage(const QImage& image);
// The shape the screen's cursor table gives the cursor.
QCursor CursorOf(TCursor cursor);

}  // namespace vcl::qt
