// The application's screen: its size, the cursor table and the mouse cursor shown over all of the
// program's windows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace vcl {

using TCursor = int;
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                         crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                         crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                         crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                         crSizeAll = -22;
std::optional<std::int64_t> IdentToCursor(std::string_view ident);

// A loaded cursor: 0 is none. The program's own cursor resources are looked up by name.
using HCURSOR = std::intptr_t;
HCURSOR LoadCursor(std::string_view ResourceName);

class TScreen {
 public:
  TScreen();
  TCursor Cursor() const { return cursor_; }
  // Shown over every window of the program at once.
  void SetCursor(TCursor Value);
  // The cursor table: the standard cursors and those the program installs; 0 when none.
  HCURSOR Cursors(TCursor Index) const;
  void SetCursors(TCursor Index, HCURSOR Handle);
  int Width() const;
  int Height() const;
  // Bits per pixel times colour planes of the screen, as a device context reports them.
  int ColorDepth() const;

 private:
  TCursor cursor_ = crDefault;
  std::map<TCursor, HCURSOR> cursors_;
};

TScreen& Screen();

// Shows Cursor for its lifetime and puts back the one it found, also on failure.
class TCursorScope {
 public:
  explicit TCursorScope(TCursor Cursor) : saved_(Screen().Cursor()) { Screen().SetCursor(Cursor); }
  ~TCursorScope() { Screen().SetCursor(saved_); }
  TCursorScope(const TCursorScope&) = delete;
  TCursorScope& operator=(const TCursorScope&) = delete;

 private:
  TCursor saved_;
};

namespace testing {
// A fresh screen: default cursor, standard cursor table, the real screen's size and depth.
void ResetScreen();
// The screen's size and colour depth as the program sees them, until ResetScreen.
void SetScreenMetrics(int Width, int Height, int ColorDepth);
}  // namespace testing

}  // namespace vcl
