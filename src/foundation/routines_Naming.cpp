#include "foundation/routines_Naming.h"

#include <exception>

namespace foundation {

void SetUniqueName(vcl::TComponent& Component, const std::string& Base) {
  std::string lastRefusal;
  for (int n = 0; n < MaxUniqueNameTries; ++n) {
    try {
      Component.SetName(n == 0 ? Base : Base + std::to_string(n));
      return;
    } catch (const std::exception& e) {
      lastRefusal = e.what();
    }
  }
  // Without a bound a name that can never be valid would loop for ever.
  throw vcl::EComponentError(vcl::Format("No name of the series %s, %s1, %s2 ... was accepted after %d tries: %s", Base,
                                         Base, Base, MaxUniqueNameTries, lastRefusal));
}

}  // namespace foundation
