// The Windows calls made on windows, over the widgets: handles, child enumeration, class names,
// rectangles, moves, styles, messages, enabled state and activation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace vcl {

class TControl;

using HWND = struct HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct RECT {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const RECT&) const = default;
};

inline constexpr int GWL_STYLE = -16;
inline constexpr unsigned BM_CLICK = 0x00F5, WM_CLOSE = 0x0010;
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CYHSCROLL = 3, SM_CYCAPTION = 4;

// The window of a control (made when needed) and of a widget; nullptr for none.
HWND WindowOf(TControl& Control);
HWND WindowOf(QWidget* Widget);
// The widget behind a handle; nullptr when the handle names no live window.
QWidget* WidgetOf(HWND Window);

// The active top-level window of the program; nullptr when none is active.
HWND GetActiveWindow();
// Every descendant window, parents before their children, until the callback answers false.
bool EnumChildWindows(HWND Parent, const std::function<bool(HWND)>& Callback);
// The window's class name cut to MaxCount - 1 characters; 0 and an empty name for no window.
// A control's window is named after its class ("TButton"), other windows as the system names
// its own ("Button", "Edit", "SysTreeView32", "Static").
int GetClassNameA(HWND Window, std::string& ClassName, int MaxCount);
// The outer rectangle on the screen.
bool GetWindowRect(HWND Window, RECT& Rect);
// Places a child in its parent's client area (a window on the screen).
bool MoveWindow(HWND Window, int X, int Y, int Width, int Height, bool Repaint);
// GWL_STYLE only: the style bits the window keeps; 0 for another index or no window.
std::int32_t GetWindowLongA(HWND Window, int Index);
// Answers the former value.
std::int32_t SetWindowLongA(HWND Window, int Index, std::int32_t NewLong);
// BM_CLICK presses a button, WM_CLOSE closes a window; windows may answer their own messages
// (the folder browser its selection message). 0 for anything else.
LRESULT SendMessageA(HWND Window, unsigned Msg, WPARAM WParam, LPARAM LParam);
bool IsWindowEnabled(HWND Window);
bool SetForegroundWindow(HWND Window);
int GetSystemMetrics(int Index);

// A window that answers messages of its own registers a handler for them on its widget.
using TMessageHandler = std::function<LRESULT(unsigned Msg, WPARAM WParam, LPARAM LParam)>;
void SetMessageHandler(QWidget* Widget, TMessageHandler Handler);

}  // namespace vcl
