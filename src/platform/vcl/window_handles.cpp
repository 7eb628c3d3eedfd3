/*
 * Answers window calls with Qt widgets, using the widget's address as its handle. Calls that take
 * a handle go through WidgetOf first, which looks the address up among the live widgets, so a
 * stale handle counts as no window. Style bits and class names of a window's own live in dynamic
 * properties on the widget, while message handlers sit in a map keyed by widget. A registered
 * handler takes precedence over the built-in click and close.
 */
#include "platform/vcl/window_handles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTreeView>
#include <QWidget>

#include <map>

#include "platform/vcl/controls.h"
#include "platform/vcl/qt_bridge.h"

namespace vcl {

namespace {

// Message handlers by widget; a widget's destruction takes its handler with it.
std::map<QWidget*, TMessageHandler>& Handlers() {
  static std::map<QWidget*, TMessageHandler> handlers;
  return handlers;
}

// The control types are tested before isWindow, so a label shown as a window of its own is still
// "Static".
std::string SystemClassOf(QWidget* w) {
  if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w)) return "Button";
  if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return "Edit";
  if (qobject_cast<QTreeView*>(w)) return "SysTreeView32";
  if (qobject_cast<QLabel*>(w)) return "Static";
  if (qobject_cast<QListWidget*>(w)) return "ListBox";
  if (qobject_cast<QComboBox*>(w)) return "ComboBox";
  if (w->isWindow()) return "#32770";  // the system's dialog class
  return "Static";
}

// Walks depth first. A child that is a window of its own or marked vclInternal is skipped together
// with everything below it. A false answer passes up through each level and ends the whole walk.
bool Enumerate(QWidget* parent, const std::function<bool(HWND)>& callback) {
  for (QObject* o : parent->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (!child || child->isWindow() || child->property("vclInternal").toBool()) continue;
    if (!callback(WindowOf(child))) return false;
    if (!Enumerate(child, callback)) return false;
  }
  return true;
}

}  // namespace

HWND WindowOf(TControl& Control) { return WindowOf(Control.Widget()); }

HWND WindowOf(QWidget* Widget) { return reinterpret_cast<HWND>(Widget); }

QWidget* WidgetOf(HWND Window) {
  if (!Window || !qt::ApplicationExists()) return nullptr;
  auto* w = reinterpret_cast<QWidget*>(Window);
  // The address is only compared until it is found in the list; following it earlier could read a
  // destroyed widget.
  return QApplication::allWidgets().contains(w) ? w : nullptr;
}

HWND GetActiveWindow() { return qt::ApplicationExists() ? WindowOf(QApplication::activeWindow()) : nullptr; }

bool EnumChildWindows(HWND Parent, const std::function<bool(HWND)>& Callback) {
  QWidget* w = WidgetOf(Parent);
  if (!w) return false;
  // Stopping early by the callback is no failure: the result is false only when Parent names no
  // window.
  Enumerate(w, Callback);
  return true;
}

int GetClassNameA(HWND Window, std::string& ClassName, int MaxCount) {
  ClassName.clear();
  QWidget* w = WidgetOf(Window);
  if (!w || MaxCount <= 0) return 0;
  const QVariant own = w->property("windowClass");
  ClassName = own.isValid() ? own.toString().toStdString() : SystemClassOf(w);
  // MaxCount includes room for a terminator, as in Windows: with 8, "SysTreeView32" becomes
  // "SysTree" and the result is 7.
  if (static_cast<int>(ClassName.size()) > MaxCount - 1) ClassName.resize(static_cast<std::size_t>(MaxCount - 1));
  return static_cast<int>(ClassName.size());
}

bool GetWindowRect(HWND Window, RECT& Rect) {
  QWidget* w = WidgetOf(Window);
  if (!w) return false;
  const QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  // Right and bottom lie one past the last pixel, as Windows has them. QRect::right() would be one
  // less: left 10 and width 100 give 110 here, not 109.
  Rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return true;
}

bool MoveWindow(HWND Window, int X, int Y, int Width, int Height, bool Repaint) {
  QWidget* w = WidgetOf(Window);
  if (!w) return false;
  w->setGeometry(X, Y, Width, Height);
  if (Repaint) w->update();
  return true;
}

std::int32_t GetWindowLongA(HWND Window, int Index) {
  QWidget* w = WidgetOf(Window);
  return w && Index == GWL_STYLE ? w->property("windowStyle").toInt() : 0;
}

std::int32_t SetWindowLongA(HWND Window, int Index, std::int32_t NewLong) {
  QWidget* w = WidgetOf(Window);
  if (!w || Index != GWL_STYLE) return 0;
  const std::int32_t old = w->property("windowStyle").toInt();
  // A style never set reads as 0, so a former value of 0 looks the same as no window or another
  // index.
  w->setProperty("windowStyle", NewLong);
  return old;
}

LRESULT SendMessageA(HWND Window, unsigned Msg, WPARAM WParam, LPARAM LParam) {
  QWidget* w = WidgetOf(Window);
  if (!w) return 0;
  // The handler gets every message, BM_CLICK and WM_CLOSE included, and its answer is final; the
  // defaults below run only for widgets without one.
  if (auto it = Handlers().find(w); it != Handlers().end()) return it->second(Msg, WParam, LParam);
  if (Msg == BM_CLICK) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->click();
    return 0;
  }
  if (Msg == WM_CLOSE) w->close();
  return 0;
}

bool IsWindowEnabled(HWND Window) {
  QWidget* w = WidgetOf(Window);
  return w && w->isEnabled();
}

bool SetForegroundWindow(HWND Window) {
  QWidget* w = WidgetOf(Window);
  if (!w) return false;
  w->window()->activateWindow();
  return true;
}

int GetSystemMetrics(int Index) {
  switch (Index) {
    case SM_CXSCREEN:
      return Screen().Width();
    case SM_CYSCREEN:
      return Screen().Height();
    case SM_CYHSCROLL:
      return 16;
    case SM_CYCAPTION:
      return 19;
    default:
      return 0;
  }
}

void SetMessageHandler(QWidget* Widget, TMessageHandler Handler) {
  Handlers()[Widget] = std::move(Handler);
  // The entry must go with the widget, because a new widget may be given the same address and
  // would inherit the handler. Only the address is used, as the object is already being torn down
  // when the signal comes.
  QObject::connect(Widget, &QObject::destroyed, [Widget] { Handlers().erase(Widget); });
}

}  // namespace vcl
