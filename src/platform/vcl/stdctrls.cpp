/*
 * Gives the standard controls their property tables and ties each to a Qt widget that may not
 * exist yet. A setter stores its value in the control and, where a widget exists, passes it on or
 * has the widget refreshed; creation and update methods read stored fields for a widget made
 * later, such as a check box's state. User input travels the other way, from a Qt signal through
 * CallHandler into the control and on to its events. Since showing a value can itself raise a
 * signal or a text change, flags, signal blockers and comparisons with the old value stop the two
 * sides from calling each other in circles.
 */
#include "platform/vcl/stdctrls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"

namespace vcl {

// The order of the names matters: the property tables below give an enum's default as a number,
// such as 0 for Layout.
const TEnumInfo TTextLayoutInfo{"TTextLayout", {"tlTop", "tlCenter", "tlBottom"}};
const TEnumInfo TScrollStyleInfo{"TScrollStyle", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}};
const TEnumInfo TCheckBoxStateInfo{"TCheckBoxState", {"cbUnchecked", "cbChecked", "cbGrayed"}};
const TEnumInfo TComboBoxStyleInfo{
    "TComboBoxStyle", {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"}};

namespace {

// The cast is unchecked, so it fits only where the control's own CreateWidget made that widget
// class. Edits use dynamic_cast instead, because a memo inherits their setters with a different
// widget.
template <class W>
W* As(QWidget* w) {
  return static_cast<W*>(w);
}

// Caption as the user sees it on a widget that draws accelerators itself.
QString CaptionOf(const TControl& c) { return qt::WithAccelerators(c.Caption(), c.Font().CodePage()); }

}  // namespace

// ---- Label ----

const TClassInfo& TCustomLabel::StaticClass() {
  // Built on the first call and kept. Asking for the parent's table inside the initialiser makes
  // sure the parent is built first, whatever the order of use. The last argument of a property is
  // its default.
  static const TClassInfo info =
      TClassBuilder<TCustomLabel>("TCustomLabel", &TGraphicControl::StaticClass())
          .String("Caption", &TCustomLabel::Caption, &TCustomLabel::SetCaption, "")
          .Boolean("AutoSize", &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize, true)
          .Enum("Alignment", TAlignmentInfo, &TCustomLabel::Alignment, &TCustomLabel::SetAlignment, 0)
          .Enum("Layout", TTextLayoutInfo, &TCustomLabel::Layout, &TCustomLabel::SetLayout, 0)
          .Boolean("WordWrap", &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap, false)
          .Boolean("Transparent", &TCustomLabel::Transparent, &TCustomLabel::SetTransparent, false)
          .Boolean("ShowAccelChar", &TCustomLabel::ShowAccelChar, &TCustomLabel::SetShowAccelChar, true)
          .Component<TWinControl>("FocusControl", &TCustomLabel::FocusControl, &TCustomLabel::SetFocusControl)
          .Build();
  return info;
}

const TClassInfo& TLabel::StaticClass() {
  // Adds no properties; what it adds to the parent's table is that this class can be created by
  // name.
  static const TClassInfo info = TClassBuilder<TLabel>("TLabel", &TCustomLabel::StaticClass()).Creatable().Build();
  return info;
}

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 65, 17); }

// Switching it on fits the label at once. Switching it off leaves the present bounds, as
// AdjustBounds then returns early.
void TCustomLabel::SetAutoSize(bool Value) {
  autoSize_ = Value;
  AdjustBounds();
}
void TCustomLabel::SetAlignment(TAlignment Value) {
  alignment_ = Value;
  Invalidate();
}
void TCustomLabel::SetLayout(TTextLayout Value) {
  layout_ = Value;
  Invalidate();
}
void TCustomLabel::SetWordWrap(bool Value) {
  wordWrap_ = Value;
  AdjustBounds();
}
// Goes through ColorChanged because that is where the widget's background filling follows
// transparent_.
void TCustomLabel::SetTransparent(bool Value) {
  transparent_ = Value;
  ColorChanged();
}
void TCustomLabel::SetShowAccelChar(bool Value) {
  showAccelChar_ = Value;
  AdjustBounds();
}

// The repaint is asked for separately, since AdjustBounds does nothing when AutoSize is off and
// the new text must show all the same.
void TCustomLabel::TextChanged() {
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

void TCustomLabel::ColorChanged() {
  TGraphicControl::ColorChanged();
  if (QWidget* w = ExistingWidget()) w->setAutoFillBackground(!transparent_);
}

// AdjustBounds turns calls away while the control is updating, so the label is fitted once more
// when loading is done.
void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

// Fits the label to its caption as Paint will draw it, with the accelerator marks taken out when
// they are not shown. Font metrics need the Qt application, so without one the bounds stay as they
// are.
void TCustomLabel::AdjustBounds() {
  if (!autoSize_ || Updating() || !qt::ApplicationExists()) return;
  const QFontMetrics metrics(qt::ToQFont(Font()));
  const QString text = showAccelChar_ ? qt::WithoutAccelerators(Caption(), Font().CodePage())
                                      : qt::ToQString(Caption(), Font().CodePage());
  // Wrapped text keeps the label's width and only the height follows. Unwrapped text is measured
  // in a box so large that it does not limit the result.
  QRect r = wordWrap_ ? metrics.boundingRect(QRect(0, 0, Width(), 10000), Qt::TextWordWrap, text)
                      : metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, text);
  // An empty caption still gets the height of one line.
  const int w = wordWrap_ ? Width() : r.width(), h = std::max(r.height(), metrics.height());
  int left = Left();
  // Keeps the right edge in place: at Left 100 and width 65, a new width of 40 moves Left to 125,
  // and the edge stays at 165. With word wrap the width is unchanged and nothing moves.
  if (alignment_ == TAlignment::taRightJustify) left += Width() - w;
  SetBounds(left, Top(), w, h);
}

void TCustomLabel::Paint(TCanvas& Canvas) {
  if (!transparent_) {
    Canvas.Brush.Color = Color();
    Canvas.FillRect(ClientRect());
  }
  // Both alignments and the wrapping are joined into one set of Qt flags; a value without a case
  // of its own falls to left or top.
  int flags = alignment_ == TAlignment::taCenter         ? Qt::AlignHCenter
              : alignment_ == TAlignment::taRightJustify ? Qt::AlignRight
                                                         : Qt::AlignLeft;
  flags |= layout_ == TTextLayout::tlCenter   ? Qt::AlignVCenter
           : layout_ == TTextLayout::tlBottom ? Qt::AlignBottom
                                              : Qt::AlignTop;
  if (wordWrap_) flags |= Qt::TextWordWrap;
  if (!Enabled()) Canvas.Font.Color = clGrayText;
  std::string text = Caption();
  // The marks are removed in Qt's text and the result is brought back in the font's code page, the
  // one the caption was read in.
  if (showAccelChar_) text = qt::FromQString(qt::WithoutAccelerators(text, Font().CodePage()), Font().CodePage());
  Canvas.TextRect(ClientRect(), text, flags);
}

// ---- Button ----

const TClassInfo& TButton::StaticClass() {
  // Idents lets ModalResult be given by name as well as by number.
  static const TClassInfo info = TClassBuilder<TButton>("TButton", &TWinControl::StaticClass())
                                     .Creatable()
                                     .String("Caption", &TButton::Caption, &TButton::SetCaption, "")
                                     .Boolean("Default", &TButton::Default, &TButton::SetDefault, false)
                                     .Boolean("Cancel", &TButton::Cancel, &TButton::SetCancel, false)
                                     .Integer("ModalResult", &TButton::ModalResult, &TButton::SetModalResult, 0)
                                     .Idents(&IdentToModalResult)
                                     .Build();
  return info;
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

void TButton::SetDefault(bool Value) {
  default_ = Value;
  // Before the widget exists only the field is set; CreateWidget hands it over later.
  if (QWidget* w = ExistingWidget()) As<QPushButton>(w)->setDefault(Value);
}

void TButton::Click() {
  // The form gets its result before the inherited Click runs, so code called from there can still
  // change it. A button whose result is 0 writes that 0 too.
  if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(modalResult_);
  TWinControl::Click();
}

QWidget* TButton::CreateWidget(QWidget* Parent) {
  auto* b = new QPushButton(Parent);
  b->setDefault(default_);
  // In a dialog Qt would otherwise make a focused push button the default one; here only the
  // Default property decides.
  b->setAutoDefault(false);
  // The connection holds a bare pointer to the control, so the widget must not outlive it.
  QObject::connect(b, &QPushButton::clicked, [this] { CallHandler(this, [this] { Click(); }); });
  return b;
}

void TButton::TextChanged() {
  if (QWidget* w = ExistingWidget()) As<QPushButton>(w)->setText(CaptionOf(*this));
}

// ---- Edit ----

const TClassInfo& TCustomEdit::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TCustomEdit>("TCustomEdit", &TWinControl::StaticClass())
          .String("Text", &TCustomEdit::Text, &TCustomEdit::SetText, "")
          .Integer("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength, 0)
          .Boolean("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly, false)
          .Enum("CharCase", TEditCharCaseInfo, &TCustomEdit::CharCase, &TCustomEdit::SetCharCase, 0)
          .Event("OnChange", &TCustomEdit::OnChange)
          .Build();
  return info;
}

const TClassInfo& TEdit::StaticClass() {
  static const TClassInfo info = TClassBuilder<TEdit>("TEdit", &TCustomEdit::StaticClass()).Creatable().Build();
  return info;
}

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 121, 21);
  SetColor(clWindow);
  SetTabStop(true);
}

void TCustomEdit::SetMaxLength(int Value) {
  maxLength_ = Value;
  // Qt has no value for unlimited, so 0 or less becomes 32767, the line edit's own standard limit.
  if (auto* e = dynamic_cast<QLineEdit*>(ExistingWidget())) e->setMaxLength(Value > 0 ? Value : 32767);
}

void TCustomEdit::SetReadOnly(bool Value) {
  readOnly_ = Value;
  // The widget is a line edit here and a plain text edit in a memo. The cast that does not fit
  // gives null, as both do before a widget exists.
  if (auto* e = dynamic_cast<QLineEdit*>(ExistingWidget())) e->setReadOnly(Value);
  if (auto* m = dynamic_cast<QPlainTextEdit*>(ExistingWidget())) m->setReadOnly(Value);
}

void TCustomEdit::SetPasswordChar(char Value) {
  passwordChar_ = Value;
  // Any character but zero hides the text; which mask is drawn is left to Qt, as the character
  // itself is not passed on.
  if (auto* e = dynamic_cast<QLineEdit*>(ExistingWidget()))
    e->setEchoMode(Value ? QLineEdit::Password : QLineEdit::Normal);
}

const TEnumInfo TEditCharCaseInfo{"TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"}};

void TCustomEdit::SetCharCase(TEditCharCase Value) { charCase_ = Value; }

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::SelectAll() {
  // Acts on a line edit alone; in a memo, or before the widget exists, nothing happens.
  if (auto* e = dynamic_cast<QLineEdit*>(ExistingWidget())) e->selectAll();
}

QWidget* TCustomEdit::CreateWidget(QWidget* Parent) {
  auto* e = new QLineEdit(Parent);
  e->setFrame(true);
  // textEdited reports the user's typing and not setText, so text written by TextChanged does not
  // come back through here.
  QObject::connect(e, &QLineEdit::textEdited, [this](const QString& text) {
    CallHandler(this, [&] { TakeWidgetText(qt::FromQString(text, Font().CodePage())); });
  });
  return e;
}

template <class F>
void TCustomEdit::Refresh(F&& f) {
  // A counter rather than a flag, so that the end of an inner refresh does not end an outer one.
  // TextChanged holds back OnChange while it is above 0, and a count left behind by an exception
  // would silence the event for good.
  ++refreshing_;
  try {
    f();
  } catch (...) {
    --refreshing_;
    throw;
  }
  --refreshing_;
}

// Showing the text again is no change of it: no OnChange.
void TCustomEdit::UpdateWidget() {
  Refresh([this] { TWinControl::UpdateWidget(); });
}

// Whatever text the inherited call shows again in the new font is likewise no change by the user.
void TCustomEdit::FontChanged() {
  Refresh([this] { TWinControl::FontChanged(); });
}

void TCustomEdit::TakeWidgetText(const std::string& Value) {
  // Tells TextChanged that the widget already holds this text. Writing it back would throw the
  // caret to the end while the user types.
  showing_ = true;
  SetCaption(Value);
  showing_ = false;
}

// Each change of the text passes here, from the program or from the user: first the letter case is
// applied, then the widget is brought in line, then OnChange runs, so a handler sees the final
// text.
void TCustomEdit::TextChanged() {
  if (charCase_ == TEditCharCase::ecLowerCase) SetCaptionQuietly(AnsiLowerCase(Text()));
  if (charCase_ == TEditCharCase::ecUpperCase) SetCaptionQuietly(AnsiUpperCase(Text()));
  // Text the user typed goes back to the widget only when a case rule may have altered it: with
  // ecUpperCase a typed "a" is stored as "A", and the widget still shows "a".
  if (!showing_ || charCase_ != TEditCharCase::ecNormal)
    if (auto* e = dynamic_cast<QLineEdit*>(ExistingWidget())) e->setText(qt::ToQString(Text(), Font().CodePage()));
  if (!Updating() && refreshing_ == 0) Change();
}

// ---- Memo ----

const TClassInfo& TCustomMemo::StaticClass() {
  // Lines hands out the memo's own list by reference, so a change made through the property
  // reaches the handler set in the constructor.
  static const TClassInfo info =
      TClassBuilder<TCustomMemo>("TCustomMemo", &TCustomEdit::StaticClass())
          .Strings("Lines", [](TCustomMemo& m) -> TStrings& { return m.Lines(); })
          .Enum("ScrollBars", TScrollStyleInfo, &TCustomMemo::ScrollBars, &TCustomMemo::SetScrollBars, 0)
          .Boolean("WordWrap", &TCustomMemo::WordWrap, &TCustomMemo::SetWordWrap, true)
          .Build();
  return info;
}

const TClassInfo& TMemo::StaticClass() {
  static const TClassInfo info = TClassBuilder<TMemo>("TMemo", &TCustomMemo::StaticClass()).Creatable().Build();
  return info;
}

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner) {
  SetBounds(0, 0, 185, 89);
  // A change of the lines, by program or user, ends here. The caption is stored before the widget
  // and OnChange get their turn, so Text and Lines agree when a handler reads them.
  lines_.OnChange = [this] {
    SetCaptionQuietly(lines_.Text());
    ShowLines();
    if (!Updating()) Change();
  };
}

void TCustomMemo::SetScrollBars(TScrollStyle Value) {
  // The widget's settings are applied in one place, UpdateWidget, which finds no text edit to set
  // before there is a widget.
  scrollBars_ = Value;
  UpdateWidget();
}

void TCustomMemo::SetWordWrap(bool Value) {
  wordWrap_ = Value;
  UpdateWidget();
}

QWidget* TCustomMemo::CreateWidget(QWidget* Parent) {
  auto* m = new QPlainTextEdit(Parent);
  QObject::connect(m, &QPlainTextEdit::textChanged, [this, m] {
    // A plain text edit also raises textChanged when the program fills it, so the signal is
    // ignored while ShowLines is at work.
    if (showingLines_) return;
    CallHandler(this, [&] {
      // Setting the lines runs their handler, which calls ShowLines. With the flag up that call
      // returns, and the text under the user's caret is not replaced.
      showingLines_ = true;
      lines_.SetText(qt::FromQString(m->toPlainText(), Font().CodePage()));
      showingLines_ = false;
    });
  });
  return m;
}

void TCustomMemo::UpdateWidget() {
  // The inherited part goes first, then the settings of a text edit, and the lines last.
  TCustomEdit::UpdateWidget();
  if (auto* m = dynamic_cast<QPlainTextEdit*>(ExistingWidget())) {
    m->setLineWrapMode(wordWrap_ ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    const bool v = scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth;
    const bool h = scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth;
    m->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Set again here because SetReadOnly may have run before there was a widget.
    m->setReadOnly(ReadOnly());
  }
  ShowLines();
}

void TCustomMemo::TextChanged() {
  // The text of a memo is its lines; a copy, since the lines' change sets the text again.
  const std::string text = Caption();
  // The comparison ends the round trip. Setting the caption to "a" makes the lines' text "a" with
  // a line break; that text becomes the caption, and a further pass finds both equal.
  if (!showingLines_ && text != lines_.Text()) lines_.SetText(text);
}

void TCustomMemo::ShowLines() {
  if (showingLines_) return;
  if (auto* m = dynamic_cast<QPlainTextEdit*>(ExistingWidget())) {
    // Mutes the textChanged that setPlainText raises; otherwise the lines would be read back from
    // the widget while being shown.
    showingLines_ = true;
    // Each line ends in a two-character break. Lines "a" and "b" make 6 characters; cutting the
    // last break leaves 4, and Qt gets the single remaining break as "\n".
    std::string text = lines_.Text();
    if (text.size() >= 2) text.resize(text.size() - 2);  // no break after the last line
    m->setPlainText(qt::ToQString(text, Font().CodePage()).replace("\r\n", "\n"));
    showingLines_ = false;
  }
}

// ---- Check box, radio button ----

const TClassInfo& TCheckBox::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TCheckBox>("TCheckBox", &TWinControl::StaticClass())
          .Creatable()
          .String("Caption", &TCheckBox::Caption, &TCheckBox::SetCaption, "")
          .Boolean("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked, false)
          .Enum("State", TCheckBoxStateInfo, &TCheckBox::State, &TCheckBox::SetState, 0)
          .Boolean("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed, false)
          .Enum("Alignment", TAlignmentInfo, &TCheckBox::Alignment, &TCheckBox::SetAlignment, 1)
          .Build();
  return info;
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 97, 17);
  SetTabStop(true);
}

void TCheckBox::SetState(TCheckBoxState Value) {
  // Ends the loop between control and widget: a state that is already stored neither touches the
  // widget nor clicks.
  if (state_ == Value) return;
  state_ = Value;
  if (auto* b = dynamic_cast<QCheckBox*>(ExistingWidget())) {
    // Without the blocker, setting the widget would raise stateChanged and come back into this
    // method.
    const QSignalBlocker quiet(b);
    b->setCheckState(Value == TCheckBoxState::cbChecked  ? Qt::Checked
                     : Value == TCheckBoxState::cbGrayed ? Qt::PartiallyChecked
                                                         : Qt::Unchecked);
  }
  // A change made by the program counts as a click too, unless the control is updating. Field and
  // widget already agree by then.
  if (!Updating()) Click();
}

QWidget* TCheckBox::CreateWidget(QWidget* Parent) {
  auto* b = new QCheckBox(Parent);
  b->setTristate(allowGrayed_);
  // The stored state is set before the signal is connected, so making the widget causes no click.
  b->setCheckState(state_ == TCheckBoxState::cbChecked  ? Qt::Checked
                   : state_ == TCheckBoxState::cbGrayed ? Qt::PartiallyChecked
                                                        : Qt::Unchecked);
  QObject::connect(b, &QCheckBox::stateChanged, [this](int s) {
    CallHandler(this, [&] {
      SetState(s == Qt::Checked            ? TCheckBoxState::cbChecked
               : s == Qt::PartiallyChecked ? TCheckBoxState::cbGrayed
                                           : TCheckBoxState::cbUnchecked);
    });
  });
  return b;
}

void TCheckBox::TextChanged() {
  if (auto* b = dynamic_cast<QCheckBox*>(ExistingWidget())) b->setText(CaptionOf(*this));
}

const TClassInfo& TRadioButton::StaticClass() {
  static const TClassInfo info = TClassBuilder<TRadioButton>("TRadioButton", &TWinControl::StaticClass())
                                     .Creatable()
                                     .String("Caption", &TRadioButton::Caption, &TRadioButton::SetCaption, "")
                                     .Boolean("Checked", &TRadioButton::Checked, &TRadioButton::SetChecked, false)
                                     .Build();
  return info;
}

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 113, 17); }

// Checking one button unchecks its siblings and then clicks. Unchecking returns before both steps,
// so the buttons that lose the mark raise no click and the calls between siblings go one level
// deep.
void TRadioButton::SetChecked(bool Value) {
  if (checked_ == Value) return;
  checked_ = Value;
  if (auto* b = dynamic_cast<QRadioButton*>(ExistingWidget())) {
    const QSignalBlocker quiet(b);
    b->setChecked(Value);
  }
  if (!Value) return;
  // The group is the radio buttons placed directly on the same parent; one without a parent stands
  // alone.
  if (Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* sibling = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); sibling && sibling != this)
        sibling->SetChecked(false);
  if (!Updating()) Click();
}

QWidget* TRadioButton::CreateWidget(QWidget* Parent) {
  auto* b = new QRadioButton(Parent);
  b->setAutoExclusive(false);  // the siblings are unchecked here, as the class library does it
  b->setChecked(checked_);
  QObject::connect(b, &QRadioButton::toggled, [this](bool on) {
    // Only switching on is passed on. When the button was checked by the program the signal is
    // blocked, so this reports what the user did.
    if (on) CallHandler(this, [&] { SetChecked(true); });
  });
  return b;
}

void TRadioButton::TextChanged() {
  if (auto* b = dynamic_cast<QRadioButton*>(ExistingWidget())) b->setText(CaptionOf(*this));
}

// ---- Group box ----

const TClassInfo& TCustomGroupBox::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCustomGroupBox>("TCustomGroupBox", &TCustomControl::StaticClass())
                                     .String("Caption", &TCustomGroupBox::Caption, &TCustomGroupBox::SetCaption, "")
                                     .Build();
  return info;
}

const TClassInfo& TGroupBox::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TGroupBox>("TGroupBox", &TCustomGroupBox::StaticClass()).Creatable().Build();
  return info;
}

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 105); }

void TCustomGroupBox::AlignControls(TControl* AControl, TRect& Rect) {
  // Aligned children keep clear of the frame and the caption line.
  const int captionHeight = MulDiv(Font().Size, 96, 72) + 4;
  // At font size 8 the caption takes 8 * 96 / 72, rounded to 11, plus 4, so 15 pixels. A box of
  // 185 by 105 then leaves its children the area from 2, 15 to 183, 103.
  Rect.Left += 2;
  Rect.Right -= 2;
  Rect.Top += captionHeight;
  Rect.Bottom -= 2;
  TCustomControl::AlignControls(AControl, Rect);
}

QWidget* TCustomGroupBox::CreateWidget(QWidget* Parent) { return new QGroupBox(Parent); }

void TCustomGroupBox::TextChanged() {
  if (auto* g = dynamic_cast<QGroupBox*>(ExistingWidget())) g->setTitle(CaptionOf(*this));
}

// ---- List box ----

const TClassInfo& TCustomListBox::StaticClass() {
  // ItemHeight reads as 13, and a value set is accepted and dropped; it is also kept out of what
  // is stored.
  static const TClassInfo info =
      TClassBuilder<TCustomListBox>("TCustomListBox", &TWinControl::StaticClass())
          .Strings("Items", [](TCustomListBox& l) -> TStrings& { return l.Items(); })
          .Boolean("Sorted", &TCustomListBox::Sorted, &TCustomListBox::SetSorted, false)
          .Integer(
              "ItemHeight", [](const TCustomListBox&) { return 13; }, [](TCustomListBox&, int) {})
          .NotStored()
          .Build();
  return info;
}

const TClassInfo& TListBox::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TListBox>("TListBox", &TCustomListBox::StaticClass()).Creatable().Build();
  return info;
}

TCustomListBox::TCustomListBox(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 121, 97);
  SetColor(clWindow);
  SetTabStop(true);
  items_.OnChange = [this] {
    // A list that became shorter than the selected index loses its selection. Otherwise the number
    // stays, even if another item now stands there.
    if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
    ShowItems();
  };
}

void TCustomListBox::SetItemIndex(int Value) {
  // An index outside the list, in an empty one any index, becomes -1 for no selection.
  itemIndex_ = Value >= 0 && Value < items_.Count() ? Value : -1;
  if (auto* l = dynamic_cast<QListWidget*>(ExistingWidget())) {
    // A selection made by the program raises no Click; without the blocker the row signal would.
    const QSignalBlocker quiet(l);
    l->setCurrentRow(itemIndex_);
  }
}

void TCustomListBox::SetSorted(bool Value) {
  items_.SetSorted(Value);
  ShowItems();
}

QWidget* TCustomListBox::CreateWidget(QWidget* Parent) {
  auto* l = new QListWidget(Parent);
  QObject::connect(l, &QListWidget::currentRowChanged, [this](int row) {
    // Clearing and refilling the list also moves the current row. Those signals must not count as
    // clicks or overwrite itemIndex_.
    if (showing_) return;
    CallHandler(this, [&] {
      // Stored before Click, so that a handler reads the new row.
      itemIndex_ = row;
      Click();
    });
  });
  return l;
}

void TCustomListBox::UpdateWidget() {
  TWinControl::UpdateWidget();
  ShowItems();
}

void TCustomListBox::ShowItems() {
  auto* l = dynamic_cast<QListWidget*>(ExistingWidget());
  if (!l) return;
  // Clearing makes Qt's current row -1. Since the signal is ignored meanwhile, itemIndex_ survives
  // and the row can be set from it after the refill.
  showing_ = true;
  l->clear();
  for (int i = 0; i < items_.Count(); ++i) l->addItem(qt::ToQString(items_[i], Font().CodePage()));
  l->setCurrentRow(itemIndex_);
  showing_ = false;
}

// ---- Combo box ----

const TClassInfo& TCustomComboBox::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TCustomComboBox>("TCustomComboBox", &TWinControl::StaticClass())
          .Enum("Style", TComboBoxStyleInfo, &TCustomComboBox::Style, &TCustomComboBox::SetStyle, 0)
          .String("Text", &TCustomComboBox::Text, &TCustomComboBox::SetText, "")
          .Strings("Items", [](TCustomComboBox& c) -> TStrings& { return c.Items(); })
          .Boolean("Sorted", &TCustomComboBox::Sorted, &TCustomComboBox::SetSorted, false)
          .Integer(
              "ItemHeight", [](const TCustomComboBox&) { return 13; }, [](TCustomComboBox&, int) {})
          .NotStored()
          .Event("OnChange", &TCustomComboBox::OnChange)
          .Build();
  return info;
}

const TClassInfo& TComboBox::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TComboBox>("TComboBox", &TCustomComboBox::StaticClass()).Creatable().Build();
  return info;
}

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 145, 21);
  SetColor(clWindow);
  SetTabStop(true);
  items_.OnChange = [this] {
    if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
    ShowItems();
  };
}

void TCustomComboBox::SetItemIndex(int Value) {
  itemIndex_ = Value >= 0 && Value < items_.Count() ? Value : -1;
  // Keeps TextChanged from looking the text up and firing OnChange. With items "a", "b", "a" and
  // index 2, a lookup would find the first "a" and turn the index into 0.
  showing_ = true;
  SetCaption(itemIndex_ >= 0 ? items_[itemIndex_] : std::string());
  showing_ = false;
  ShowItems();
}

void TCustomComboBox::SetStyle(TComboBoxStyle Value) {
  style_ = Value;
  // Only csDropDown and csSimple let the user type; the other styles offer the list alone.
  if (auto* c = dynamic_cast<QComboBox*>(ExistingWidget()))
    c->setEditable(Value == TComboBoxStyle::csDropDown || Value == TComboBoxStyle::csSimple);
}

void TCustomComboBox::SetSorted(bool Value) {
  items_.SetSorted(Value);
  ShowItems();
}

QWidget* TCustomComboBox::CreateWidget(QWidget* Parent) {
  auto* c = new QComboBox(Parent);
  c->setEditable(style_ == TComboBoxStyle::csDropDown || style_ == TComboBoxStyle::csSimple);
  // activated comes from the user's choice and not from setCurrentIndex, and it comes also when
  // the same item is picked again, so Click and OnChange run then as well.
  QObject::connect(c, &QComboBox::activated, [this](int index) {
    if (showing_) return;
    CallHandler(this, [&] {
      // Index and caption are both in place before Click and then OnChange run. The flag keeps the
      // caption's own change from firing OnChange a second time.
      itemIndex_ = index;
      showing_ = true;
      SetCaption(index >= 0 && index < items_.Count() ? items_[index] : std::string());
      showing_ = false;
      Click();
      if (OnChange) OnChange(this);
    });
  });
  return c;
}

void TCustomComboBox::UpdateWidget() {
  TWinControl::UpdateWidget();
  ShowItems();
}

void TCustomComboBox::TextChanged() {
  if (!showing_) {
    // Text set by the program selects the item that matches it; with no match the index is -1 and
    // the text stays as it is.
    itemIndex_ = items_.IndexOf(Text());
    ShowItems();
    if (!Updating() && OnChange) OnChange(this);
  }
}

void TCustomComboBox::ShowItems() {
  auto* c = dynamic_cast<QComboBox*>(ExistingWidget());
  if (!c) return;
  // The old flag is put back rather than cleared, so a call made while a caller has it raised does
  // not lower it too early.
  const bool was = showing_;
  showing_ = true;
  const QSignalBlocker quiet(c);
  c->clear();
  for (int i = 0; i < items_.Count(); ++i) c->addItem(qt::ToQString(items_[i], Font().CodePage()));
  c->setCurrentIndex(itemIndex_);
  // Comes last because filling the list and setting the index change the edit line. Text that
  // matches no item would be lost without it.
  if (c->isEditable()) c->setEditText(qt::ToQString(Text(), Font().CodePage()));
  showing_ = was;
}

}  // namespace vcl
