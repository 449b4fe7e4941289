// A signal handler may do almost nothing, so it writes one byte to a pipe (the self-pipe trick)
// and the waiting threads poll the pipe without reading it, so every waiter and every later wait
// sees the interrupt.
#include "platform/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vq::platform {

namespace {

int pipeFds[2] = {-1, -1};

volatile sig_atomic_t caught = 0;

extern "C" void onInterrupt(int sig) {
  if (caught) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  caught = 1;
  int saved = errno;
  char byte = 1;
  (void)!::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

Error CatchInterrupts() {
  static std::once_flag once;
  static Error installed;
  std::call_once(once, [] {
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
      installed = Errorf("pipe: {}", std::strerror(errno));
      return;
    }
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM}) {
      if (::sigaction(sig, &sa, nullptr) != 0) installed = Errorf("sigaction: {}", std::strerror(errno));
    }
  });
  return installed;
}

void WaitForInterrupt() {
  if (pipeFds[0] < 0) return;
  for (;;) {
    pollfd fd{pipeFds[0], POLLIN, 0};
    if (::poll(&fd, 1, -1) > 0) return;
    if (errno != EINTR) return;
  }
}

Error Interrupt(int pid) {
  if (::kill(pid, SIGINT) != 0) return Errorf("kill {}: {}", pid, std::strerror(errno));
  return Error();
}

}  // namespace vq::platform
