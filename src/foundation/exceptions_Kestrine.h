// The engine's own exception roots: user abort, abnormal conditions, compressor and Windows-routine errors.
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/sysutils.h"

namespace foundation {

// Never raised itself: base of the user abort and of the meta-variable errors.
class EAI : public vcl::Exception {
 public:
  using vcl::Exception::Exception;
};

// The user ended the installation; the text is never translated.
class EAIUserAbort : public EAI {
 public:
  EAIUserAbort();
};

// Never raised itself: root of the engine's abnormal conditions.
class ECustomKestrineAbnormal : public vcl::Exception {
 public:
  using vcl::Exception::Exception;
};

// Never raised itself: base of compressor and Windows-routine errors.
class EKestrineAbnormal : public ECustomKestrineAbnormal {
 public:
  using ECustomKestrineAbnormal::ECustomKestrineAbnormal;
};

class EKtrnCompress : public EKestrineAbnormal {
 public:
  using EKestrineAbnormal::EKestrineAbnormal;
};

// The target disk filled up while an archive was written.
class EkcDiskFull : public EKtrnCompress {
 public:
  using EKtrnCompress::EKtrnCompress;
};

// A compressor operation was cancelled.
class EkcAborted : public EKtrnCompress {
 public:
  using EKtrnCompress::EKtrnCompress;
};

// A Windows routine failed.
class EAPIRoutines : public EKestrineAbnormal {
 public:
  using EKestrineAbnormal::EKestrineAbnormal;
};

// The plain formatted constructor these classes share: the English text with its
// arguments, untranslated (raise CreateFmt<EKtrnCompress>("... %s", name)).
template <typename E, typename... Args>
[[nodiscard]] E CreateFmt(std::string_view format, const Args&... args) {
  return E(vcl::Format(format, args...));
}

}  // namespace foundation
