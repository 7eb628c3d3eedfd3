/*
 * Turns a form's text into a tree, then applies the tree to a root component. Parser walks the
 * text by recursive descent and touches no component. Reader walks the finished tree, makes the
 * children through their class factories and sets values through the TPropInfo of each property.
 * References between components are only queued during that walk, since the component named may
 * come later in the text; they are resolved before Loaded runs. Errors in the syntax or in a value
 * end as EReadError, and a failed reading deletes what it added to the root.
 */
#include "platform/vcl/forms_reader.h"

#include <memory>

#include "platform/win/codepage.h"

namespace vcl {

// The base class is initialised before the members, so Format still reads form and component
// whole; the moves that empty them come after. An empty component drops the component part of the
// message.
EReadError::EReadError(std::string form, int line, std::string component, const std::string& what)
    : Exception(Format("Error reading form \"%s\", line %d%s: %s", form, line,
                       component.empty() ? std::string() : ", component " + component, what)),
      form_(std::move(form)),
      line_(line),
      component_(std::move(component)),
      what_(what) {}

namespace {

// ---- Parsing the text into a tree ----

struct ObjectNode;
// Apply tests property first and otherwise takes object, so exactly one must be set. The pointer
// to ObjectNode is needed because the two types contain each other and ObjectNode is still
// incomplete here.
struct Entry {
  std::unique_ptr<TFormProperty> property;  // one of the two
  std::unique_ptr<ObjectNode> object;
};
// One object ... end block. line is where its keyword stands, for errors; name stays empty when
// the text gives only a class. Properties and child objects share one list so that Apply meets
// them in the order of the text.
struct ObjectNode {
  int line = 0;
  std::string name;
  std::string className;
  std::vector<Entry> entries;  // in stream order
};

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Answers -1 for anything but a hex digit, the '\0' that Peek gives at the end of the text
// included; the digit loops of ParseInteger and ParseBinary end on that.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A cursor over the text for a single pass. form_ and src_ are views, so the TFormText's strings
// must outlive the parser; the tree it returns owns its strings and does not need them.
class Parser {
 public:
  explicit Parser(const TFormText& form) : form_(form.name), src_(form.text) {}

  ObjectNode ParseForm() {
    SkipSpace();
    ObjectNode root = ParseObject();
    SkipSpace();
    // Only whitespace and control characters may follow the root's end, so a second object in the
    // same text is an error.
    if (pos_ < src_.size()) Fail("Text after the end of the form");
    return root;
  }

 private:
  // The component named is the innermost object still open; while the root's header is being read
  // there is none and the name is empty.
  [[noreturn]] void Fail(const std::string& what) {
    throw EReadError(std::string(form_), line_, names_.empty() ? std::string() : names_.back(), what);
  }

  // Objects, lists and collections nest by recursion; a bound keeps hostile text from
  // running the stack out. Real forms stay far below it.
  static constexpr int kMaxNesting = 128;
  // Counts one level for as long as it lives, so every way out of a parsing method gives the level
  // back. ParseObject and ParseValue each hold one: a list inside a property of the root is at
  // level 2, its strings at level 3. Level 128 passes and 129 fails.
  class Nesting {
   public:
    explicit Nesting(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > kMaxNesting) parser_.Fail("Nested too deeply");
    }
    ~Nesting() { --parser_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& parser_;
  };

  // Past the end this gives '\0', so callers can look ahead without a bounds test of their own.
  char Peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
  // The only step that moves forward, which keeps line_ in line with pos_. It reads src_[pos_]
  // unchecked: call it only when a character is left.
  void Advance() {
    if (src_[pos_] == '\n') ++line_;
    ++pos_;
  }
  void SkipSpace() {
    while (pos_ < src_.size() && static_cast<unsigned char>(src_[pos_]) <= ' ') Advance();
  }
  void Expect(char c) {
    SkipSpace();
    if (Peek() != c) Fail(Format("\"%s\" expected", std::string(1, c)));
    Advance();
  }

  // Skips leading space, then takes ASCII letters, digits and underscores, with no digit first.
  // The character after the name is left for the caller.
  std::string Ident() {
    SkipSpace();
    if (!IsAlpha(Peek())) Fail("Identifier expected");
    std::size_t start = pos_;
    while (IsAlpha(Peek()) || IsDigit(Peek())) Advance();
    return std::string(src_.substr(start, pos_ - start));
  }
  // A dot counts only directly after a name, because Peek does not skip space: "Font.Name" is one
  // name, while "Font .Name" stops after "Font".
  std::string QualifiedIdent() {
    std::string name = Ident();
    while (Peek() == '.') {
      Advance();
      name += '.';
      name += Ident();
    }
    return name;
  }
  // Skips space even when the answer is false, but never consumes the keyword. The character after
  // it must not continue a name, so a property called EndPos is not taken for "end".
  bool AtKeyword(std::string_view keyword) {
    SkipSpace();
    if (src_.size() - pos_ < keyword.size()) return false;
    if (CompareText(src_.substr(pos_, keyword.size()), keyword) != 0) return false;
    char after = Peek(keyword.size());
    return !IsAlpha(after) && !IsDigit(after);
  }
  void Keyword(std::string_view keyword) {
    if (!AtKeyword(keyword)) Fail(Format("\"%s\" expected", keyword));
    for (std::size_t i = 0; i < keyword.size(); ++i) Advance();
  }

  // Expects the cursor at the keyword, as both callers have skipped the space, so node.line is the
  // right line. "object Name: TClass" fills both names; "object TClass" fills only the class.
  ObjectNode ParseObject() {
    const Nesting nesting(*this);
    ObjectNode node;
    node.line = line_;
    Keyword("object");
    std::string first = Ident();
    SkipSpace();
    if (Peek() == ':') {
      Advance();
      node.name = first;
      node.className = Ident();
    } else {
      node.className = first;
    }
    // Pushed after the header, so a fault in the header is reported under the enclosing object. A
    // throw leaves the name on the stack, which does no harm because it ends the parsing.
    names_.push_back(node.name);
    while (!AtKeyword("end")) {
      SkipSpace();
      // Without this test a text that breaks off would be reported as a missing identifier instead
      // of a missing "end".
      if (pos_ >= src_.size()) Fail("\"end\" expected");
      Entry e;
      if (AtKeyword("object")) {
        e.object = std::make_unique<ObjectNode>(ParseObject());
      } else {
        e.property = std::make_unique<TFormProperty>(ParseProperty());
      }
      node.entries.push_back(std::move(e));
    }
    Keyword("end");
    names_.pop_back();
    return node;
  }

  TFormProperty ParseProperty() {
    TFormProperty p;
    SkipSpace();
    p.line = line_;
    p.name = QualifiedIdent();
    Expect('=');
    p.value = ParseValue();
    return p;
  }

  // The first character alone decides the type, so no alternative needs backtracking. Lists call
  // this method again for their elements, and collection items reach it through ParseProperty.
  TFormValue ParseValue() {
    const Nesting nesting(*this);
    SkipSpace();
    TFormValue v;
    v.line = line_;
    char c = Peek();
    if (c == '\'' || c == '#') {
      v.type = TFormValue::Type::String;
      v.text = ParseString();
    } else if (c == '-' || c == '$' || IsDigit(c)) {
      v.type = TFormValue::Type::Integer;
      v.integer = ParseInteger();
    } else if (c == '[') {
      v.type = TFormValue::Type::Set;
      Advance();
      SkipSpace();
      // "[]" gives an empty set. At the end of the text Ident fails, which ends the loop.
      while (Peek() != ']') {
        v.members.push_back(Ident());
        SkipSpace();
        if (Peek() == ',')
          Advance();
        else if (Peek() != ']')
          Fail("\"]\" expected");
        SkipSpace();
      }
      Advance();
    } else if (c == '(') {
      v.type = TFormValue::Type::List;
      Advance();
      // Elements are separated by space alone. Two strings with no '+' between them stay two
      // elements, because ParseString gives back the space it looked across.
      for (SkipSpace(); Peek() != ')'; SkipSpace()) {
        if (pos_ >= src_.size()) Fail("\")\" expected");
        v.list.push_back(ParseValue());
      }
      Advance();
    } else if (c == '{') {
      v.type = TFormValue::Type::Binary;
      v.bytes = ParseBinary();
    } else if (c == '<') {
      v.type = TFormValue::Type::Collection;
      Advance();
      // Each round reads one "item ... end" block into a flat list of properties. A stray "end"
      // stops the loop and then fails at the '>' expected below.
      while (!AtKeyword("end") && (SkipSpace(), Peek() != '>')) {
        Keyword("item");
        std::vector<TFormProperty> item;
        while (!AtKeyword("end")) {
          if (pos_ >= src_.size()) Fail("\"end\" expected");
          item.push_back(ParseProperty());
        }
        Keyword("end");
        v.items.push_back(std::move(item));
      }
      Expect('>');
    } else if (IsAlpha(c)) {
      v.type = TFormValue::Type::Identifier;
      v.text = QualifiedIdent();
    } else {
      Fail("Invalid property value");
    }
    return v;
  }

  // Reads an optional minus, then decimal digits or '$' and hex digits: "-5" gives -5 and "$FF"
  // gives 255. It does not skip space, so the digits must follow the sign directly.
  std::int64_t ParseInteger() {
    bool negative = false;
    if (Peek() == '-') {
      negative = true;
      Advance();
    }
    std::int64_t value = 0;
    int digits = 0;
    if (Peek() == '$') {
      Advance();
      for (int h; (h = HexValue(Peek())) >= 0; Advance(), ++digits) {
        // Tested before multiplying, since signed overflow is undefined. The largest value let
        // through, INT64_MAX >> 4, times 16 plus 15 is exactly INT64_MAX.
        if (value > (INT64_MAX >> 4)) Fail("Number too large");
        value = value * 16 + h;
      }
    } else {
      for (; IsDigit(Peek()); Advance(), ++digits) {
        // The same test for decimal digits: whatever passes can take a factor of ten and a last
        // digit of 9 without overflowing.
        if (value > (INT64_MAX - 9) / 10) Fail("Number too large");
        value = value * 10 + (Peek() - '0');
      }
    }
    // Refuses a lone "-" or "$", a number that runs into a name such as "12ab", and fractions such
    // as "1.5", for which there is no value type.
    if (digits == 0 || IsAlpha(Peek()) || Peek() == '.') Fail("Invalid number");
    return negative ? -value : value;
  }

  // One string: quoted pieces and #n characters side by side, + joining across lines.
  std::string ParseString() {
    std::string result;
    for (;;) {
      if (Peek() == '\'') {
        Advance();
        std::string piece;
        for (;;) {
          if (pos_ >= src_.size() || Peek() == '\n') Fail("Unterminated string");
          // A quote followed by a second one stands for one quote character, so 'it''s' gives
          // it's; a quote followed by anything else ends the piece.
          if (Peek() == '\'') {
            Advance();
            if (Peek() != '\'') break;
          }
          piece += Peek();
          Advance();
        }
        // Converted only once the piece is whole, because a character outside ASCII takes several
        // UTF-8 bytes, which cannot be converted one by one.
        result += win::Utf8ToAnsi(piece);
      } else if (Peek() == '#') {
        Advance();
        std::int64_t code = ParseInteger();
        if (code < 0 || code > 0xFFFF) Fail("Invalid character code");
        result += win::Utf16ToAnsi(std::u16string(1, static_cast<char16_t>(code)));
      } else {
        // A '+' after whitespace continues the string on the next line.
        std::size_t savePos = pos_;
        // The line is saved along with the position: looking for a '+' may cross line ends, and
        // without a '+' both must go back, or later errors would name the wrong line.
        int saveLine = line_;
        SkipSpace();
        if (Peek() == '+') {
          Advance();
          SkipSpace();
          if (Peek() != '\'' && Peek() != '#') Fail("String expected");
          continue;
        }
        pos_ = savePos;
        line_ = saveLine;
        return result;
      }
    }
  }

  // Space may stand anywhere between the digits, even within a byte. high holds the first digit of
  // a pair, or -1 between pairs: "0A 1B" gives the bytes 10 and 27, while an odd number of digits
  // fails after the loop.
  std::vector<std::uint8_t> ParseBinary() {
    Advance();
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (SkipSpace(); Peek() != '}'; SkipSpace()) {
      int h = HexValue(Peek());
      if (h < 0) Fail("Invalid binary value");
      Advance();
      if (high < 0) {
        high = h;
      } else {
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + h));
        high = -1;
      }
    }
    if (high >= 0) Fail("Invalid binary value");
    Advance();
    return bytes;
  }

  std::string_view form_;
  std::string_view src_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int depth_ = 0;
  std::vector<std::string> names_;
};

// ---- Applying the tree ----

struct PendingReference {
  // The object whose property is set, which may be a component, a sub-object reached by a dotted
  // name, or a collection item.
  TPersistent* target;
  const TPropInfo* prop;
  std::string componentName;  // of the component read, for errors
  std::string referenced;
  int line;
};

// Applies one tree to one root. created_ and references_ fill up during Apply and are worked off
// afterwards by Read, so an instance serves a single reading.
class Reader {
 public:
  Reader(TComponent& root, const TFormText& form) : root_(root), form_(form.name) {}

  void Read(const ObjectNode& tree) {
    // Components the root owned before the reading lie below this count and survive a failure.
    const int before = root_.ComponentCount();
    root_.SetReadingState(true);
    try {
      if (CompareText(tree.className, root_.ClassName()) != 0 && !IsAncestorOfRoot(tree.className))
        Fail(tree.line, tree.name, Format("The form holds a %s, not a %s", tree.className, root_.ClassName()));
      Apply(root_, tree, nullptr, true);
      // References come after the whole tree, when every component named in it exists, and before
      // Loaded, so that Loaded finds them set.
      for (const auto& ref : references_) Resolve(ref);
      root_.Loaded();
      for (TComponent* c : created_) c->Loaded();
    } catch (...) {
      // Everything this reading added to the root goes, last first; a component may
      // have freed others already (a container its files), so the root's list rules.
      while (root_.ComponentCount() > before) delete root_.Components(root_.ComponentCount() - 1);
      // The root itself is not destroyed, so it has to leave the reading state here; the exception
      // then goes on unchanged.
      root_.SetReadingState(false);
      throw;
    }
    // An override that skipped the inherited step still leaves the reading state.
    root_.SetReadingState(false);
    for (TComponent* c : created_) c->SetReadingState(false);
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& component, const std::string& what) const {
    throw EReadError(std::string(form_), line, component, what);
  }

  // A second form of one class on one owner is named as the class library names it: "Name_1" ...
  std::string UniqueRootName(const std::string& name) const {
    const TComponent* owner = root_.Owner();
    // The root may already stand in its owner's list under this name, so finding the root itself
    // does not count as taken. With "Main" and "Main_1" held by others, the result is "Main_2".
    // Without an owner the name stays as it is.
    auto taken = [&](const std::string& n) {
      const TComponent* other = owner ? owner->FindComponent(n) : nullptr;
      return other && other != &root_;
    };
    std::string unique = name;
    for (int i = 1; taken(unique); ++i) unique = name + "_" + std::to_string(i);
    return unique;
  }

  bool IsAncestorOfRoot(const std::string& className) const {
    // A form stored for a base class may be read into a derived one.
    for (const TClassInfo* c = root_.ClassType().parent; c; c = c->parent)
      if (CompareText(c->name, className) == 0) return true;
    return false;
  }

  // The order is name, parent, then entries, so a property setter already finds the component
  // named and placed. A root without a name in the text keeps the one it has.
  void Apply(TComponent& comp, const ObjectNode& node, TComponent* parent, bool isRoot) {
    if (!isRoot || !node.name.empty())
      Guard(node.line, node.name, [&] { comp.SetName(isRoot ? UniqueRootName(node.name) : node.name); });
    if (parent) comp.SetParentComponent(parent);
    for (const auto& e : node.entries) {
      if (e.property) {
        Guard(e.property->line, node.name, [&] { SetProperty(comp, *e.property, node.name); });
      } else {
        ReadChild(*e.object, comp);
      }
    }
  }

  // The root owns the new component whatever its depth in the text; parent, the enclosing object,
  // only becomes its parent component. The ownership is what lets Read clean up after a failure.
  void ReadChild(const ObjectNode& node, TComponent& parent) {
    const TClassInfo* cls = FindClass(node.className);
    if (!cls || !cls->factory) Fail(node.line, node.name, Format("Class %s not found", node.className));
    TComponent* comp = nullptr;
    Guard(node.line, node.name, [&] { comp = cls->factory(&root_); });
    created_.push_back(comp);
    // Set before the first property, so setters already see the reading state.
    comp->SetReadingState(true);
    Apply(*comp, node, &parent, false);
  }

  // Runs a step and puts any class-library error into the form's terms.
  template <class F>
  void Guard(int line, const std::string& component, F&& step) {
    try {
      step();
    } catch (const EReadError&) {
      // This handler must stand before the one for Exception, its base class: the error already
      // names its own line and component, and wrapping it again would nest the messages.
      throw;
    } catch (const Exception& e) {
      Fail(line, component, e.Message());
    }
  }

  // Follows a dotted name one segment at a time. For "Font.Name" the first round finds Font and
  // moves target to the object its getObject gives; the second finds no further dot and sets Name
  // on that object.
  void SetProperty(TPersistent& obj, const TFormProperty& p, const std::string& compName) {
    TPersistent* target = &obj;
    std::string_view rest = p.name;
    for (;;) {
      std::size_t dot = rest.find('.');
      std::string_view segment = rest.substr(0, dot);
      if (dot == std::string_view::npos) {
        // A TStrings target takes its lines under the name Strings, which is handled here and not
        // looked up as a property.
        if (auto* strings = dynamic_cast<TStrings*>(target); strings && CompareText(segment, "Strings") == 0)
          return AssignStrings(*strings, p, compName);
        const TPropInfo* prop = target->ClassType().FindProperty(segment);
        if (!prop) Fail(p.line, compName, Format("Property %s does not exist", p.name));
        return SetValue(*target, *prop, p, compName);
      }
      const TPropInfo* prop = target->ClassType().FindProperty(segment);
      if (!prop) Fail(p.line, compName, Format("Property %s does not exist", p.name));
      if (!prop->getObject) Fail(p.line, compName, Format("Property %s has no parts", std::string(segment)));
      target = &prop->getObject(*target);
      rest = rest.substr(dot + 1);
    }
  }

  [[noreturn]] void BadValue(const TFormProperty& p, const std::string& compName) const {
    Fail(p.line, compName, Format("Invalid value for property %s", p.name));
  }

  std::int64_t EnumOrdinal(const TPropInfo& prop, const std::string& id, const TFormProperty& p,
                           const std::string& compName) const {
    // The ordinal is the position of the name in the enum's table, so that table must list the
    // names in the order of the enum.
    int index = prop.enumInfo->IndexOf(id);
    if (index < 0)
      Fail(p.line, compName, Format("%s is not a value of %s (property %s)", id, prop.enumInfo->name, p.name));
    return index;
  }

  // The property's kind decides which value types are accepted; anything else ends in BadValue,
  // which does not return. Component references are the one kind only noted here and set later.
  void SetValue(TPersistent& obj, const TPropInfo& prop, const TFormProperty& p, const std::string& compName) {
    using T = TFormValue::Type;
    const TFormValue& v = p.value;
    switch (prop.kind) {
      case TPropKind::Integer:
        if (v.type == T::Identifier && prop.identToOrdinal) {
          // Colours and character sets are stored by name as well as by number.
          if (auto known = prop.identToOrdinal(v.text)) return prop.setOrdinal(obj, *known);
          BadValue(p, compName);
        }
        if (v.type != T::Integer) BadValue(p, compName);
        // Numbers count as signed 32-bit values: -1 passes, while $FFFFFFFF is 4294967295 and is
        // refused.
        if (v.integer < INT32_MIN || v.integer > INT32_MAX) BadValue(p, compName);
        return prop.setOrdinal(obj, v.integer);
      case TPropKind::Boolean:
        if (v.type != T::Identifier) BadValue(p, compName);
        if (CompareText(v.text, "True") == 0) return prop.setOrdinal(obj, 1);
        if (CompareText(v.text, "False") == 0) return prop.setOrdinal(obj, 0);
        BadValue(p, compName);
      case TPropKind::Enum:
        if (v.type != T::Identifier) BadValue(p, compName);
        return prop.setOrdinal(obj, EnumOrdinal(prop, v.text, p, compName));
      case TPropKind::Set: {
        if (v.type != T::Set) BadValue(p, compName);
        std::uint64_t bits = 0;
        // Each member sets the bit of its ordinal. With TFontStyleInfo, [fsBold, fsUnderline] has
        // ordinals 0 and 2 and gives 1 + 4 = 5.
        for (const auto& m : v.members) bits |= std::uint64_t{1} << EnumOrdinal(prop, m, p, compName);
        return prop.setOrdinal(obj, static_cast<std::int64_t>(bits));
      }
      case TPropKind::String:
        if (v.type != T::String) BadValue(p, compName);
        return prop.setString(obj, v.text);
      case TPropKind::Strings:
        return AssignStrings(dynamic_cast<TStrings&>(prop.getObject(obj)), p, compName);
      case TPropKind::Persistent: {
        auto* collection = dynamic_cast<TCollection*>(&prop.getObject(obj));
        if (v.type != T::Collection || !collection) BadValue(p, compName);
        // Stored items replace those the collection holds; without this they would be added behind
        // them.
        collection->Clear();
        for (const auto& item : v.items) {
          TCollectionItem& target = collection->Add();
          for (const auto& ip : item) SetProperty(target, ip, compName);
        }
        return;
      }
      case TPropKind::Component:
        if (v.type != T::Identifier) BadValue(p, compName);
        references_.push_back({&obj, &prop, compName, v.text, p.line});
        return;
      case TPropKind::Event: {
        if (v.type != T::Identifier) BadValue(p, compName);
        // Handlers are looked up by name on the root, also for events of nested components.
        const std::any* handler = root_.FindMethod(v.text);
        if (!handler) Fail(p.line, compName, Format("Method %s of property %s does not exist", v.text, p.name));
        return prop.setEvent(obj, *handler);
      }
      case TPropKind::Picture: {
        if (v.type != T::String && v.type != T::Binary) BadValue(p, compName);
        TPictureData data;
        if (v.type == T::String)
          data.fileName = v.text;
        else
          data.bytes = v.bytes;
        try {
          return prop.setPicture(obj, data);
        } catch (const Exception& e) {
          // A picture that cannot be decoded names its property as well as the form.
          Fail(p.line, compName, Format("Property %s: %s", p.name, e.Message()));
        }
      }
      case TPropKind::Custom:
        // The setter gets the value as parsed, with no check of its type here.
        return prop.setCustom(obj, v);
    }
  }

  void AssignStrings(TStrings& strings, const TFormProperty& p, const std::string& compName) {
    if (p.value.type != TFormValue::Type::List) BadValue(p, compName);
    // The lines are gathered first, so a wrong element leaves the target's strings as they were.
    TStringList lines;
    for (const auto& item : p.value.list) {
      if (item.type != TFormValue::Type::String) BadValue(p, compName);
      lines.Add(item.text);
    }
    strings.Assign(lines);
  }

  // The name "nil" skips the lookup and the class check, and the setter is called with a null
  // pointer. Otherwise the target must be the root or one of its components, and of the class the
  // property asks for.
  void Resolve(const PendingReference& ref) {
    TComponent* target = nullptr;
    if (CompareText(ref.referenced, "nil") != 0) {
      target = SameText(ref.referenced, root_.Name()) ? &root_ : root_.FindComponent(ref.referenced);
      if (!target)
        Fail(ref.line, ref.componentName,
             Format("Property %s names %s, which is not on the form", ref.prop->name, ref.referenced));
      if (!target->InheritsFrom(ref.prop->componentClass()))
        Fail(ref.line, ref.componentName,
             Format("Property %s needs a %s, and %s is a %s", ref.prop->name, ref.prop->componentClass().name,
                    ref.referenced, target->ClassName()));
    }
    Guard(ref.line, ref.componentName, [&] { ref.prop->setComponent(*ref.target, target); });
  }

  TComponent& root_;
  std::string_view form_;
  std::vector<TComponent*> created_;  // stream order
  std::vector<PendingReference> references_;
};

}  // namespace

// The whole text is parsed before Reader starts, so a syntax error leaves the root untouched.
void ReadRootComponent(TComponent& Root, const TFormText& Form) {
  ObjectNode tree = Parser(Form).ParseForm();
  Reader(Root, Form).Read(tree);
}

// AfterConstruction runs outside Read's cleanup: if it throws, the components read stay with the
// root.
void InitRootComponent(TComponent& Root, const TFormText& Form) {
  ReadRootComponent(Root, Form);
  Root.AfterConstruction();
}

}  // namespace vcl
