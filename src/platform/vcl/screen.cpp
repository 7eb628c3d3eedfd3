/*
 * Keeps the cursor table and the cursor shown over the whole program, and answers for the screen's
 * size and depth. A cursor number leads through the table to a handle, and CursorOf turns the
 * handle back into a Qt shape. Measures come from the test override when its field is not 0, then
 * from Qt's primary screen, then from fixed numbers. SetCursor keeps at most one entry of its own
 * on Qt's override stack, which holds as long as changes of that cursor go through it.
 */
#include "platform/vcl/screen.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>

#include <memory>

#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/sysutils.h"

namespace vcl {

namespace {

// A cursor handle is 1 + the Qt shape; the program's resources name their shapes here.
HCURSOR HandleOf(Qt::CursorShape shape) { return 1 + static_cast<HCURSOR>(shape); }

struct StandardCursor {
  const char* name;
  TCursor cursor;
  Qt::CursorShape shape;
};
// Several numbers may share a shape, as crHourGlass and crSQLWait do, so a shape does not lead
// back to one number.
constexpr StandardCursor kStandard[] = {{"crDefault", crDefault, Qt::ArrowCursor},
                                        {"crNone", crNone, Qt::BlankCursor},
                                        {"crArrow", crArrow, Qt::ArrowCursor},
                                        {"crCross", crCross, Qt::CrossCursor},
                                        {"crIBeam", crIBeam, Qt::IBeamCursor},
                                        {"crSizeNESW", crSizeNESW, Qt::SizeBDiagCursor},
                                        {"crSizeNS", crSizeNS, Qt::SizeVerCursor},
                                        {"crSizeNWSE", crSizeNWSE, Qt::SizeFDiagCursor},
                                        {"crSizeWE", crSizeWE, Qt::SizeHorCursor},
                                        {"crUpArrow", crUpArrow, Qt::UpArrowCursor},
                                        {"crHourGlass", crHourGlass, Qt::WaitCursor},
                                        {"crDrag", crDrag, Qt::DragCopyCursor},
                                        {"crNoDrop", crNoDrop, Qt::ForbiddenCursor},
                                        {"crHSplit", crHSplit, Qt::SplitHCursor},
                                        {"crVSplit", crVSplit, Qt::SplitVCursor},
                                        {"crMultiDrag", crMultiDrag, Qt::DragCopyCursor},
                                        {"crSQLWait", crSQLWait, Qt::WaitCursor},
                                        {"crNo", crNo, Qt::ForbiddenCursor},
                                        {"crAppStart", crAppStart, Qt::BusyCursor},
                                        {"crHelp", crHelp, Qt::WhatsThisCursor},
                                        {"crHandPoint", crHandPoint, Qt::PointingHandCursor},
                                        {"crSizeAll", crSizeAll, Qt::SizeAllCursor}};

// Holds the screen by pointer so that ResetScreen can replace it; a reference taken from Screen()
// before that is then dangling.
std::unique_ptr<TScreen>& ScreenSlot() {
  static std::unique_ptr<TScreen> screen = std::make_unique<TScreen>();
  return screen;
}

}  // namespace

// An unknown name gives no value rather than 0, since 0 is crDefault.
std::optional<std::int64_t> IdentToCursor(std::string_view ident) {
  for (const auto& c : kStandard)
    if (SameText(c.name, ident)) return c.cursor;
  return std::nullopt;
}

HCURSOR LoadCursor(std::string_view ResourceName) {
  // The program's cursor resources.
  if (SameText(ResourceName, "HANDPOINTER")) return HandleOf(Qt::PointingHandCursor);
  return 0;
}

// Qt::ArrowCursor is 0 and becomes handle 1, which keeps it apart from 0 for no cursor.
TScreen::TScreen() {
  for (const auto& c : kStandard) cursors_[c.cursor] = HandleOf(c.shape);
}

HCURSOR TScreen::Cursors(TCursor Index) const {
  auto it = cursors_.find(Index);
  return it == cursors_.end() ? 0 : it->second;
}

// Handle 0 removes the entry, after which CursorOf falls back to the arrow. A cursor already on
// show is not redrawn.
void TScreen::SetCursors(TCursor Index, HCURSOR Handle) {
  if (Handle == 0)
    cursors_.erase(Index);
  else
    cursors_[Index] = Handle;
}

void TScreen::SetCursor(TCursor Value) {
  // Returning here for an unchanged value keeps pushes and pops on Qt's stack paired.
  if (Value == cursor_) return;
  const TCursor old = cursor_;
  cursor_ = Value;
  if (!qt::ApplicationExists()) return;
  // crDefault has no entry on the stack. Going from crHourGlass to crDrag pops one and pushes one;
  // going back to crDefault only pops.
  if (old != crDefault) QApplication::restoreOverrideCursor();
  if (Value != crDefault) QApplication::setOverrideCursor(qt::CursorOf(Value));
}

namespace {
// The fields count one by one: a width of 0 beside a height of 600 overrides the height alone.
struct ScreenMetrics {
  int width = 0, height = 0, depth = 0;  // 0: the real screen's
};
ScreenMetrics& MetricsOverride() {
  static ScreenMetrics metrics;
  return metrics;
}
}  // namespace

// The override is looked at first, so with one set no application is needed. Without a primary
// screen the depth is 8.
int TScreen::ColorDepth() const {
  if (MetricsOverride().depth) return MetricsOverride().depth;
  qt::EnsureApplication();
  return QApplication::primaryScreen() ? QApplication::primaryScreen()->depth() : 8;
}

int TScreen::Width() const {
  if (MetricsOverride().width) return MetricsOverride().width;
  qt::EnsureApplication();
  return QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry().width() : 640;
}

int TScreen::Height() const {
  if (MetricsOverride().height) return MetricsOverride().height;
  qt::EnsureApplication();
  return QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry().height() : 480;
}

TScreen& Screen() { return *ScreenSlot(); }

namespace testing {
void SetScreenMetrics(int Width, int Height, int ColorDepth) { MetricsOverride() = {Width, Height, ColorDepth}; }

void ResetScreen() {
  MetricsOverride() = {};
  // Must run on the old object: it knows that an override cursor is showing and pops it. The new
  // screen starts at crDefault and would leave it there.
  Screen().SetCursor(crDefault);
  ScreenSlot() = std::make_unique<TScreen>();
}
}  // namespace testing

namespace qt {
QCursor CursorOf(TCursor cursor) {
  const HCURSOR h = Screen().Cursors(cursor);
  // Undoes the shift by one: handle 14 is shape 13, the pointing hand.
  return QCursor(h > 0 ? static_cast<Qt::CursorShape>(h - 1) : Qt::ArrowCursor);
}
}  // namespace qt

}  // namespace vcl
