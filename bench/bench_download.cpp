// layer: netlocation
// A download through the network install location against the curl command, both from
// one local HTTP server (python3 -m http.server on 127.0.0.1): throughput as a ratio of
// pairs run in turn, and the peak memory of a download of a small and of a large file.
//   bench_download [megabytes=200] [pairs=5]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/wininet.h"

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path MakeDir() {
  std::string tmpl = (fs::temp_directory_path() / "sonabird-bench-dl-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// Incompressible bytes, written in blocks so making the file needs little memory.
void MakeFile(const fs::path& path, std::size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MB
  for (std::size_t i = 0; i < megabytes; ++i) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

std::uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

bool Listening(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return ok;
}

// Starts a program of the PATH, its output and errors thrown away.
pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0].c_str());
    std::exit(1);
  }
  return pid;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Removes a run's file and writes back what the system still holds of it, so that the
// next run does not pay for this one's pages.
void Settle(const fs::path& written) {
  fs::remove(written);
  sync();
}

// Wall-clock and processor seconds of one run.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

Timing CurlRun(std::uint16_t port, const std::string& name, const fs::path& out) {
  const auto start = Clock::now();
  const pid_t pid = Spawn({"curl", "-s", "-o", out.string(), "http://127.0.0.1:" + std::to_string(port) + "/" + name});
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const Timing t{Seconds(start), CpuSeconds(usage)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  Settle(out);
  return t;
}

// One Download of the location into the prefix, as the engine fetches an archive.
Timing DownloadRun(std::uint16_t port, const std::string& name) {
  netlocation::StartNetLocationUnit();
  win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, port);
  Timing t;
  {
    vcl::TComponent owner(nullptr);
    auto* location = new netlocation::TNetInstallLocation(&owner);
    location->LoginInformation().Hostname = "127.0.0.1";
    std::int64_t received = 0;
    location->OnDataReceived = [&](vcl::TObject*, const std::string&, std::int64_t, std::int64_t total, std::int64_t,
                                   const void*) { received = total; };
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    location->Download(name, "C:\\download.bin");
    t.wall = Seconds(start);
    getrusage(RUSAGE_SELF, &after);
    t.cpu = CpuSeconds(after) - CpuSeconds(before);
    if (received == 0) std::exit(1);
  }
  win::testing::ResetInternet();
  netlocation::StopNetLocationUnit();
  Settle(*win::ResolvePath("C:\\download.bin"));
  return t;
}

// The peak resident memory of a process that downloads the file once, in megabytes.
double PeakMegabytes(std::uint16_t port, const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0) {
    DownloadRun(port, name);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
  setenv("no_proxy", "*", 1);
  const fs::path dir = MakeDir();
  const fs::path served = dir / "served";
  fs::create_directories(served);
  MakeFile(served / "big.bin", megabytes);
  MakeFile(served / "small.bin", std::max<std::size_t>(megabytes / 10, 1));
  win::SetCurrentPrefix(dir / "prefix");

  const std::uint16_t port = FreePort();
  const pid_t server = Spawn(
      {"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", served.string()});
  while (!Listening(port)) std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // Pairs in turn, each side first every other time; throughput ratio = curl's time / ours.
  std::vector<double> wall, cpu;
  std::printf("%zu MB over HTTP from 127.0.0.1, %d pairs (throughput of Download / of curl)\n", megabytes, pairs);
  for (int i = 0; i < pairs; ++i) {
    Timing curl, ours;
    if (i % 2) {
      ours = DownloadRun(port, "big.bin");
      curl = CurlRun(port, "big.bin", dir / "curl.bin");
    } else {
      curl = CurlRun(port, "big.bin", dir / "curl.bin");
      ours = DownloadRun(port, "big.bin");
    }
    wall.push_back(curl.wall / ours.wall);
    cpu.push_back(curl.cpu / ours.cpu);
    std::printf("  pair %d: curl %.3f s (cpu %.3f s), Download %.3f s (cpu %.3f s)\n", i + 1, curl.wall, curl.cpu,
                ours.wall, ours.cpu);
  }
  for (auto [what, ratios] : {std::pair{"wall-clock", &wall}, std::pair{"processor", &cpu}}) {
    const auto [lo, hi] = std::minmax_element(ratios->begin(), ratios->end());
    std::printf("throughput ratio by %s time: median %.3f (spread %.3f .. %.3f; goal >= 0.9)\n", what, Median(*ratios),
                *lo, *hi);
  }
  std::printf("peak memory of one download: %.1f MB for %zu MB, %.1f MB for %zu MB\n", PeakMegabytes(port, "small.bin"),
              std::max<std::size_t>(megabytes / 10, 1), PeakMegabytes(port, "big.bin"), megabytes);

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  win::ResetCurrentPrefix();
  fs::remove_all(dir);
  return 0;
}
