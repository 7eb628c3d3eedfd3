// Stored forms over any text, read into a root whose parts have a property of every kind.
#include <cstdint>
#include <string_view>

#include "platform/vcl/forms_reader.h"

namespace {

enum class TShade { shLight, shDark };
const vcl::TEnumInfo shadeInfo{"TShade", {"shLight", "shDark"}};
using TShades = vcl::TSet<TShade>;

class TPart;

// Built by the factory that TPart hands to Items, through the inherited constructor that takes the
// owning collection.
class TPartItem : public vcl::TCollectionItem {
 public:
  VCL_DECLARE_CLASS()
  using TCollectionItem::TCollectionItem;
  std::string Key;
};

class TPartFont : public vcl::TPersistent {
 public:
  VCL_DECLARE_CLASS()
  std::int32_t Size = 8;
};

// One published property for each kind of value the reader can meet. The fields' initial values
// are what a part keeps when the form leaves a property out.
class TPart : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TPart(vcl::TComponent* owner)
      : TComponent(owner), Items([](vcl::TCollection& c) { return std::make_unique<TPartItem>(c); }) {}
  std::int32_t Value = 0;
  bool Enabled = true;
  std::string Caption;
  TShade Shade = TShade::shLight;
  TShades Shades;
  vcl::TStringList Lines;
  TPartFont Font;
  vcl::TCollection Items;
  // Refers to another part without owning it; null until a form sets it.
  TPart* Link = nullptr;
  vcl::TPictureData Picture;
  vcl::TNotifyEvent OnClick;
};

class TFuzzRoot : public vcl::TDataModule {
 public:
  VCL_DECLARE_CLASS()
  explicit TFuzzRoot(vcl::TComponent* owner) : TDataModule(owner) {
    // Gives a form's OnClick a method name that can be found, with the same event type as
    // TPart::OnClick. The handler does nothing, as only the binding is exercised.
    PublishMethod<vcl::TNotifyEvent>("Clicked", [](vcl::TObject*) {});
  }
};

// The class info is a function static: built at the first call, after the parent's, and the same
// object at each later one, so references to it stay good.
const vcl::TClassInfo& TPartItem::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TPartItem>("TPartItem", &vcl::TCollectionItem::StaticClass())
          .String(
              "Key", [](const TPartItem& e) { return e.Key; }, [](TPartItem& e, const std::string& v) { e.Key = v; })
          .Build();
  return info;
}

const vcl::TClassInfo& TPartFont::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TPartFont>("TPartFont", &vcl::TPersistent::StaticClass())
          .Integer(
              "Size", [](const TPartFont& f) { return f.Size; }, [](TPartFont& f, std::int32_t v) { f.Size = v; })
          .Build();
  return info;
}

const vcl::TClassInfo& TPart::StaticClass() {
  using P = TPart;
  // Scalar properties go through a getter and setter pair, while Lines, Font and Items hand out a
  // reference to the member, so nested content is read into it in place. Picture has a setter
  // only, and Custom takes its value and drops it. The last argument of Enabled repeats the
  // field's initial true; change both together.
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<P>("TPart", &TComponent::StaticClass())
          .Creatable()
          .Integer(
              "Value", [](const P& p) { return p.Value; }, [](P& p, std::int32_t v) { p.Value = v; })
          .Boolean(
              "Enabled", [](const P& p) { return p.Enabled; }, [](P& p, bool v) { p.Enabled = v; }, true)
          .String(
              "Caption", [](const P& p) { return p.Caption; }, [](P& p, const std::string& v) { p.Caption = v; })
          .Enum(
              "Shade", shadeInfo, [](const P& p) { return p.Shade; }, [](P& p, TShade v) { p.Shade = v; })
          .Set(
              "Shades", shadeInfo, [](const P& p) { return p.Shades; }, [](P& p, TShades v) { p.Shades = v; })
          .Strings("Lines", [](P& p) -> vcl::TStrings& { return p.Lines; })
          .Persistent("Font", [](P& p) -> vcl::TPersistent& { return p.Font; })
          .Persistent("Items", [](P& p) -> vcl::TPersistent& { return p.Items; })
          .Component<P>(
              "Link", [](const P& p) { return p.Link; }, [](P& p, P* v) { p.Link = v; })
          .Picture("Picture", [](P& p, const vcl::TPictureData& d) { p.Picture = d; })
          .Custom("Custom", [](P&, const vcl::TFormValue&) {})
          .Event("OnClick", &P::OnClick)
          .Build();
  return info;
}

const vcl::TClassInfo& TFuzzRoot::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TFuzzRoot>("TFuzzRoot", &vcl::TDataModule::StaticClass()).Build();
  return info;
}

}  // namespace

// Reads the input as the text of a form whose root is a TFuzzRoot. The bytes are viewed, not
// copied, and have no closing zero, so the size alone bounds them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Runs once however many inputs follow, and before the first form is read, so that a form can
  // name TPart as the class of a child. The comma expression only turns the call into a value for
  // the static.
  static const bool registered = (vcl::RegisterClass(TPart::StaticClass()), true);
  (void)registered;
  // Text the reader refuses with a vcl::Exception is a normal outcome; any other exception leaves
  // the function and stops the fuzzer.
  try {
    (void)vcl::CreateRootComponent<TFuzzRoot>(
        vcl::TFormText{"fuzz.dfm", std::string_view(reinterpret_cast<const char*>(data), size)});
  } catch (const vcl::Exception&) {
  }
  return 0;
}
