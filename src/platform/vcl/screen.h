// The application's screen: the mouse cursor shown over all of the program's windows.
#pragma once

namespace vcl {

using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crHourGlass = -11;

class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor Value) { cursor_ = Value; }

 private:
  TCursor cursor_ = crDefault;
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

}  // namespace vcl
