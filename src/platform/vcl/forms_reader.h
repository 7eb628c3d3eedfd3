// Stored forms: the text form syntax (object ... end) read into a root component.
//
// Reading keeps the order the engine relies on: components are created in stream
// order and stay in the reading state until their Loaded; plain properties are set
// while each component is read; references to components are resolved after the
// whole form, in stream order, through their setters; then Loaded runs in stream
// order (the root first), and last the root's AfterConstruction (a form's OnCreate).
//
// Syntax: object Name: TClass ... end (nested objects are owned by the root),
// Prop = value with dotted names for sub-objects (Font.Name = 'x'), integers (-5,
// $FF), strings ('it''s'#13#10'x', joined by + across lines), identifiers (True,
// enum members, component names, handler names), sets [a, b], string lists
// ('a' 'b'), binary {0A1B}, collections < item Prop = v end >. Form files are UTF-8;
// strings become code page 1252, #n naming a Unicode character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/classes.h"

namespace vcl {

// A form's text and the name its errors carry (the form file's name).
struct TFormText {
  std::string_view name;
  std::string_view text;
};

// Any fault of stored data; the message names the form, the line and the component.
class EReadError : public Exception {
 public:
  EReadError(std::string form, int line, std::string component, const std::string& what);
  const std::string& Form() const { return form_; }
  int Line() const { return line_; }
  const std::string& Component() const { return component_; }
  const std::string& What() const { return what_; }

 private:
  std::string form_;
  int line_;
  std::string component_;
  std::string what_;
};

struct TFormProperty;

// A parsed value, as custom properties receive it.
struct TFormValue {
  enum class Type { Integer, String, Identifier, Set, List, Binary, Collection };
  Type type = Type::Integer;
  int line = 0;
  std::int64_t integer = 0;
  std::string text;                               // String (code page 1252), Identifier
  std::vector<std::string> members;               // Set
  std::vector<TFormValue> list;                   // List
  std::vector<std::uint8_t> bytes;                // Binary
  std::vector<std::vector<TFormProperty>> items;  // Collection
};

struct TFormProperty {
  int line = 0;
  std::string name;  // dotted for sub-objects
  TFormValue value;
};

// Reads the form into Root, whose class must be the one the text names. On any
// failure every component made by this reading is destroyed again and EReadError
// (or the failing Loaded's own exception) is raised.
void ReadRootComponent(TComponent& Root, const TFormText& Form);

// ReadRootComponent, then Root's AfterConstruction.
void InitRootComponent(TComponent& Root, const TFormText& Form);

template <class T>
std::unique_ptr<T> CreateRootComponent(const TFormText& Form) {
  auto root = std::make_unique<T>(nullptr);
  InitRootComponent(*root, Form);
  return root;
}

}  // namespace vcl
