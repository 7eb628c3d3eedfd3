// Giving a component the first free name of a series (Base, Base1, Base2 ...).
#pragma once

#include <string>

#include "platform/vcl/classes.h"

namespace foundation {

// How many names SetUniqueName tries before it gives up.
constexpr int MaxUniqueNameTries = 10000;

// Sets Component's Name to the first of Base, Base1, Base2 ... that it accepts; every
// refusal is passed over. When none of the first MaxUniqueNameTries is accepted (a Base
// that is no valid name), raises vcl::EComponentError naming Base and the last refusal.
void SetUniqueName(vcl::TComponent& Component, const std::string& Base);

}  // namespace foundation
