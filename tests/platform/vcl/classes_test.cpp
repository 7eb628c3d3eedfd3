/*
 * Exercises component ownership, property tables, the class registry and string lists through
 * small local classes. The component tests pass one shared log to their watchers, so the exact
 * order of destruction and removal notices can be compared. Property tables are built on first use
 * by StaticClass, parent before child, and the tests then read and write live objects through
 * them. The string list tests cover line breaks, sorting, attached objects and an overridden
 * Insert.
 */
#include "platform/vcl/classes.h"

#include <gtest/gtest.h>

#include "platform/vcl/sysutils.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using vcl::TComponent;
using vcl::TOperation;

// Records its destruction and the removals it is told of.
class TWatcher : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  TWatcher(TComponent* owner, std::vector<std::string>* log) : TComponent(owner), log_(log) {}
  // The name is read here because the base part, which holds it, is still alive while this body
  // runs.
  ~TWatcher() override { log_->push_back("free " + Name()); }
  void Notification(TComponent* c, TOperation op) override {
    // The base class handles the notice first, so the log entry follows its bookkeeping.
    TComponent::Notification(c, op);
    if (op == TOperation::opRemove) log_->push_back(Name() + " told of removal");
  }

 private:
  // Not owned; it must outlive each watcher, since the destructor still writes to it.
  std::vector<std::string>* log_;
};

const vcl::TClassInfo& TWatcher::StaticClass() {
  // Built once, on the first call, and kept at a fixed address, which lets class identity be
  // tested by pointer.
  static const vcl::TClassInfo info = vcl::TClassBuilder<TWatcher>("TWatcher", &TComponent::StaticClass()).Build();
  return info;
}

TEST(Component, NamesAreIdentifiersUniqueOnTheOwnerWithoutRegardToCase) {
  TComponent form(nullptr);
  auto* a = new TComponent(&form);
  a->SetName("Button1");
  auto* b = new TComponent(&form);
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {{"button1", false}, {"BUTTON1", false}, {"1Button", false}, {"Two Words", false},
               {"_x", true},       {"Button2", true},  {"", true}};
  // All cases rename the same component, so accepted names replace one another and b ends with the
  // empty name.
  for (const auto& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(b->SetName(c.name)) << c.name;
    } else {
      EXPECT_THROW(b->SetName(c.name), vcl::EComponentError) << c.name;
    }
  }
  EXPECT_EQ(form.FindComponent("BUTTON1"), a);
  // Renaming to its own name in another case is no clash with itself.
  EXPECT_NO_THROW(a->SetName("BUTTON1"));
}

TEST(Component, OwnerFreesItsComponentsLastFirst) {
  std::vector<std::string> log;
  {
    // The log is declared outside this block so that it is still there when the form frees its
    // watchers.
    TComponent form(nullptr);
    for (const char* n : {"A", "B", "C"}) (new TWatcher(&form, &log))->SetName(n);
    EXPECT_EQ(form.ComponentCount(), 3);
    EXPECT_EQ(form.Components(1)->Name(), "B");
  }
  // The list has no removal entries: siblings are not told of one another while their owner is
  // itself being destroyed.
  EXPECT_EQ(log, (std::vector<std::string>{"free C", "free B", "free A"}));
}

TEST(Component, RemovalIsToldToTheOwnersComponentsAndToSubscribersElsewhere) {
  std::vector<std::string> log;
  // Declared after the log, so both forms, and the watchers they still own, go before it at the
  // end of the test.
  TComponent form(nullptr), otherForm(nullptr);
  auto* sibling = new TWatcher(&form, &log);
  sibling->SetName("Sibling");
  auto* outside = new TWatcher(&otherForm, &log);
  outside->SetName("Outside");
  auto* doomed = new TWatcher(&form, &log);
  doomed->SetName("Doomed");
  // Outside has a different owner, so this subscription is what brings it the notice.
  doomed->FreeNotification(outside);
  delete doomed;
  // The derived destructor body logs first, then the base destructor sends the notices, to
  // subscribers before siblings.
  EXPECT_EQ(log, (std::vector<std::string>{"free Doomed", "Outside told of removal", "Sibling told of removal"}));
  // The link went both ways: freeing the subscriber later tells nobody twice.
  log.clear();
  delete outside;
  EXPECT_EQ(log, (std::vector<std::string>{"free Outside"}));
}

// ---- Property tables ----

enum class TColour { clRed, clGreen, clBlue };
// Names follow the order of the enumerators, so the default ordinal 0 in the table of TBase means
// clRed.
const vcl::TEnumInfo colourInfo{"TColour", {"clRed", "clGreen", "clBlue"}};

class TBase : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  using TComponent::TComponent;
  std::string Caption;
  TColour Colour = TColour::clRed;
};
class TDerived : public TBase {
 public:
  VCL_DECLARE_CLASS()
  using TBase::TBase;
};

const vcl::TClassInfo& TBase::StaticClass() {
  static const vcl::TClassInfo info = vcl::TClassBuilder<TBase>("TBase", &TComponent::StaticClass())
                                          .String(
                                              "Caption", [](const TBase& o) { return o.Caption; },
                                              [](TBase& o, const std::string& v) { o.Caption = v; }, "")
                                          .Enum(
                                              "Colour", colourInfo, [](const TBase& o) { return o.Colour; },
                                              [](TBase& o, TColour v) { o.Colour = v; }, 0)
                                          .Build();
  return info;
}
// The setter adds a prefix so that a test can see which declaration of Caption was used.
const vcl::TClassInfo& TDerived::StaticClass() {
  // Redeclares Caption with another default; the derived declaration wins.
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TDerived>("TDerived", &TBase::StaticClass())
          .Creatable()
          .String(
              "Caption", [](const TDerived& o) { return o.Caption; },
              [](TDerived& o, const std::string& v) { o.Caption = "derived:" + v; }, "Derived")
          .Build();
  return info;
}

TEST(PropertyTable, MostDerivedDeclarationWinsAndDefaultsAreKnown) {
  TDerived d(nullptr);
  const auto& cls = d.ClassType();
  EXPECT_EQ(d.ClassName(), "TDerived");
  EXPECT_TRUE(d.InheritsFrom(TBase::StaticClass()));
  EXPECT_TRUE(d.InheritsFrom(TComponent::StaticClass()));
  EXPECT_FALSE(TBase::StaticClass().InheritsFrom(TDerived::StaticClass()));

  const auto* caption = cls.FindProperty("CAPTION");
  ASSERT_NE(caption, nullptr);
  caption->setString(d, "x");
  EXPECT_EQ(d.Caption, "derived:x");

  std::vector<std::string> names;
  for (const auto* p : cls.AllProperties()) names.push_back(p->name);
  // The list runs from base to derived. The redeclared Caption appears once, in the place TBase
  // gave it, but with the derived entry.
  EXPECT_EQ(names, (std::vector<std::string>{"Tag", "Caption", "Colour"}));
  EXPECT_EQ(cls.AllProperties()[1], caption);

  // Written to the field directly, because the setter would store "derived:Derived", which is not
  // the default.
  d.Caption = "Derived";
  EXPECT_TRUE(caption->HasDefaultValue(d));
  EXPECT_TRUE(cls.FindProperty("Colour")->HasDefaultValue(d));
  d.Colour = TColour::clBlue;
  EXPECT_FALSE(cls.FindProperty("Colour")->HasDefaultValue(d));
  EXPECT_TRUE(cls.FindProperty("Colour")->IsStored(d));
  // Caption equals its default and so is not stored, while Colour, now clBlue, is.
  EXPECT_FALSE(caption->IsStored(d));
}

TEST(ClassRegistry, FindsByNameWithoutRegardToCaseAndRefusesAnImpostor) {
  vcl::RegisterClass(TDerived::StaticClass());
  // Registering the same class object again is accepted.
  vcl::RegisterClass(TDerived::StaticClass());
  EXPECT_EQ(vcl::FindClass("tderived"), &TDerived::StaticClass());
  // Same name but a different object, which is what the registry refuses.
  vcl::TClassInfo impostor{"TDerived", nullptr, {}, {}};
  EXPECT_THROW(vcl::RegisterClass(impostor), vcl::EComponentError);
  // One call undoes both registrations, so they are not counted, and the registry no longer holds
  // the class for later tests.
  vcl::UnregisterClass(TDerived::StaticClass());
  EXPECT_EQ(vcl::FindClass("TDerived"), nullptr);
}

// ---- String lists ----

TEST(StringList, TextUsesCrLfAndReadsEveryLineBreak) {
  vcl::TStringList list;
  // Mixes all three breaks: CR LF counts as one, and the last line needs none. Reading the text
  // back ends every line with CR LF.
  list.SetText("one\r\ntwo\nthree\rfour");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");
  // A final break ends its line and does not start another, so this gives "a" and one empty line,
  // not three lines.
  list.SetText("a\r\n\r\n");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1], "");
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, SortedListsKeepOrderAndHandleDuplicates) {
  struct Case {
    vcl::TDuplicates dup;
    int count;
    bool raises;
  } cases[] = {{vcl::TDuplicates::dupIgnore, 3, false},
               {vcl::TDuplicates::dupAccept, 4, false},
               {vcl::TDuplicates::dupError, 3, true}};
  for (const auto& c : cases) {
    vcl::TStringList list;
    list.SetSorted(true);
    // Set before the first Add, as the setting decides what happens when "APPLE" meets "Apple":
    // dropped (3 lines), kept beside it (4) or refused with an exception (still 3).
    list.Duplicates = c.dup;
    list.Add("pear");
    list.Add("Apple");
    list.Add("fig");
    if (c.raises) {
      EXPECT_THROW(list.Add("APPLE"), vcl::EStringListError);
    } else {
      list.Add("APPLE");
    }
    EXPECT_EQ(list.Count(), c.count);
    // Compared without case because with dupAccept either spelling may come first.
    EXPECT_TRUE(vcl::SameText(list[0], "apple"));
    EXPECT_EQ(list[list.Count() - 1], "pear");
    int index = -1;
    EXPECT_TRUE(list.Find("FIG", index));
    EXPECT_EQ(list[index], "fig");
    // A sorted list chooses the position itself, so inserting at a given index raises whatever the
    // duplicate setting.
    EXPECT_THROW(list.Insert(0, "x"), vcl::EStringListError);
  }
}

TEST(StringList, ObjectsTravelWithTheirStrings) {
  // These live on the stack, so the lists must only refer to them and never free them.
  vcl::TObject one, two;
  vcl::TStringList list;
  list.AddObject("b", &two);
  list.AddObject("a", &one);
  // Sorting lines already present moves each object with its string: "a" and one go to index 0,
  // "b" and two to index 1.
  list.SetSorted(true);
  EXPECT_EQ(list.GetObject(0), &one);
  vcl::TStringList copy;
  copy.Assign(list);
  EXPECT_EQ(copy.GetObject(1), &two);
  EXPECT_EQ(copy.IndexOf("B"), 1);
  // With two lines the valid indexes are 0 and 1, so 2 is the first that raises.
  EXPECT_THROW(list.Get(2), vcl::EStringListError);
}

// A list that overrides Insert sees every line that Assign and Add bring.
class TUpperList : public vcl::TStringList {
 public:
  // The qualified call reaches the base version; an unqualified one would call this override again
  // without end.
  void Insert(int index, const std::string& s) override { TStringList::Insert(index, vcl::UpperCase(s)); }
};

TEST(StringList, OverriddenInsertServesAddAndAssign) {
  TUpperList list;
  list.Add("x");
  // Assign replaces the contents, so the earlier "X" is gone from the expected text.
  list.Assign(vcl::TStringList{"a", "b"});
  EXPECT_EQ(list.Text(), "A\r\nB\r\n");
}

TEST(Persistent, AssignBetweenUnrelatedClassesRaises) {
  vcl::TStringList list;
  TComponent c(nullptr);
  // Neither class can copy from the other, and the error is the component one, not the string list
  // one.
  EXPECT_THROW(list.Assign(c), vcl::EComponentError);
}

}  // namespace
