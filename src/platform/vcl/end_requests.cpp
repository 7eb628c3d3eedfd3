/*
 * Turns the signals in kEndSignals into handler calls made from the Qt message loop. The signal
 * handler writes the signal's number as one byte into a non-blocking pipe; a notifier on the read
 * end wakes the loop, where Deliver drains the pipe and calls the handler for each byte. The pipe
 * is opened for the first non-empty handler and then kept.
 */
#include "platform/vcl/end_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"

namespace vcl {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signal handler may only write: the number goes through a pipe to the message loop.
int wakeWrite = -1;

// Restores errno, since the signal may interrupt code that has yet to look at the errno of its own
// failed call.
void QueueEndRequest(int Signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(Signal);
  if (::write(wakeWrite, &number, 1) < 0) {
    // A full pipe already holds requests enough to end the program.
  }
  errno = saved;
}

struct TEndRequests {
  int readEnd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  TEndRequestEvent handler;
  bool caught[sizeof kEndSignals / sizeof kEndSignals[0]] = {};

  void Deliver() {
    unsigned char number = 0;
    // The read end does not block, so an empty pipe ends the loop instead of hanging the program.
    while (::read(readEnd, &number, 1) == 1)
      if (handler) CallHandler(nullptr, [this, number] { handler(number); });
  }
};

TEndRequests& Requests() {
  static TEndRequests requests;
  return requests;
}

bool OpenPipe(TEndRequests& r) {
  if (r.readEnd >= 0) return true;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  r.readEnd = ends[0];
  wakeWrite = ends[1];
  qt::EnsureApplication();
  r.notifier = std::make_unique<QSocketNotifier>(r.readEnd, QSocketNotifier::Read);
  QObject::connect(r.notifier.get(), &QSocketNotifier::activated, [&r] { r.Deliver(); });
  return true;
}

}  // namespace

void HandleEndRequests(TEndRequestEvent Handler) {
  TEndRequests& r = Requests();
  r.handler = std::move(Handler);
  // The pipe must exist before a signal is caught; if it cannot be opened, the signals keep their
  // present action.
  if (r.handler && !OpenPipe(r)) return;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    const int signal = kEndSignals[i];
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (!r.handler) {
      // Only signals caught here go back to the default.
      if (!r.caught[i]) continue;
      action.sa_handler = SIG_DFL;
      r.caught[i] = false;
    } else {
      struct sigaction old {};
      ::sigaction(signal, nullptr, &old);
      if (old.sa_handler == SIG_IGN || r.caught[i]) continue;
      action.sa_handler = QueueEndRequest;
      r.caught[i] = true;
    }
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace vcl
