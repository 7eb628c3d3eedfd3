// The base of the forms tests read from text: components found by name and class.
#pragma once

#include "platform/vcl/classes.h"

namespace sonabird::test {

// Base is the class library's form class the test's form stands for.
template <class Base = vcl::TDataModule>
class TTestFormBase : public Base {
 public:
  using Base::Base;
  template <class T>
  T* Get(const char* name) const {
    return dynamic_cast<T*>(this->FindComponent(name));
  }

 protected:
  // For Form::StaticClass: the class stored forms name `name`.
  template <class Form>
  static const vcl::TClassInfo& FormClass(const char* name) {
    static const vcl::TClassInfo info = vcl::TClassBuilder<Form>(name, &Base::StaticClass()).Build();
    return info;
  }
};

}  // namespace sonabird::test
