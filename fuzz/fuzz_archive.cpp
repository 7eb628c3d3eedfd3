// An archive over any bytes: its header table read, then its first files extracted.
#include <cstdint>

#include "compressor/cmp_TKtrnCompress.h"
#include "fuzz_support.h"

// Puts the input on the emulated drive as a file, since the reader takes a path, then extracts at
// most four of the files its table names. A vcl::Exception counts as a refused archive; anything
// else ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive = fuzz::WriteToDriveC("archive.1", data, size);
  try {
    compressor::TKtrnCompress reader;
    reader.SetCompressedFile(archive);
    reader.ReadArchiveHeaders();
    vcl::TStringList names;
    for (int i = 0; i < reader.GetFileCount() && i < 4; ++i) {
      compressor::TlzhFileStats stats;
      reader.GetFileStats(i, stats);
      names.Add(stats.FileName);
    }
    reader.SetFilesToProcess(names);
    reader.ExtractDirectory = "C:\\fuzz\\out";
    reader.Extract();
  } catch (const vcl::Exception&) {
  }
  return 0;
}
