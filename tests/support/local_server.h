// A local HTTP or FTP server on 127.0.0.1 for one test suite, started without a shell.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/registry.h"
#include "support/run_program.h"
#include "support/wait_until.h"

namespace sonabird::test {

// The system's Python, which has Debian's packages (pyftpdlib); found by the build.
inline constexpr const char* kSystemPython = SONABIRD_PYTHON;

// A port on 127.0.0.1 that nothing listens on (for a server that is down).
inline std::uint16_t UnusedLocalPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot find a free local port");
  close(s);
  return ntohs(addr.sin_port);
}

// Sets one of the user's internet time-outs ("ConnectTimeout", "ReceiveTimeout"), in ms.
inline bool SetInternetTimeout(const char* name, std::uint32_t milliseconds) {
  win::RegKey settings;
  return settings.Create(win::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                         win::KEY_ALL_ACCESS) == win::ERROR_SUCCESS &&
         win::RegSetValueEx(settings.get(), name, win::REG_DWORD, &milliseconds, 4) == win::ERROR_SUCCESS;
}

// A port on 127.0.0.1 whose listener never accepts and whose queue is full: a connection
// to it is never made.
class UnacceptingPort {
 public:
  UnacceptingPort() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen on a local port");
    port_ = ntohs(addr.sin_port);
    // The connections that fill the queue; the system drops each later one's request.
    for (int i = 0; i < 3; ++i) {
      const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (s >= 0) connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~UnacceptingPort() {
    for (int s : fillers_)
      if (s >= 0) close(s);
    close(listener_);
  }
  UnacceptingPort(const UnacceptingPort&) = delete;
  UnacceptingPort& operator=(const UnacceptingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

class LocalServer {
 public:
  // mode "http" or "ftp"; the FTP server also takes a user and a password. Mode "stall"
  // takes in place of root when the server stops answering ("silent" or "midway").
  LocalServer(const std::string& mode, const std::filesystem::path& root, const std::string& user = "",
              const std::string& password = "")
      : LocalServer(mode, root, mode == "ftp" ? std::vector<std::string>{user, password} : std::vector<std::string>{}) {
  }
  // An HTTP server whose files of some names are served otherwise: "NAME=HOW", HOW one of
  // stall, trickle, error500, reset, drop (local_servers.py says what each does).
  LocalServer(const std::string& mode, const std::filesystem::path& root, const std::vector<std::string>& extra) {
    const std::string script = std::string(SONABIRD_SOURCE_DIR) + "/tests/support/local_servers.py";
    std::vector<std::string> args = {kSystemPython, script, mode, root.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    int out = -1;
    pid_ = SpawnWithOutput(args, out);
    port_ = ReadPort(out);
    close(out);
    if (port_ == 0) {
      Stop();
      throw std::runtime_error("the local " + mode + " server did not start");
    }
  }
  ~LocalServer() { Stop(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  // The first line, "PORT <n>", within the deadline of work another process does.
  static std::uint16_t ReadPort(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kAsyncDeadline;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[64];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    if (!line.starts_with("PORT ")) return 0;
    return static_cast<std::uint16_t>(std::strtoul(line.c_str() + 5, nullptr, 10));
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace sonabird::test
