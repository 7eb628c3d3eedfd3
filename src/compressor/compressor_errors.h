// The compressor's error classes, as the engine's exception unit declares them.
#pragma once

#include <string>

#include "platform/vcl/sysutils.h"

namespace compressor {

// Stand-ins with the engine's class names and bases; they give way to the engine's
// exception unit once it is in the tree.
class ECustomKestrineAbnormal : public vcl::Exception {
 public:
  using vcl::Exception::Exception;
};
class EKestrineAbnormal : public ECustomKestrineAbnormal {
 public:
  using ECustomKestrineAbnormal::ECustomKestrineAbnormal;
};
class EKtrnCompress : public EKestrineAbnormal {
 public:
  using EKestrineAbnormal::EKestrineAbnormal;
};
class EkcDiskFull : public EKtrnCompress {
 public:
  EkcDiskFull() : EKtrnCompress("The disk is full") {}
};
class EkcAborted : public EKtrnCompress {
 public:
  EkcAborted() : EKtrnCompress("Operation aborted by user") {}
};

}  // namespace compressor
