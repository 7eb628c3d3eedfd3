/*
 * Deflates written bytes into a file through a fixed 64 KB output buffer. The constructor takes a
 * deflate state, Write feeds it and flushes the buffer whenever it fills, and Finish drains what
 * zlib still holds. The destructor hands the state back to a single shared slot, where the next
 * stream finds it. Finish has to come last, since without it the tail of the data does not reach
 * the target.
 */
#include "compressor/routines_Compression.h"

#include "compressor/compressor_errors.h"
#include "platform/vcl/sysutils.h"

namespace compressor {

int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    case colNone:
      return 0;
    case colFastest:
      return 1;
    case colDefault:
      return Z_DEFAULT_COMPRESSION;
    case colMax:
      return 9;
  }
  // A value outside the enum compresses like colMax.
  return 9;
}

int ZlibCheck(int result) {
  // Z_STREAM_END is positive and passes through; the loop in Finish relies on seeing it.
  if (result < 0) throw vcl::Exception("error");
  return result;
}

int ZlibCheckInit(int result) {
  if (result < 0) throw vcl::Exception("error");
  return result;
}

namespace {

std::unique_ptr<DeflateState>& KeptDeflateState() {
  static std::unique_ptr<DeflateState> kept;
  return kept;
}

}  // namespace

std::unique_ptr<DeflateState> DeflateState::Take(int zlibLevel) {
  // Moving the state out empties the slot, so a second stream opened meanwhile builds its own.
  std::unique_ptr<DeflateState> state = std::move(KeptDeflateState());
  if (!state) state.reset(new DeflateState);
  // The order of the tests matters: deflateReset runs only on a state that is ready and has the
  // right level.
  if (!state->ready_ || state->level_ != zlibLevel || deflateReset(&state->zs) != Z_OK) {
    if (state->ready_) deflateEnd(&state->zs);
    // Cleared before deflateInit2, whose failure raises; the destructor then does not call
    // deflateEnd on a stream that was not set up.
    state->ready_ = false;
    state->zs = z_stream{};
    ZlibCheck(deflateInit2(&state->zs, zlibLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY));
    state->level_ = zlibLevel;
    state->ready_ = true;
  }
  state->zs.next_in = nullptr;
  state->zs.avail_in = 0;
  if (state->buffer.empty()) state->buffer.resize(kBufferSize);
  state->zs.next_out = state->buffer.data();
  state->zs.avail_out = static_cast<uInt>(kBufferSize);
  return state;
}

void DeflateState::Give(std::unique_ptr<DeflateState> state) { KeptDeflateState() = std::move(state); }

DeflateState::~DeflateState() {
  if (ready_) deflateEnd(&zs);
}

TCustomZlibStream::TCustomZlibStream(win::File& target, std::unique_ptr<DeflateState> state)
    : target_(target),
      targetPosition_(target.Position()),
      state_(std::move(state)),
      zs_(state_->zs),
      buffer_(state_->buffer) {}

TCustomZlibStream::~TCustomZlibStream() { DeflateState::Give(std::move(state_)); }

void TCustomZlibStream::Progress() {
  if (OnProgress) OnProgress(*this);
}

void TCustomZlibStream::FlushBuffer(std::size_t count) {
  // A deflated stream with a hole in it would pass for a good one until extraction.
  if (target_.Write(buffer_.data(), count) == count) return;
  if (!LastWriteFoundDiskFull()) throw CannotCreateFile(target_.Path());
  if (OnDiskFull) OnDiskFull();
  throw DiskFullWriting(target_.Path());
}

TCompressionStream::TCompressionStream(TCompressionLevel level, win::File& target)
    : TCustomZlibStream(target, DeflateState::Take(ZlibLevel(level))) {}

void TCompressionStream::RestoreTargetPosition() {
  // The target may have been moved between two calls, so output resumes where the last flush
  // ended.
  if (target_.Position() != targetPosition_) target_.Seek(targetPosition_, win::SeekOrigin::Begin);
}

std::size_t TCompressionStream::Write(const void* buffer, std::size_t count) {
  zs_.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  zs_.avail_in = static_cast<uInt>(count);
  RestoreTargetPosition();
  while (zs_.avail_in > 0) {
    ZlibCheck(deflate(&zs_, Z_NO_FLUSH));
    // Flushing at zero leaves room for the next deflate call. A small Write may put nothing in the
    // file yet.
    if (zs_.avail_out == 0) {
      FlushBuffer(kBufferSize);
      zs_.next_out = buffer_.data();
      zs_.avail_out = static_cast<uInt>(kBufferSize);
      targetPosition_ = target_.Position();
      Progress();
    }
  }
  return count;
}

std::size_t TCompressionStream::Read(void*, std::size_t) { throw vcl::Exception("Invalid stream operation"); }

std::int64_t TCompressionStream::Seek(std::int64_t offset, win::SeekOrigin origin) {
  if (offset == 0 && origin == win::SeekOrigin::Current) return Position();
  throw vcl::Exception("Invalid stream operation");
}

void TCompressionStream::Finish() {
  if (finished_) return;
  // Set before the work, so a second call returns at once even if this one raised.
  finished_ = true;
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  RestoreTargetPosition();
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    result = ZlibCheck(deflate(&zs_, Z_FINISH));
    const std::size_t filled = kBufferSize - zs_.avail_out;
    // With 70000 bytes still to come and an empty buffer, the first pass fills 65536 and answers
    // Z_OK, and the second ends the stream with the last 4464.
    if (zs_.avail_out != 0 && result != Z_STREAM_END) continue;
    FlushBuffer(filled);
    zs_.next_out = buffer_.data();
    zs_.avail_out = static_cast<uInt>(kBufferSize);
  }
  targetPosition_ = target_.Position();
}

}  // namespace compressor
