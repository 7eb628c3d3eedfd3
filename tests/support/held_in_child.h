// A lock held by another process: a forked child takes it and waits until it is killed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace sonabird::test {

class HeldInChild {
 public:
  // take runs in the child and tells whether it got the lock; the child then only waits.
  explicit HeldInChild(const std::function<bool()>& take) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(ready[0]);
      const char ok = take() ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    held_ = ok == 'y';
  }
  ~HeldInChild() { Kill(); }
  HeldInChild(const HeldInChild&) = delete;
  HeldInChild& operator=(const HeldInChild&) = delete;

  bool held() const { return held_; }
  // Kills the child, as a run is killed, and waits until it is gone.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace sonabird::test
