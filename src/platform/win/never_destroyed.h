// Process-wide state that is never destroyed: the registry is written back at exit, after the
// statics made later than the store are gone, and that write still reaches this state.
#pragma once

#include <new>

namespace win {

template <class T>
T& NeverDestroyed() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = new (storage) T;
  return *object;
}

}  // namespace win
