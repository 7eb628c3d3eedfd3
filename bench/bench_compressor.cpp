// layer: compressor
// Compresses and extracts one data set through the archive compressor and through zlib
// directly, and prints the compressor's throughput as a ratio of plain zlib's.
// KC_BENCH_MB sets the data set's size in MB (default 300; e.g. 20 for a quick run).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "compressor/cmp_TKtrnCompress.h"
#include "platform/win/prefix.h"

namespace {

namespace fs = std::filesystem;
using compressor::TKtrnCompress;

// Measures compressing and extracting a generated data set, once through the archive compressor
// and once through bare zlib calls, and prints how they compare. Data writes the files into a
// prefix on its first call, and the work functions share its list; Run stores each time in a slot
// of the global timings. Order matters: both extraction functions read the archive EngineCompress
// writes, so the compress benchmarks are registered first. At the end main prints a ratio for each
// pair with both times taken and deletes the data set.
struct DataSet {
  fs::path root;
  std::vector<std::string> files;  // Windows paths
  std::int64_t bytes = 0;
};

std::string TextBlock(std::mt19937& gen, std::size_t size) {
  static const char* words[] = {"track", "audio", "sample", "encoder", "frame",  "buffer",  "disc",  "the",
                                "of",    "and",   "rate",   "bit",     "stereo", "channel", "volume"};
  std::string out;
  // The text overshoots by at most 8 bytes (a 7-letter word and a line break added at size - 1),
  // so the extra 16 avoid a reallocation before the cut below.
  out.reserve(size + 16);
  while (out.size() < size) {
    // 15 is the number of words in the table and must change with it.
    out += words[gen() % 15];
    out += (gen() % 12 == 0) ? "\r\n" : " ";
  }
  out.resize(size);
  return out;
}

// Binary that compresses partly: runs of random bytes mixed with repeated structures.
std::string BinaryBlock(std::mt19937& gen, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size;) {
    // Runs are 64 to 575 bytes long; the last is cut to what is left, so the loop ends exactly at
    // size.
    const std::size_t run = std::min<std::size_t>(size - i, 64 + gen() % 512);
    if (gen() % 2) {
      for (std::size_t j = 0; j < run; ++j) out[i + j] = static_cast<char>(gen());
    } else {
      const auto pattern = static_cast<char>(gen());
      // Sixteen rising byte values, repeated: a pattern of 0x41 gives 0x41 to 0x50, then 0x41
      // again.
      for (std::size_t j = 0; j < run; ++j) out[i + j] = static_cast<char>(pattern + (j % 16));
    }
    i += run;
  }
  return out;
}

DataSet& Data() {
  static DataSet set = [] {
    DataSet d;
    // The process number keeps the folders of runs at the same time apart.
    d.root = fs::temp_directory_path() / ("kc-bench-" + std::to_string(::getpid()));
    win::SetCurrentPrefix(d.root / "prefix");
    const char* env = std::getenv("KC_BENCH_MB");
    // The default gives 314572800 bytes. Text that is not a number reads as 0, which leaves the
    // list empty.
    const std::int64_t total = (env ? std::atoll(env) : 300) * 1024 * 1024;
    // The fixed seed gives the same sizes and contents on every run, so results can be compared.
    std::mt19937 gen(42);
    // The same folder as C:\bench\src in the names stored below; the two must stay in step.
    const fs::path src = d.root / "prefix" / "drive_c" / "bench" / "src";
    fs::create_directories(src);
    static const std::size_t sizes[] = {700, 4096, 30000, 180000, 1 << 20, 6 << 20, 20 << 20};
    for (int i = 0; d.bytes < total; ++i) {
      // The last file is cut to the bytes still wanted plus one: with 500 left, a drawn size of
      // 700 becomes 501 and the loop ends one byte over the total.
      const std::size_t size = std::min<std::size_t>(sizes[gen() % 7], static_cast<std::size_t>(total - d.bytes) + 1);
      const bool text = i % 2 == 0;
      const std::string name = "f" + std::to_string(i) + (text ? ".txt" : ".bin");
      // The temporary stream closes at the end of this statement, so the file is complete before
      // anything reads it.
      std::ofstream(src / name, std::ios::binary) << (text ? TextBlock(gen, size) : BinaryBlock(gen, size));
      d.files.push_back("C:\\bench\\src\\" + name);
      d.bytes += static_cast<std::int64_t>(size);
    }
    return d;
  }();
  return set;
}

struct Timings {
  double engineCompress = 0, zlibCompress = 0, engineExtract = 0, zlibExtract = 0;
} timings;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The result is dereferenced at once, so the path must be one that resolves in the current prefix.
fs::path Linux(const std::string& windowsPath) { return *win::ResolvePath(windowsPath); }

void EngineCompress() {
  TKtrnCompress c;
  c.SetCompressedFile("C:\\bench\\engine\\files.1");
  // The first file starts the archive anew and the later ones are added, so a repeated run does
  // not pile up entries.
  auto command = compressor::lzcOverwrite;
  int id = 0;
  for (const auto& f : Data().files) {
    vcl::TStringList one{f};
    c.SetFilesToProcess(one);
    // Numbers run from 0 to 1999 and then start over: the file at index 2000 gets 0 again.
    c.Compress(command, id++ % 2000);
    command = compressor::lzcOnlyAdd;
  }
}

// The same work with zlib alone: each file deflated at level 9 into one output file.
void ZlibCompress() {
  fs::create_directories(Data().root / "zlib");
  std::FILE* out = std::fopen((Data().root / "zlib" / "all.z").c_str(), "wb");
  std::vector<unsigned char> in(65536), buf(65536);
  for (const auto& f : Data().files) {
    std::FILE* src = std::fopen(Linux(f).c_str(), "rb");
    z_stream zs{};
    // 15 and 8 are zlib's default window and memory settings, with a zlib header around each
    // stream; only the level is raised.
    deflateInit2(&zs, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    int flush = Z_NO_FLUSH;
    do {
      zs.avail_in = static_cast<uInt>(std::fread(in.data(), 1, in.size(), src));
      zs.next_in = in.data();
      // A short read marks the end of the file. A file of 1 << 20 bytes fills the buffer 16 times,
      // so a 17th read of 0 bytes brings the finish.
      flush = zs.avail_in < in.size() ? Z_FINISH : Z_NO_FLUSH;
      // A full output buffer means deflate may hold more, so it is called again until it leaves
      // room.
      do {
        zs.next_out = buf.data();
        zs.avail_out = static_cast<uInt>(buf.size());
        deflate(&zs, flush);
        std::fwrite(buf.data(), 1, buf.size() - zs.avail_out, out);
      } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    std::fclose(src);
  }
  std::fclose(out);
}

void EngineExtract() {
  TKtrnCompress c;
  c.SetCompressedFile("C:\\bench\\engine\\files.1");
  c.ExtractDirectory = "C:\\bench\\engine\\out";
  // One file per call, as in EngineCompress, so both directions pay the same cost of a call per
  // file.
  for (const auto& f : Data().files) {
    vcl::TStringList one{f};
    c.SetFilesToProcess(one);
    c.Extract();
  }
}

// Inflates the same streams straight from the engine's archive with zlib alone.
void ZlibExtract() {
  TKtrnCompress c;
  c.SetCompressedFile("C:\\bench\\engine\\files.1");
  // The result is dropped: the call is here for its effect on c, and belongs ahead of the walk
  // over the headers.
  c.GetFileCount();
  const fs::path outDir = Data().root / "zlib" / "out";
  fs::create_directories(outDir);
  std::FILE* archive = std::fopen(Linux("C:\\bench\\engine\\files.1").c_str(), "rb");
  std::vector<unsigned char> in(65536), buf(65536);
  for (int i = 0; i < c.Headers().GetCount(); ++i) {
    const auto& h = c.Headers().GetFileHeaders(i);
    std::fseek(archive, h.DataStart, SEEK_SET);
    std::FILE* out = std::fopen((outDir / std::to_string(i)).c_str(), "wb");
    z_stream zs{};
    inflateInit(&zs);
    long left = h.CompressedSize;
    int result = Z_OK;
    // Stops at the end of the stream or when the entry's bytes are used up, so reading never runs
    // into the next entry: 70000 compressed bytes are read as 65536 and then 4464.
    while (result != Z_STREAM_END && left > 0) {
      zs.avail_in = static_cast<uInt>(
          std::fread(in.data(), 1, std::min<std::size_t>(in.size(), static_cast<std::size_t>(left)), archive));
      left -= zs.avail_in;
      zs.next_in = in.data();
      do {
        zs.next_out = buf.data();
        zs.avail_out = static_cast<uInt>(buf.size());
        // When the output was filled exactly and no input is left, the extra call gives
        // Z_BUF_ERROR; only Z_STREAM_END ends the outer loop, so reading goes on.
        result = inflate(&zs, Z_NO_FLUSH);
        std::fwrite(buf.data(), 1, buf.size() - zs.avail_out, out);
      } while (zs.avail_out == 0);
    }
    inflateEnd(&zs);
    std::fclose(out);
  }
  std::fclose(archive);
}

template <void (*Work)(), double Timings::*Slot>
void Run(benchmark::State& state) {
  // Writes the data set, if this is the first call, before any clock starts.
  Data();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Work();
    timings.*Slot = Seconds(start);
  }
  // Counts uncompressed bytes for extraction too, so all four rates have the same base.
  state.SetBytesProcessed(state.iterations() * Data().bytes);
}

BENCHMARK(Run<ZlibCompress, &Timings::zlibCompress>)
    ->Name("Compress/zlib")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Run<EngineCompress, &Timings::engineCompress>)
    ->Name("Compress/engine")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Needs the archive from Compress/engine, so a filter that picks an extraction must pick that one
// as well.
BENCHMARK(Run<ZlibExtract, &Timings::zlibExtract>)
    ->Name("Extract/zlib")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Run<EngineExtract, &Timings::engineExtract>)
    ->Name("Extract/engine")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both sides handle the same bytes, so the throughput ratio is the times turned round: zlib 2 s
  // and engine 4 s give 0.500, and above 1 the engine is faster.
  if (timings.engineCompress > 0 && timings.zlibCompress > 0)
    std::printf("compress: engine/zlib throughput %.3f\n", timings.zlibCompress / timings.engineCompress);
  if (timings.engineExtract > 0 && timings.zlibExtract > 0)
    std::printf("extract:  engine/zlib throughput %.3f\n", timings.zlibExtract / timings.engineExtract);
  // A megabyte here is 1 << 20 bytes, as in KC_BENCH_MB.
  std::printf("data set: %zu files, %.1f MB\n", Data().files.size(), static_cast<double>(Data().bytes) / (1 << 20));
  std::error_code ec;
  // With an error code a failed removal does not throw, and the program still returns 0.
  fs::remove_all(Data().root, ec);
  return 0;
}
