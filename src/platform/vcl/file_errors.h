// The class library's file-stream errors.
#pragma once

#include "platform/vcl/sysutils.h"

namespace vcl {

// A file could not be created ("Cannot create file %s").
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// A file or folder operation the file system refused ("Unable to create directory").
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vcl
