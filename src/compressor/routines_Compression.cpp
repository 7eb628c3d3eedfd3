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
  return 9;
}

int ZlibCheck(int result) {
  if (result < 0) throw vcl::Exception("error");
  return result;
}

int ZlibCheckInit(int result) {
  if (result < 0) throw vcl::Exception("error");
  return result;
}

TCustomZlibStream::TCustomZlibStream(win::File& target)
    : target_(target), targetPosition_(target.Position()), buffer_(kBufferSize) {}

void TCustomZlibStream::Progress() {
  if (OnProgress) OnProgress(*this);
}

void TCustomZlibStream::FlushBuffer(std::size_t count) {
  // A deflated stream with a hole in it would pass for a good one until extraction.
  if (target_.Write(buffer_.data(), count) != count) throw EkcDiskFull(kDiskFullText);
}

TCompressionStream::TCompressionStream(TCompressionLevel level, win::File& target) : TCustomZlibStream(target) {
  zs_.next_out = buffer_.data();
  zs_.avail_out = static_cast<uInt>(kBufferSize);
  ZlibCheck(deflateInit2(&zs_, ZlibLevel(level), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY));
}

TCompressionStream::~TCompressionStream() { deflateEnd(&zs_); }

void TCompressionStream::RestoreTargetPosition() {
  if (target_.Position() != targetPosition_) target_.Seek(targetPosition_, win::SeekOrigin::Begin);
}

std::size_t TCompressionStream::Write(const void* buffer, std::size_t count) {
  zs_.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  zs_.avail_in = static_cast<uInt>(count);
  RestoreTargetPosition();
  while (zs_.avail_in > 0) {
    ZlibCheck(deflate(&zs_, Z_NO_FLUSH));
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
  finished_ = true;
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  RestoreTargetPosition();
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    result = ZlibCheck(deflate(&zs_, Z_FINISH));
    const std::size_t filled = kBufferSize - zs_.avail_out;
    if (zs_.avail_out != 0 && result != Z_STREAM_END) continue;
    FlushBuffer(filled);
    zs_.next_out = buffer_.data();
    zs_.avail_out = static_cast<uInt>(kBufferSize);
  }
  targetPosition_ = target_.Position();
}

}  // namespace compressor
