/*
 * Gives controls their stored state and keeps a Qt widget in step with it. A setter stores its
 * value first, then passes it to the widget if there is one; Widget() makes the widget on first
 * need, and UpdateWidget replays the stored state into it, so properties can be set long before
 * anything is shown. Parents and children hold plain pointers to each other, which SetParent,
 * InsertControl, RemoveControl and the destructors keep matched. A size change runs from SetBounds
 * through the anchors to Realign, which places the aligned children by calling their SetBounds in
 * turn. Paint, mouse and key events come back from Qt through CallHandler.
 */
#include "platform/vcl/controls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/window_handles.h"

namespace vcl {

const TEnumInfo TAlignInfo{"TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}};
const TEnumInfo TAnchorKindInfo{"TAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"}};
const TEnumInfo TAlignmentInfo{"TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}};

// The position in the table is the value: mrOk gives 1 and mrNo gives 7, so a name put in the
// middle would shift those after it. An unknown name gives nullopt, which differs from mrNone's 0.
std::optional<std::int64_t> IdentToModalResult(std::string_view ident) {
  static const char* const kNames[] = {"mrNone",   "mrOk",  "mrCancel", "mrAbort", "mrRetry",
                                       "mrIgnore", "mrYes", "mrNo",     "mrAll"};
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (SameText(kNames[i], ident)) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

// ---- TControlStrings ----

void TControlStrings::Changed() {
  // Assign raises assigning_ so that a bulk copy does not report each string on its own.
  if (assigning_ == 0 && OnChange) OnChange();
}
void TControlStrings::Put(int Index, const std::string& S) {
  // A sorted list box takes a changed item into its sorted place, as the control's own list does.
  if (Sorted()) {
    // The qualified base calls bypass this class's Delete and Add, so the replacement is reported
    // once, by the Changed below. S may end up at another index than Index.
    TStringList::Delete(Index);
    TStringList::Add(S);
  } else {
    TStringList::Put(Index, S);
  }
  Changed();
}
int TControlStrings::Add(const std::string& S) {
  const int i = TStringList::Add(S);
  Changed();
  return i;
}
void TControlStrings::Insert(int Index, const std::string& S) {
  TStringList::Insert(Index, S);
  Changed();
}
void TControlStrings::Delete(int Index) {
  TStringList::Delete(Index);
  Changed();
}
void TControlStrings::Clear() {
  TStringList::Clear();
  Changed();
}
// Base code that calls back into Add or Clear stays silent while the counter is raised; one report
// follows when the copy is complete. If the copy throws, the counter is restored, or later changes
// would go unreported, and the exception passes on without a report.
void TControlStrings::Assign(const TPersistent& Source) {
  ++assigning_;
  try {
    TStringList::Assign(Source);
  } catch (...) {
    --assigning_;
    throw;
  }
  --assigning_;
  Changed();
}

// Qt does not support exceptions thrown through its event handling, so whatever a handler throws
// stops here and goes to the application's HandleException with its Sender.
void CallHandler(TObject* Sender, const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    Application().HandleException(Sender, std::current_exception());
  }
}

// ---- The widget a control owns ----

struct TControl::WidgetRef {
  // A QPointer turns null when Qt deletes the widget, for instance along with its parent widget.
  // ExistingWidget then reports none, and Widget() can make a new one.
  QPointer<QWidget> widget;
};

namespace {

// Paints through the control's Paint and hands it the mouse and keys the class library reports.
class PaintedWidget : public QWidget {
 public:
  // The control is held by reference, so it must outlive the widget; ~TControl deletes the widget
  // for that reason.
  PaintedWidget(TControl& control, QWidget* parent) : QWidget(parent), control_(control) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    TCanvas canvas(painter);
    canvas.Font = control_.Font();
    // An exception from Paint is caught inside this call, so canvas and painter are still closed
    // in the normal order before the event ends.
    CallHandler(&control_, [&] { control_.Paint(canvas); });
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (control_.Enabled()) CallHandler(&control_, [&] { control_.Click(); });
  }

 private:
  TControl& control_;
};

// Key releases of windowed controls; the key press before has already changed the widget.
class KeyFilter : public QObject {
 public:
  // The widget is passed as the QObject parent, so the filter is deleted together with it.
  explicit KeyFilter(TWinControl& control, QObject* parent) : QObject(parent), control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // nativeVirtualKey is 0 when the platform gives no code of its own; Qt's key code then takes
      // its place.
      std::uint16_t code = static_cast<std::uint16_t>(key->nativeVirtualKey() ? key->nativeVirtualKey() : key->key());
      TShiftState shift;
      if (key->modifiers() & Qt::ShiftModifier) shift.Include(TShiftFlag::ssShift);
      if (key->modifiers() & Qt::ControlModifier) shift.Include(TShiftFlag::ssCtrl);
      if (key->modifiers() & Qt::AltModifier) shift.Include(TShiftFlag::ssAlt);
      CallHandler(&control_, [&] { control_.KeyUp(code, shift); });
    }
    (void)watched;
    // False lets the event go on to the widget, whatever the handler did with the key code.
    return false;
  }

 private:
  TWinControl& control_;
};

}  // namespace

// ---- TControl ----

const TClassInfo& TControl::StaticClass() {
  // Built once, on the first call. ParentShowHint and HelpContext have a fixed getter and an empty
  // setter, so the names are known but setting them changes nothing in the control.
  static const TClassInfo info =
      TClassBuilder<TControl>("TControl", &TComponent::StaticClass())
          .Integer("Left", &TControl::Left, &TControl::SetLeft)
          .Integer("Top", &TControl::Top, &TControl::SetTop)
          .Integer("Width", &TControl::Width, &TControl::SetWidth)
          .Integer("Height", &TControl::Height, &TControl::SetHeight)
          .Enum("Align", TAlignInfo, &TControl::Align, &TControl::SetAlign, 0)
          .Set("Anchors", TAnchorKindInfo, &TControl::Anchors, &TControl::SetAnchors, 3)
          .Boolean("Visible", &TControl::Visible, &TControl::SetVisible, true)
          .Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled, true)
          .Persistent("Font", [](TControl& c) -> TFont& { return c.Font(); })
          .Boolean("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true)
          .Integer("Color", &TControl::Color, &TControl::SetColor)
          .Idents(&IdentToColor)
          .Boolean("ParentColor", &TControl::ParentColor, &TControl::SetParentColor)
          .String("Hint", &TControl::Hint, &TControl::SetHint, "")
          .Boolean("ShowHint", &TControl::ShowHint, &TControl::SetShowHint, false)
          .Boolean(
              "ParentShowHint", [](const TControl&) { return true; }, [](TControl&, bool) {}, true)
          .Integer("Cursor", &TControl::Cursor, &TControl::SetCursor, crDefault)
          .Idents(&IdentToCursor)
          .Integer(
              "HelpContext", [](const TControl&) { return 0; }, [](TControl&, int) {}, 0)
          .Event("OnClick", &TControl::OnClick)
          .Event("OnDblClick", &TControl::OnDblClick)
          .Build();
  return info;
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), widget_(std::make_unique<WidgetRef>()) {
  // A direct change to the font means the control no longer follows its parent's. ParentChanged
  // unhooks this callback while it copies the parent's font, since that copy must not clear the
  // flag.
  font_.OnChange = [this] {
    parentFont_ = false;
    PushFont();
  };
}

// Leaving the parent first takes this control out of its child list, so no dangling pointer stays
// there. Deleting is harmless when no widget was made or Qt has already deleted it.
TControl::~TControl() {
  if (parent_) parent_->RemoveControl(this);
  delete widget_->widget.data();
}

// Children with parentFont_ set copy the font in ParentChanged, which calls PushFont again, so a
// change travels down the tree until it meets controls with their own font.
void TControl::PushFont() {
  FontChanged();
  if (auto* self = dynamic_cast<TWinControl*>(this))
    for (int i = 0; i < self->ControlCount(); ++i) self->Controls(i)->ParentChanged();
}

// Null only detaches the control. Setting the same parent again returns early, which keeps the
// control's place among its siblings.
void TControl::SetParent(TWinControl* AParent) {
  if (parent_ == AParent) return;
  if (parent_) parent_->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// A null or a component that is not a TWinControl leaves the present parent as it is.
void TControl::SetParentComponent(TComponent* Value) {
  if (auto* p = dynamic_cast<TWinControl*>(Value)) SetParent(p);
}

void TControl::ParentChanged() {
  if (!parent_) return;
  if (parentFont_) {
    // With OnChange still in place, Assign would clear parentFont_ and the control would follow
    // its parent only this once.
    auto keep = font_.OnChange;
    font_.OnChange = nullptr;
    font_.Assign(parent_->Font());
    font_.OnChange = keep;
    PushFont();
  }
  if (parentColor_) {
    // Written straight to the field, because SetColor would clear parentColor_.
    color_ = parent_->Color();
    ColorChanged();
  }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Stopping on equal bounds spares the widget and the parent needless work when a Realign finds
  // everything in place.
  if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  BoundsChanged();
  // An aligned control does not decide its own place, so the parent lays out again. When the
  // parent's own layout made this call, Realign returns at once.
  if (parent_ && align_ != TAlign::alNone) parent_->Realign();
}

// Takes the growth of the parent's client area. With dw = 20, a control anchored left and right
// gets 20 wider, one anchored only right moves 20, one with neither moves 10, and one anchored
// only left stays. The vertical rules are the same. Aligned controls are left to Realign.
void TControl::AdjustToParentSize(int dw, int dh) {
  if (align_ != TAlign::alNone) return;
  int l = left_, t = top_, w = width_, h = height_;
  const bool left = anchors_.Contains(TAnchorKind::akLeft), right = anchors_.Contains(TAnchorKind::akRight);
  const bool top = anchors_.Contains(TAnchorKind::akTop), bottom = anchors_.Contains(TAnchorKind::akBottom);
  if (right && left)
    w += dw;
  else if (right)
    l += dw;
  else if (!left)
    l += dw / 2;
  if (bottom && top)
    h += dh;
  else if (bottom)
    t += dh;
  else if (!top)
    t += dh / 2;
  SetBounds(l, t, w, h);
}

void TControl::SetAlign(TAlign Value) {
  if (align_ == Value) return;
  align_ = Value;
  if (parent_) parent_->Realign();
}

void TControl::SetVisible(bool Value) {
  if (visible_ == Value) return;
  visible_ = Value;
  VisibleChanged();
  // AlignControls skips hidden controls outside design mode, so their space is freed or claimed
  // again here.
  if (parent_ && align_ != TAlign::alNone) parent_->Realign();
}

// Each control up the chain must have its flag set, and the topmost one needs a widget that Qt
// reports as visible. Asking never creates a widget.
bool TControl::Showing() const {
  if (!visible_) return false;
  return parent_ ? parent_->Showing() : HandleAllocated() && ExistingWidget()->isVisible();
}

void TControl::SetEnabled(bool Value) {
  if (enabled_ == Value) return;
  enabled_ = Value;
  EnabledChanged();
}

void TControl::SetCaption(const std::string& Value) {
  if (caption_ == Value) return;
  caption_ = Value;
  TextChanged();
}

// Turning it on takes the parent's font at once; turning it off keeps the font the control has
// now.
void TControl::SetParentFont(bool Value) {
  parentFont_ = Value;
  if (Value) ParentChanged();
}

void TControl::SetColor(TColor Value) {
  // Cleared before the comparison: setting even the colour it already has makes the control stop
  // following its parent.
  parentColor_ = false;
  if (color_ == Value) return;
  color_ = Value;
  ColorChanged();
  if (auto* self = dynamic_cast<TWinControl*>(this))
    for (int i = 0; i < self->ControlCount(); ++i) self->Controls(i)->ParentChanged();
}

void TControl::SetParentColor(bool Value) {
  parentColor_ = Value;
  if (Value) ParentChanged();
}

// There is no early return for an equal hint, because SetShowHint and UpdateWidget call this with
// the stored hint to refresh the tool tip. An empty QString removes the tip.
void TControl::SetHint(const std::string& Value) {
  hint_ = Value;
  if (QWidget* w = ExistingWidget()) w->setToolTip(showHint_ ? qt::ToQString(hint_, font_.CodePage()) : QString());
}

void TControl::SetShowHint(bool Value) {
  showHint_ = Value;
  SetHint(hint_);
}

void TControl::SetCursor(TCursor Value) {
  cursor_ = Value;
  if (QWidget* w = ExistingWidget()) w->setCursor(qt::CursorOf(cursor_));
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::Invalidate() {
  if (QWidget* w = ExistingWidget()) w->update();
}

void TControl::Repaint() {
  if (QWidget* w = ExistingWidget()) w->repaint();
}

void TControl::BringToFront() {
  if (QWidget* w = ExistingWidget()) w->raise();
}

QWidget* TControl::ExistingWidget() const { return widget_->widget.data(); }

bool TControl::HandleAllocated() const { return ExistingWidget() != nullptr; }

QWidget* TControl::Widget() {
  if (QWidget* w = ExistingWidget()) return w;
  // Qt needs its application object before the first QWidget is constructed.
  qt::EnsureApplication();
  QWidget* parentWidget = parent_ ? parent_->Widget() : HostWidget();
  if (QWidget* w = ExistingWidget()) return w;  // the parent made it with its children
  // The widget is stored before UpdateWidget runs, since that finds it through ExistingWidget. The
  // children it creates also ask this control for its widget and must get this one instead of
  // starting another.
  widget_->widget = CreateWidget(parentWidget);
  UpdateWidget();
  return ExistingWidget();
}

QWidget* TControl::CreateWidget(QWidget* Parent) { return new PaintedWidget(*this, Parent); }

void TControl::UpdateWidget() {
  QWidget* w = ExistingWidget();
  if (!w) return;
  w->setObjectName(QString::fromStdString(Name()));
  // The class library registers each control's window class under the control's class name.
  w->setProperty("windowClass", QString::fromStdString(ClassName()));
  PlaceWidget();
  FontChanged();
  ColorChanged();
  TextChanged();
  EnabledChanged();
  SetHint(hint_);
  SetCursor(cursor_);
  // Visibility comes last, so the widget has its place, font and text before it appears.
  VisibleChanged();
}

void TControl::PlaceWidget() {
  // Negative sizes stay in the fields as set; only the widget gets 0 instead.
  if (QWidget* w = ExistingWidget()) w->setGeometry(left_, top_, std::max(width_, 0), std::max(height_, 0));
}

void TControl::TextChanged() { Invalidate(); }

void TControl::FontChanged() {
  if (QWidget* w = ExistingWidget()) {
    w->setFont(qt::ToQFont(font_));
    QPalette p = w->palette();
    // A disabled control draws its text grey whatever its font's colour, as the system does.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      p.setColor(QPalette::Active, role, qt::ToQColor(font_.Color));
      p.setColor(QPalette::Inactive, role, qt::ToQColor(font_.Color));
      p.setColor(QPalette::Disabled, role, qt::ToQColor(clGrayText));
    }
    w->setPalette(p);
    TextChanged();  // the code page may have changed
  }
}

void TControl::ColorChanged() {
  if (QWidget* w = ExistingWidget()) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, qt::ToQColor(color_));
    w->setPalette(p);
    // A child widget does not fill itself with its palette's Window colour unless this is on.
    w->setAutoFillBackground(true);
    w->update();
  }
}

void TControl::EnabledChanged() {
  if (QWidget* w = ExistingWidget()) w->setEnabled(enabled_);
}

void TControl::VisibleChanged() {
  QWidget* w = ExistingWidget();
  // A window shows itself through Show and ShowModal; a child follows its flag.
  if (w && (parent_ || !w->isWindow())) w->setVisible(visible_);
}

void TControl::BoundsChanged() { PlaceWidget(); }

// Creates the widget if needed, so a control that was never shown can be grabbed.
TBitmapImage TControl::GrabImage() { return qt::FromQImage(Widget()->grab().toImage()); }

bool TControl::GrabToPng(const std::string& FileName) {
  return Widget()->grab().save(QString::fromStdString(FileName), "PNG");
}

// ---- TWinControl ----

const TClassInfo& TWinControl::StaticClass() {
  static const TClassInfo info = TClassBuilder<TWinControl>("TWinControl", &TControl::StaticClass())
                                     .Integer("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, -1)
                                     .Boolean("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop, false)
                                     .Event("OnEnter", &TWinControl::OnEnter)
                                     .Event("OnExit", &TWinControl::OnExit)
                                     .Event("OnKeyDown", &TWinControl::OnKeyDown)
                                     .Event("OnKeyUp", &TWinControl::OnKeyUp)
                                     .Build();
  return info;
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// The children are not deleted here. Clearing their parent_ keeps their own destructors from
// calling RemoveControl on an object that is gone.
TWinControl::~TWinControl() {
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
}

// Does not look for a former parent; SetParent has made the control leave it first. parent_ must
// be set before ParentChanged, which does nothing without one.
void TWinControl::InsertControl(TControl* AControl) {
  controls_.push_back(AControl);
  AControl->parent_ = this;
  AControl->ParentChanged();
  if (HandleAllocated()) {
    if (QWidget* w = AControl->ExistingWidget()) w->setParent(ExistingWidget());
    AControl->Widget();
    // Qt hides a widget and resets its window flags when it gets a new parent, so the stored
    // state, visibility included, is applied again.
    AControl->UpdateWidget();
  }
  if (AControl->Align() != TAlign::alNone) Realign();
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(controls_.begin(), controls_.end(), AControl);
  if (it == controls_.end()) return;
  controls_.erase(it);
  AControl->parent_ = nullptr;
  // Taken out of the Qt tree as well, or the widget would be deleted with the former parent's. A
  // control that is not in the list never gets this far.
  if (QWidget* w = AControl->ExistingWidget()) w->setParent(nullptr);
  if (AControl->Align() != TAlign::alNone && !IsDestroying()) Realign();
}

// A control contains itself; null gives false.
bool TWinControl::ContainsControl(const TControl* AControl) const {
  for (const TControl* c = AControl; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

// Rect is the free space, and each placed control cuts its strip from it. In a 200 by 100 area, a
// top control 20 high takes the full width, a left one 50 wide then gets height 80, and a client
// control gets 150 by 80 at (50, 20). Client controls do not shrink Rect, so several of them share
// the same area.
void TWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  (void)AControl;
  static constexpr TAlign kOrder[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight,
                                      TAlign::alClient};
  for (TAlign align : kOrder) {
    // A separate list is sorted, so the order of controls_ itself does not change. While
    // designing, hidden controls keep their space.
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->Align() == align && (c->Visible() || IsDesigning())) list.push_back(c);
    // Nearest the edge first; equal places keep the order of the children.
    std::stable_sort(list.begin(), list.end(), [align](const TControl* a, const TControl* b) {
      switch (align) {
        case TAlign::alTop:
          return a->Top() < b->Top();
        case TAlign::alBottom:
          // Far edges are compared, the larger first: of two bottom controls ending at 100 and 80,
          // the one ending at 100 is placed at the edge and the other above it.
          return a->Top() + a->Height() > b->Top() + b->Height();
        case TAlign::alLeft:
          return a->Left() < b->Left();
        case TAlign::alRight:
          return a->Left() + a->Width() > b->Left() + b->Width();
        default:
          return false;
      }
    });
    for (TControl* c : list) {
      const int w = c->Width(), h = c->Height();
      switch (align) {
        case TAlign::alTop:
          c->SetBounds(Rect.Left, Rect.Top, Rect.Width(), h);
          Rect.Top += h;
          break;
        case TAlign::alBottom:
          c->SetBounds(Rect.Left, Rect.Bottom - h, Rect.Width(), h);
          Rect.Bottom -= h;
          break;
        case TAlign::alLeft:
          c->SetBounds(Rect.Left, Rect.Top, w, Rect.Height());
          Rect.Left += w;
          break;
        case TAlign::alRight:
          c->SetBounds(Rect.Right - w, Rect.Top, w, Rect.Height());
          Rect.Right -= w;
          break;
        default:
          c->SetBounds(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
          break;
      }
    }
  }
}

// The raised counter makes the Realign calls coming back from the children's SetBounds return at
// once, which would otherwise recurse. It is restored on an exception too, or aligning would stay
// off for good.
void TWinControl::Realign() {
  if (alignDisabled_ > 0) return;
  ++alignDisabled_;
  try {
    TRect r = ClientRect();
    AlignControls(nullptr, r);
  } catch (...) {
    --alignDisabled_;
    throw;
  }
  --alignDisabled_;
}

void TWinControl::EnableAlign() {
  // Holds can be nested; only the call that brings the counter back to 0 lays out the children,
  // once for all changes made meanwhile.
  if (--alignDisabled_ == 0) Realign();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The client size is compared, not the outer size, because children are placed within the client
  // area. A plain move gives 0 for both differences and leaves them alone.
  const int oldW = ClientWidth(), oldH = ClientHeight();
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  const int dw = ClientWidth() - oldW, dh = ClientHeight() - oldH;
  if (dw == 0 && dh == 0) return;
  // Stored bounds are final: anchors move children only once the form has been read.
  if (!Updating())
    for (TControl* c : controls_) c->AdjustToParentSize(dw, dh);
  Realign();
}

void TWinControl::Loaded() {
  TControl::Loaded();
  // Aligns the children when reading is done, with their stored bounds in place.
  Realign();
}

QWidget* TWinControl::HostWidget() const { return WidgetOf(parentWindow_); }

// Asking for the focus state does not create a widget, while SetFocus does.
bool TWinControl::Focused() { return HandleAllocated() && ExistingWidget()->hasFocus(); }

void TWinControl::SetFocus() { Widget()->setFocus(); }

void TWinControl::KeyUp(std::uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::UpdateWidget() {
  TControl::UpdateWidget();
  QWidget* w = ExistingWidget();
  if (!w) return;
  // UpdateWidget can run more than once for a widget, as in InsertControl. The mark sits on the
  // widget, so a second filter, which would report each key twice, is not added, yet a newly made
  // widget gets its own.
  if (!w->property("vclKeys").toBool()) {
    w->installEventFilter(new KeyFilter(*this, w));
    w->setProperty("vclKeys", true);
  }
  for (TControl* c : controls_) c->Widget();
}

// ---- TGraphicControl, TCustomControl ----

const TClassInfo& TGraphicControl::StaticClass() {
  static const TClassInfo info = TClassBuilder<TGraphicControl>("TGraphicControl", &TControl::StaticClass()).Build();
  return info;
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

const TClassInfo& TCustomControl::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCustomControl>("TCustomControl", &TWinControl::StaticClass()).Build();
  return info;
}

// Climbs to the topmost control, so for a form placed inside another the outer one is returned.
// The result is null for a null Control or when the topmost control is not a form; a form without
// a parent gives itself.
TCustomForm* GetParentForm(const TControl* Control) {
  const TControl* c = Control;
  while (c && c->Parent()) c = c->Parent();
  return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(c));
}

}  // namespace vcl
