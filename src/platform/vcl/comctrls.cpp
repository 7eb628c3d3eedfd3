/*
 * Keeps the state of each control in plain members and copies it to a Qt widget where one exists.
 * A setter stores its value first and then refreshes, so a value set before the widget exists is
 * kept, and UpdateWidget later sends the whole state. The tree and list views rebuild all their Qt
 * items from their own nodes or items at each refresh, while the gauge and the tab row ask for a
 * repaint through Invalidate. User actions in the tree come back through Qt signals into the same
 * setters that code calls, with showing_ blocking the signals a rebuild itself causes.
 */
#include "platform/vcl/comctrls.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QTextEdit>
#include <QTreeWidget>

#include <cctype>
#include <functional>

#include "platform/vcl/qt_bridge.h"

namespace vcl {

// Position in the list is the ordinal: the property table casts the enumeration value to an
// integer, so the identifiers must stay in the order of the enumeration's members.
const TEnumInfo TGaugeKindInfo{"TGaugeKind", {"gkText", "gkHorizontalBar", "gkVerticalBar", "gkPie", "gkNeedle"}};
const TEnumInfo TViewStyleInfo{"TViewStyle", {"vsIcon", "vsSmallIcon", "vsList", "vsReport"}};

// ---- Progress bar ----

const TClassInfo& TProgressBar::StaticClass() {
  // The last argument of each property is the value that is not written to a form. It must equal
  // what a new object holds, or a form saved with that value would load with another one.
  static const TClassInfo info = TClassBuilder<TProgressBar>("TProgressBar", &TWinControl::StaticClass())
                                     .Creatable()
                                     .Integer("Min", &TProgressBar::Min, &TProgressBar::SetMin, 0)
                                     .Integer("Max", &TProgressBar::Max, &TProgressBar::SetMax, 100)
                                     .Integer("Position", &TProgressBar::Position, &TProgressBar::SetPosition, 0)
                                     .Integer("Step", &TProgressBar::Step, &TProgressBar::SetStep, 10)
                                     .Build();
  return info;
}

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 150, 16); }

// Position is not clamped again here; a changed limit goes to the widget through UpdateWidget,
// which sends range and position together.
void TProgressBar::SetMin(int Value) {
  min_ = Value;
  UpdateWidget();
}
void TProgressBar::SetMax(int Value) {
  max_ = Value;
  UpdateWidget();
}
void TProgressBar::SetPosition(int Value) {
  // While a form is read the value is kept as it comes, because Max may follow later: a stored 150
  // would be cut to 100 if Max 200 had not been read yet. Otherwise it is limited to the range, so
  // 150 with Max 100 gives 100. The inner max keeps the upper bound from falling below the lower
  // one, which std::clamp requires.
  position_ = IsReading() ? Value : std::clamp(Value, min_, std::max(min_, max_));
  if (auto* p = dynamic_cast<QProgressBar*>(ExistingWidget())) p->setValue(position_);
}

QWidget* TProgressBar::CreateWidget(QWidget* Parent) {
  auto* p = new QProgressBar(Parent);
  p->setTextVisible(false);
  return p;
}

void TProgressBar::UpdateWidget() {
  TWinControl::UpdateWidget();
  if (auto* p = dynamic_cast<QProgressBar*>(ExistingWidget())) {
    // The range has to be set before the value, since QProgressBar ignores a value outside its
    // current range. With Min above Max the range shrinks to the single value Min.
    p->setRange(min_, std::max(min_, max_));
    p->setValue(position_);
  }
}

// ---- Gauge ----

const TClassInfo& TGauge::StaticClass() {
  // Kind and BorderStyle give their defaults as ordinals; 1 for Kind is gkHorizontalBar, the
  // second identifier in TGaugeKindInfo.
  static const TClassInfo info =
      TClassBuilder<TGauge>("TGauge", &TGraphicControl::StaticClass())
          .Creatable()
          .Integer("MinValue", &TGauge::MinValue, &TGauge::SetMinValue, 0)
          .Integer("MaxValue", &TGauge::MaxValue, &TGauge::SetMaxValue, 100)
          .Integer("Progress", &TGauge::Progress, &TGauge::SetProgress, 0)
          .Enum("Kind", TGaugeKindInfo, &TGauge::Kind, &TGauge::SetKind, 1)
          .Boolean("ShowText", &TGauge::ShowText, &TGauge::SetShowText, true)
          .Integer("ForeColor", &TGauge::ForeColor, &TGauge::SetForeColor, clBlack)
          .Idents(&IdentToColor)
          .Integer("BackColor", &TGauge::BackColor, &TGauge::SetBackColor, clWhite)
          .Idents(&IdentToColor)
          .Enum("BorderStyle", TBorderStyleInfo, &TGauge::BorderStyle, &TGauge::SetBorderStyle, 1)
          .Build();
  return info;
}

TGauge::TGauge(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 100, 100); }

void TGauge::SetMinValue(int Value) {
  min_ = Value;
  Invalidate();
}
void TGauge::SetMaxValue(int Value) {
  max_ = Value;
  Invalidate();
}
void TGauge::SetProgress(int Value) {
  // Follows the rule of TProgressBar::SetPosition: raw while reading, limited to the range
  // afterwards.
  progress_ = IsReading() ? Value : std::clamp(Value, min_, std::max(min_, max_));
  Invalidate();
}
void TGauge::SetKind(TGaugeKind Value) {
  kind_ = Value;
  Invalidate();
}
void TGauge::SetShowText(bool Value) {
  showText_ = Value;
  Invalidate();
}
void TGauge::SetForeColor(TColor Value) {
  foreColor_ = Value;
  Invalidate();
}
void TGauge::SetBackColor(TColor Value) {
  backColor_ = Value;
  Invalidate();
}
void TGauge::SetBorderStyle(TBorderStyle Value) {
  borderStyle_ = Value;
  Invalidate();
}

int TGauge::PercentDone() const {
  const int range = max_ - min_;
  // An empty or reversed range answers 0, which also avoids a division by zero. With MinValue 100,
  // MaxValue 300 and Progress 150 the result is 50 * 100 / 200 = 25.
  return range <= 0 ? 0 : MulDiv(progress_ - min_, 100, range);
}

// Paints in layers, each over the one before: frame, background, bar, text. Changing the order
// would hide the bar or the percentage.
void TGauge::Paint(TCanvas& Canvas) {
  TRect r = ClientRect();
  if (borderStyle_ == TBorderStyle::bsSingle) Frame3D(Canvas, r, clBlack, clBlack, 1);
  Canvas.Brush.Color = backColor_;
  Canvas.FillRect(r);
  const int percent = PercentDone();
  Canvas.Brush.Color = foreColor_;
  if (kind_ == TGaugeKind::gkVerticalBar) {
    // Canvas coordinates grow downwards, so the bar is measured up from Bottom: at 25 percent of a
    // height of 100 it covers the lowest 25 rows.
    const int h = MulDiv(r.Height(), percent, 100);
    Canvas.FillRect({r.Left, r.Bottom - h, r.Right, r.Bottom});
  } else if (kind_ != TGaugeKind::gkText) {
    Canvas.FillRect({r.Left, r.Top, r.Left + MulDiv(r.Width(), percent, 100), r.Bottom});
  }
  if (showText_) {
    // With gkText there is no bar below the text, so it can use foreColor_; on a bar filled with
    // that same colour it would vanish, hence grey for the other kinds.
    Canvas.Font.Color = kind_ == TGaugeKind::gkText ? foreColor_ : clGray;
    Canvas.TextRect(r, IntToStr(percent) + "%", Qt::AlignCenter);
  }
}

// ---- Tree view ----

void TTreeNode::SetText(const std::string& Value) {
  text_ = Value;
  owner_.Changed();
}
void TTreeNode::SetImageIndex(int Value) {
  imageIndex_ = Value;
  owner_.Changed();
}
void TTreeNode::SetStateIndex(int Value) {
  stateIndex_ = Value;
  owner_.Changed();
}
void TTreeNode::SetExpanded(bool Value) {
  // Leaving early on an unchanged value keeps OnExpanded and OnCollapsed to real changes and
  // avoids a needless rebuild of the widget.
  if (expanded_ == Value) return;
  expanded_ = Value;
  owner_.Changed();
  TCustomTreeView& tree = owner_.Owner();
  const TTVChangedEvent& e = Value ? tree.OnExpanded : tree.OnCollapsed;
  if (e) e(&tree, this);
}
// The node itself opens before its children. Every node that really changes fires its own event
// and, unless updates are held back, rebuilds the widget once.
void TTreeNode::Expand(bool Recurse) {
  SetExpanded(true);
  if (Recurse)
    for (auto& c : children_) c->Expand(true);
}
void TTreeNode::Collapse(bool Recurse) {
  SetExpanded(false);
  if (Recurse)
    for (auto& c : children_) c->Collapse(true);
}
// Selection is a single pointer in the tree view, not a flag in the node, so two nodes can't be
// selected at once.
bool TTreeNode::Selected() const { return owner_.Owner().Selected() == this; }
void TTreeNode::SetSelected(bool Value) { owner_.Owner().SetSelected(Value ? this : nullptr); }
TRect TTreeNode::DisplayRect() const { return owner_.Owner().NodeRect(*this); }

// A null Parent adds a root. The returned pointer stays good when the list grows, because the
// vector moves its unique_ptr elements and not the nodes they own.
TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& S) {
  auto& list = Parent ? Parent->children_ : roots_;
  list.push_back(std::make_unique<TTreeNode>(*this, Parent));
  // Written straight to the field, not through SetText, so that adding a node causes one refresh
  // instead of two.
  list.back()->text_ = S;
  Changed();
  return list.back().get();
}

TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const std::string& S, void* Ptr) {
  TTreeNode* n = Add(Sibling, S);
  n->Data = Ptr;
  return n;
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const std::string& S, void* Ptr) {
  TTreeNode* n = AddChild(Parent, S);
  n->Data = Ptr;
  return n;
}

void TTreeNodes::Clear() {
  // The selection must be dropped before the nodes are destroyed, or selected_ would point to a
  // freed node. OnChange is not fired for this.
  owner_.selected_ = nullptr;
  roots_.clear();
  Changed();
}

int TTreeNodes::Count() const {
  // Counts nodes at every depth, not just roots: one root with two leaf children gives 1 + 2 = 3.
  // The lambda is held in a std::function so that it can call itself by name.
  std::function<int(const std::vector<std::unique_ptr<TTreeNode>>&)> count = [&](const auto& list) {
    int n = 0;
    for (const auto& node : list) n += 1 + count(node->children_);
    return n;
  };
  return count(roots_);
}

void TTreeNodes::EndUpdate() {
  // Updates nest: with a count of 2 the first call leaves 1 and shows nothing, and the second
  // reaches 0 and rebuilds once. Each call must match an earlier increment, since Changed acts at
  // exactly 0.
  if (--updating_ == 0) Changed();
}

void TTreeNodes::Changed() {
  // Each change outside an update block rebuilds the whole widget, so adding many nodes is much
  // cheaper inside one.
  if (updating_ == 0) owner_.ShowNodes();
}

const TClassInfo& TCustomTreeView::StaticClass() {
  // Without Creatable the factory stays empty, so this class can't be created by name; TTreeView
  // adds the factory and finds these properties through its parent link.
  static const TClassInfo info =
      TClassBuilder<TCustomTreeView>("TCustomTreeView", &TWinControl::StaticClass())
          .Boolean("HideSelection", &TCustomTreeView::HideSelection, &TCustomTreeView::SetHideSelection, true)
          .Boolean("ReadOnly", &TCustomTreeView::ReadOnly, &TCustomTreeView::SetReadOnly, false)
          .Boolean("ShowRoot", &TCustomTreeView::ShowRoot, &TCustomTreeView::SetShowRoot, true)
          .Build();
  return info;
}

const TClassInfo& TTreeView::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TTreeView>("TTreeView", &TCustomTreeView::StaticClass()).Creatable().Build();
  return info;
}

TCustomTreeView::TCustomTreeView(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 121, 97);
  SetColor(clWindow);
  SetTabStop(true);
}

TCustomTreeView::~TCustomTreeView() = default;

void TCustomTreeView::SetSelected(TTreeNode* Value) {
  // Also ends the loop between widget and control: choosing the node that is already selected
  // neither rebuilds nor fires OnChange again.
  if (selected_ == Value) return;
  selected_ = Value;
  ShowNodes();
  // Fired last, so a handler that asks for the selection sees the new node.
  if (OnChange) OnChange(this, Value);
}

void TCustomTreeView::SetShowRoot(bool Value) {
  showRoot_ = Value;
  ShowNodes();
}

QWidget* TCustomTreeView::CreateWidget(QWidget* Parent) {
  auto* t = new QTreeWidget(Parent);
  t->setHeaderHidden(true);
  QObject::connect(t, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    // A rebuild clears and sets the current item, which must not count as a choice by the user. A
    // null item means that nothing is current, and the stored selection is then left alone.
    if (showing_ || !item) return;
    CallHandler(this, [&] { SetSelected(static_cast<TTreeNode*>(item->data(0, Qt::UserRole).value<void*>())); });
  });
  QObject::connect(t, &QTreeWidget::itemClicked,
                   [this](QTreeWidgetItem*, int) { CallHandler(this, [&] { Click(); }); });
  // Shared by the two signals below, which copy it into their own lambdas because this local is
  // gone once the method returns.
  auto expansion = [this](QTreeWidgetItem* item, bool expanded) {
    if (showing_) return;
    CallHandler(this,
                [&] { static_cast<TTreeNode*>(item->data(0, Qt::UserRole).value<void*>())->SetExpanded(expanded); });
  };
  QObject::connect(t, &QTreeWidget::itemExpanded, [expansion](QTreeWidgetItem* i) { expansion(i, true); });
  QObject::connect(t, &QTreeWidget::itemCollapsed, [expansion](QTreeWidgetItem* i) { expansion(i, false); });
  return t;
}

void TCustomTreeView::UpdateWidget() {
  TWinControl::UpdateWidget();
  ShowNodes();
}

// Makes the widget match the nodes by throwing its items away and building them anew, so no item
// may be kept across a call. Expansion and selection survive because they are stored in the nodes
// and in selected_.
void TCustomTreeView::ShowNodes() {
  auto* t = dynamic_cast<QTreeWidget*>(ExistingWidget());
  if (!t) return;
  // Raised for the whole rebuild: setExpanded and setCurrentItem below emit the same signals as a
  // user's click, and these would otherwise run back into the setters.
  showing_ = true;
  t->clear();
  t->setRootIsDecorated(showRoot_);
  QTreeWidgetItem* current = nullptr;
  std::function<void(const std::vector<std::unique_ptr<TTreeNode>>&, QTreeWidgetItem*)> add =
      [&](const auto& list, QTreeWidgetItem* parent) {
        for (const auto& node : list) {
          auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(t);
          item->setText(0, qt::ToQString(node->Text(), Font().CodePage()));
          // The link from item back to node; the signal handlers and NodeRect both read it from
          // this role.
          item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(node.get())));
          const int s = node->StateIndex();
          // State indexes 1, 2 and 3 become unchecked, checked and partially checked. Any other
          // value sets no check state, and Qt then draws no box.
          if (s >= 1 && s <= 3)
            item->setCheckState(0, s == 2 ? Qt::Checked : s == 3 ? Qt::PartiallyChecked : Qt::Unchecked);
          add(node->children_, item);
          item->setExpanded(node->Expanded());
          if (node.get() == selected_) current = item;
        }
      };
  add(items_.Roots(), nullptr);
  // Done after all items exist; a null current leaves the widget with no current item.
  t->setCurrentItem(current);
  showing_ = false;
}

TRect TCustomTreeView::NodeRect(const TTreeNode& Node) {
  auto* t = dynamic_cast<QTreeWidget*>(Widget());
  QTreeWidgetItemIterator it(t);
  for (; *it; ++it)
    if ((*it)->data(0, Qt::UserRole).value<void*>() == &Node) {
      const QRect r = t->visualItemRect(*it);
      // Qt answers an empty rectangle for an item that is not shown, such as one under a collapsed
      // parent.
      if (r.isEmpty()) return {};
      const QPoint origin = t->viewport()->mapTo(t, QPoint(0, 0));
      // Qt gives the rectangle relative to the viewport, so its origin is added to get coordinates
      // of the whole widget. QRect's right() and bottom() are the last pixels inside, while TRect
      // ends one past them: left 20 and width 50 give right() 69, and with an origin of 1 the
      // result runs from 21 to 71.
      return {r.left() + origin.x(), r.top() + origin.y(), r.right() + 1 + origin.x(), r.bottom() + 1 + origin.y()};
    }
  return {};
}

// ---- List view ----

const TClassInfo& TListColumn::StaticClass() {
  // Not Creatable: that factory passes an owner component, whereas a column is built from its
  // collection, by the function given in the TCustomListView constructor.
  static const TClassInfo info =
      TClassBuilder<TListColumn>("TListColumn", &TCollectionItem::StaticClass())
          .String(
              "Caption", [](const TListColumn& c) { return c.Caption; },
              [](TListColumn& c, const std::string& v) { c.Caption = v; }, "")
          .Integer(
              "Width", [](const TListColumn& c) { return c.Width; }, [](TListColumn& c, int v) { c.Width = v; }, 50)
          .Enum(
              "Alignment", TAlignmentInfo, [](const TListColumn& c) { return c.Alignment; },
              [](TListColumn& c, TAlignment v) { c.Alignment = v; }, 0)
          .Build();
  return info;
}

void TListColumn::Assign(const TPersistent& Source) {
  // Any other source goes to the base, which raises unless the source knows how to copy itself
  // into a column.
  if (const auto* c = dynamic_cast<const TListColumn*>(&Source)) {
    Caption = c->Caption;
    Width = c->Width;
    Alignment = c->Alignment;
    return;
  }
  TCollectionItem::Assign(Source);
}

const TClassInfo& TCustomListView::StaticClass() {
  // Columns has a getter and no setter: the reader fills the collection that the list view already
  // holds instead of replacing it.
  static const TClassInfo info =
      TClassBuilder<TCustomListView>("TCustomListView", &TWinControl::StaticClass())
          .Persistent("Columns", [](TCustomListView& l) -> TPersistent& { return l.Columns(); })
          .Enum("ViewStyle", TViewStyleInfo, &TCustomListView::ViewStyle, &TCustomListView::SetViewStyle, 0)
          .Build();
  return info;
}

const TClassInfo& TListView::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TListView>("TListView", &TCustomListView::StaticClass()).Creatable().Build();
  return info;
}

TCustomListView::TCustomListView(TComponent* AOwner)
    : TWinControl(AOwner), columns_([](TCollection& c) { return std::make_unique<TListColumn>(c); }) {
  SetBounds(0, 0, 250, 150);
  SetColor(clWindow);
  SetTabStop(true);
}

// The new item is still empty, so the widget is not refreshed here; its row appears with the next
// ShowItems.
TListItem& TCustomListView::AddItem() {
  items_.push_back(std::make_unique<TListItem>());
  return *items_.back();
}

void TCustomListView::ClearItems() {
  items_.clear();
  ShowItems();
}

void TCustomListView::SetViewStyle(TViewStyle Value) {
  viewStyle_ = Value;
  ShowItems();
}

QWidget* TCustomListView::CreateWidget(QWidget* Parent) {
  auto* t = new QTreeWidget(Parent);
  t->setRootIsDecorated(false);
  return t;
}

void TCustomListView::UpdateWidget() {
  TWinControl::UpdateWidget();
  ShowItems();
}

void TCustomListView::ShowItems() {
  auto* t = dynamic_cast<QTreeWidget*>(ExistingWidget());
  if (!t) return;
  const unsigned cp = Font().CodePage();
  const bool report = viewStyle_ == TViewStyle::vsReport;
  t->clear();
  t->setHeaderHidden(!report);
  // The first column holds the caption, so there is at least one even when no columns are defined.
  const int columns = report ? std::max(columns_.Count(), 1) : 1;
  t->setColumnCount(columns);
  QStringList headers;
  for (int i = 0; i < columns_.Count(); ++i) {
    headers << qt::ToQString(Column(i).Caption, cp);
    t->setColumnWidth(i, Column(i).Width);
  }
  t->setHeaderLabels(headers);
  for (const auto& item : items_) {
    auto* row = new QTreeWidgetItem(t);
    row->setText(0, qt::ToQString(item->Caption, cp));
    // Subitem i goes to column i + 1, after the caption. With three columns, subitems 0 and 1 are
    // shown and further ones are left out.
    for (int i = 0; report && i < item->SubItems.Count() && i + 1 < columns; ++i)
      row->setText(i + 1, qt::ToQString(item->SubItems[i], cp));
  }
}

// ---- Rich edit ----

std::string RtfToText(std::string_view rtf) {
  struct State {
    bool skip = false;
  };
  std::vector<State> stack{{}};
  std::string out;
  bool nextGroupSkips = false;
  static const char* const kSkipped[] = {"fonttbl", "colortbl", "stylesheet", "info",
                                         "pict",    "object",   "header",     "footer",
                                         "footerf", "headerf",  "listtable",  "listoverridetable"};
  std::size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      // A group starts with a copy of the enclosing state, so groups nested in a skipped one are
      // skipped too, and its end restores what was in force before.
      stack.push_back(stack.back());
      ++i;
      continue;
    }
    if (c == '}') {
      // The bottom state stays even when closing braces outnumber opening ones, because
      // stack.back() is used throughout.
      if (stack.size() > 1) stack.pop_back();
      ++i;
      continue;
    }
    // Raw line breaks in RTF source are mere layout; breaks in the text come from par and line.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (!stack.back().skip) out += c;
      ++i;
      continue;
    }
    // A control word or symbol.
    ++i;
    if (i >= rtf.size()) break;
    const char s = rtf[i];
    if (s == '\\' || s == '{' || s == '}') {
      if (!stack.back().skip) out += s;
      ++i;
      continue;
    }
    if (s == '\'') {
      // Both hex digits must be there: \'e9 yields the single byte 0xE9, which is decoded later
      // with the font's code page. Otherwise just the quote is dropped and what follows is read as
      // text.
      if (i + 2 < rtf.size() + 0 && std::isxdigit(static_cast<unsigned char>(rtf[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(rtf[i + 2]))) {
        if (!stack.back().skip) out += static_cast<char>(std::stoi(std::string(rtf.substr(i + 1, 2)), nullptr, 16));
        i += 3;
      } else {
        ++i;
      }
      continue;
    }
    if (s == '*') {
      // This symbol marks a group that a reader may ignore if it doesn't know it, so the rest of
      // the group yields no text.
      stack.back().skip = true;
      ++i;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(s))) {
      // The non-breaking space becomes an ordinary one; other symbols, such as the optional
      // hyphen, leave nothing.
      if (s == '~' && !stack.back().skip) out += ' ';
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[end]))) ++end;
    // A control word is its letters, then an optional signed number, then one space that belongs
    // to it. In \fs24 Hello the word is fs, and 24 and the space are passed over, so the text
    // starts at H.
    const std::string word(rtf.substr(i, end - i));
    if (end < rtf.size() && (rtf[end] == '-' || std::isdigit(static_cast<unsigned char>(rtf[end])))) {
      ++end;
      while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[end]))) ++end;
    }
    if (end < rtf.size() && rtf[end] == ' ') ++end;
    i = end;
    // Whole words are compared, here and below, so footer does not cover footerf, and pard is not
    // taken for par.
    for (const char* k : kSkipped)
      if (word == k) stack.back().skip = true;
    if (stack.back().skip) continue;
    if (word == "par" || word == "line")
      out += "\r\n";
    else if (word == "tab")
      out += '\t';
  }
  (void)nextGroupSkips;
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
  return out;
}

const TClassInfo& TCustomRichEdit::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TCustomRichEdit>("TCustomRichEdit", &TCustomMemo::StaticClass())
          .Boolean("PlainText", &TCustomRichEdit::PlainText, &TCustomRichEdit::SetPlainText, false)
          .Build();
  return info;
}

const TClassInfo& TRichEdit::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TRichEdit>("TRichEdit", &TCustomRichEdit::StaticClass()).Creatable().Build();
  return info;
}

TCustomRichEdit::TCustomRichEdit(TComponent* AOwner) : TCustomMemo(AOwner) {}

void TCustomRichEdit::SetPlainText(bool Value) {
  plainText_ = Value;
  ShowLines();
}

std::string TCustomRichEdit::ShownText() const {
  std::string text = Lines().Text();
  // Text() ends the last line with CR LF as well, and showing that would add an empty line. An
  // empty list gives an empty string, hence the size check.
  if (text.size() >= 2) text.resize(text.size() - 2);
  // Searching backwards from position 0 tests the prefix alone. With PlainText set, even RTF
  // source is shown as it stands.
  if (!plainText_ && text.rfind("{\\rtf", 0) == 0) return RtfToText(text);
  return text;
}

QWidget* TCustomRichEdit::CreateWidget(QWidget* Parent) {
  auto* e = new QTextEdit(Parent);
  e->setAcceptRichText(false);
  e->setReadOnly(ReadOnly());
  return e;
}

void TCustomRichEdit::ShowLines() {
  if (auto* e = dynamic_cast<QTextEdit*>(ExistingWidget())) {
    e->setReadOnly(ReadOnly());
    // The stored lines use CR LF while QTextEdit works with LF, so the breaks are converted after
    // decoding.
    e->setPlainText(qt::ToQString(ShownText(), Font().CodePage()).replace("\r\n", "\n"));
  }
}

// ---- Tab row ----

const TClassInfo& TTabControl::StaticClass() {
  static const TClassInfo info = TClassBuilder<TTabControl>("TTabControl", &TCustomControl::StaticClass())
                                     .Creatable()
                                     .Strings("Tabs", [](TTabControl& t) -> TStrings& { return t.Tabs(); })
                                     .Integer("TabIndex", &TTabControl::TabIndex, &TTabControl::SetTabIndex, -1)
                                     .Event("OnChanging", &TTabControl::OnChanging)
                                     .Event("OnChange", &TTabControl::OnChange)
                                     .Build();
  return info;
}

TTabControl::TTabControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 289, 193);
  tabs_.OnChange = [this] {
    // Keeps the index valid when tabs go: with three tabs and index 2, deleting one gives 1, and
    // clearing the list gives -1, which means no tab.
    if (tabIndex_ >= tabs_.Count()) tabIndex_ = tabs_.Count() - 1;
    Invalidate();
  };
}

// Sets the index without firing OnChanging or OnChange, unlike SelectTab; -1 is accepted, and
// other values outside the list are silently ignored.
void TTabControl::SetTabIndex(int Value) {
  // A stored index is kept while the tabs are still being read.
  if (!IsReading() && (Value < -1 || Value >= tabs_.Count())) return;
  tabIndex_ = Value;
  Invalidate();
}

void TTabControl::SelectTab(int Index) {
  if (Index < 0 || Index >= tabs_.Count() || Index == tabIndex_) return;
  // A handler of OnChanging can veto by clearing this flag, and the index is then untouched.
  // OnChange runs after the index is stored, so its handler sees the new tab.
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  tabIndex_ = Index;
  Invalidate();
  if (OnChange) OnChange(this);
}

}  // namespace vcl
