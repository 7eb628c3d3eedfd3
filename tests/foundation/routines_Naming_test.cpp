/*
 * Checks that SetUniqueName picks the first name of a numbered series that the owner's other
 * components leave free. Each case fills a new owner with taken names, then names one more
 * component.
 */
#include "foundation/routines_Naming.h"

#include <gtest/gtest.h>

namespace {

TEST(SetUniqueName, TakesTheFirstFreeNameOfTheSeries) {
  struct Case {
    const char* taken[3];
    const char* want;
  } cases[] = {
      {{nullptr}, "MainTranslator"},
      {{"MainTranslator"}, "MainTranslator1"},
      {{"maintranslator", "MAINTRANSLATOR1"}, "MainTranslator2"},
      {{"MainTranslator", "MainTranslator2"}, "MainTranslator1"},
  };
  for (const auto& c : cases) {
    vcl::TComponent owner(nullptr);
    // Unused slots of the three-element array are null and get skipped.
    for (const char* t : c.taken)
      if (t) (new vcl::TComponent(&owner))->SetName(t);
    auto* fresh = new vcl::TComponent(&owner);
    foundation::SetUniqueName(*fresh, "MainTranslator");
    EXPECT_EQ(fresh->Name(), c.want);
  }
}

TEST(SetUniqueName, GivesUpWithAClearErrorWhenNoNameCanBeValid) {
  vcl::TComponent owner(nullptr);
  auto* fresh = new vcl::TComponent(&owner);
  try {
    // The blank makes every candidate invalid. The bare name is the first try, so 10000 tries end
    // at suffix 9999.
    foundation::SetUniqueName(*fresh, "Main Translator");
    ADD_FAILURE() << "no error";
  } catch (const vcl::EComponentError& e) {
    EXPECT_EQ(e.Message(),
              "No name of the series Main Translator, Main Translator1, Main Translator2 ... was accepted after 10000 "
              "tries: \"Main Translator9999\" is not a valid component name");
  }
  EXPECT_EQ(fresh->Name(), "");
}

}  // namespace
