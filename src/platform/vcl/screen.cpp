#include "platform/vcl/screen.h"

namespace vcl {

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

}  // namespace vcl
