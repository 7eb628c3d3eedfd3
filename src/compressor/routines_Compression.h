// The write-only deflate stream behind the archive writer, and the zlib result checks.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/win/files.h"

namespace compressor {

enum TCompressionLevel { colNone, colFastest, colDefault, colMax };
int ZlibLevel(TCompressionLevel level);

// A negative zlib result raises a plain exception "error"; others pass through.
int ZlibCheck(int result);
int ZlibCheckInit(int result);

// A deflate state with the output buffer around it. Setting one up and tearing it
// down costs a few hundred KB of allocations that the C library hands back to the
// system each time, so the last one released is kept and only reset for the next
// stream; zlib's output after a reset is that of a new state.
class DeflateState {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  // Ready for a new stream at the zlib level: the one kept, or a new one.
  static std::unique_ptr<DeflateState> Take(int zlibLevel);
  // Kept for the next Take; an older one kept is dropped.
  static void Give(std::unique_ptr<DeflateState> state);
  ~DeflateState();
  DeflateState(const DeflateState&) = delete;
  DeflateState& operator=(const DeflateState&) = delete;

  z_stream zs{};
  std::vector<Bytef> buffer;

 private:
  DeflateState() = default;
  int level_ = 0;
  bool ready_ = false;
};

class TCustomZlibStream {
 public:
  explicit TCustomZlibStream(win::File& target, std::unique_ptr<DeflateState> state);
  virtual ~TCustomZlibStream();
  TCustomZlibStream(const TCustomZlibStream&) = delete;
  TCustomZlibStream& operator=(const TCustomZlibStream&) = delete;

  std::function<void(TCustomZlibStream& sender)> OnProgress;
  // Called when the target takes fewer bytes than written because its disk is full;
  // EkcDiskFull is raised after it whatever it does. Any other write error is raised as it is.
  std::function<void()> OnDiskFull;

 protected:
  virtual void Progress();
  // Writes the output buffer's filled part; a short write means the target's disk is full.
  void FlushBuffer(std::size_t count);

  static constexpr std::size_t kBufferSize = DeflateState::kBufferSize;
  win::File& target_;
  std::int64_t targetPosition_;
  std::unique_ptr<DeflateState> state_;
  z_stream& zs_;
  std::vector<Bytef>& buffer_;
};

// Deflates what is written to it into the target as one zlib stream.
class TCompressionStream : public TCustomZlibStream {
 public:
  TCompressionStream(TCompressionLevel level, win::File& target);
  // A stream not finished by Finish is abandoned, not completed, since completing it
  // may fail and a destructor cannot report that.
  ~TCompressionStream() override = default;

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
