// The write-only deflate stream behind the archive writer, and the zlib result checks.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win/files.h"

namespace compressor {

enum TCompressionLevel { colNone, colFastest, colDefault, colMax };
int ZlibLevel(TCompressionLevel level);

// A negative zlib result raises a plain exception "error"; others pass through.
int ZlibCheck(int result);
int ZlibCheckInit(int result);

class TCustomZlibStream {
 public:
  explicit TCustomZlibStream(win::File& target);
  virtual ~TCustomZlibStream() = default;
  TCustomZlibStream(const TCustomZlibStream&) = delete;
  TCustomZlibStream& operator=(const TCustomZlibStream&) = delete;

  std::function<void(TCustomZlibStream& sender)> OnProgress;

 protected:
  virtual void Progress();
  // Writes the output buffer's filled part; a short write means the target's disk is full.
  void FlushBuffer(std::size_t count);

  static constexpr std::size_t kBufferSize = 65536;
  win::File& target_;
  std::int64_t targetPosition_;
  z_stream zs_{};
  std::vector<Bytef> buffer_;
};

// Deflates what is written to it into the target as one zlib stream.
class TCompressionStream : public TCustomZlibStream {
 public:
  TCompressionStream(TCompressionLevel level, win::File& target);
  // Ends the deflation; a stream not finished by Finish is abandoned, not completed,
  // since completing it may fail and a destructor cannot report that.
  ~TCompressionStream() override;

  std::size_t Write(const void* buffer, std::size_t count);
  std::size_t Read(void* buffer, std::size_t count);  // always raises
  // Only Seek(0, Current) is allowed: it answers the bytes taken in so far.
  std::int64_t Seek(std::int64_t offset, win::SeekOrigin origin);
  std::int64_t Position() const { return static_cast<std::int64_t>(zs_.total_in); }
  // Completes the zlib stream and writes its last block.
  void Finish();

 private:
  void RestoreTargetPosition();
  bool finished_ = false;
};

}  // namespace compressor
