/*
 * Starts programs with fork and execve and exchanges data with them over pipes. Process::Start
 * prepares everything before the fork, learns through a status pipe whether the exec worked, and
 * hands back a PosixProcess holding the parent's pipe ends. ReadLine and Communicate share the
 * output pipe and a line buffer; a finished Communicate has also reaped the child, after which it
 * and Kill return errors. StartDetached uses the same preparation and status pipe but leaves no
 * object to wait on.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/env.h"
#include "platform/posix/posix_error.h"

extern char** environ;

namespace vq::platform {

namespace {

// Writing to a child that has closed its input would by default end this process with SIGPIPE.
// With the signal ignored, the write fails with EPIPE and Communicate just closes its end. The
// setting holds for the whole process.
void IgnoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Sole owner of a descriptor, closed on destruction; -1 means none. Declaring the moves removes
// the copies, so two objects cannot close the same number.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    // The other side is emptied before reset closes anything, so even a self-move keeps its
    // descriptor.
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A pipe whose ends are closed on exec; the child's end is dup2'ed into place, which clears that.
Error MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // The flag is set as the pipe is made, so a fork in another thread cannot carry the ends into an
  // unrelated program and hold back end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return PosixError("pipe", "", errno);
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return Error();
}

// The program to execute: a path as given, a bare name found in PATH.
Result<std::string> LookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = GetEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty PATH entry means the current folder: with "/bin::/opt", the name "sh" is tried as
    // "/bin/sh", "./sh" and "/opt/sh".
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    // Folders can pass the X_OK test as well, hence the check for a regular file.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return Errorf("exec: {}: executable file not found in $PATH", name);
}

// The pointers lead into the strings of `items`, which must outlive them unchanged. execve finds
// the end of the list by the closing null.
std::vector<char*> CStrings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (std::string& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

// The parts of a start that both kinds of start share: the program, its argv and envp, prepared
// before fork so that the child only makes async-signal-safe calls.
struct Prepared {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  // These point into args and env. Moving a Prepared keeps them valid, because a moved vector
  // hands over its elements in place; a copy would still point at the strings of the original.
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string dir;
};

Result<Prepared> Prepare(const ProcessSpec& spec) {
  if (spec.argv.empty()) return Error::New("start process: empty argument list");
  Prepared p;
  VQ_ASSIGN_OR_RETURN(p.program, LookPath(spec.argv[0]));
  p.args = spec.argv;
  p.env = spec.env ? *spec.env : Environ();
  p.argv = CStrings(p.args);
  p.envp = CStrings(p.env);
  p.dir = spec.dir;
  return p;
}

// In the child: connect `fd` as `target` according to `mode` (`piped` is the child's pipe end).
void ConnectInChild(Stdio mode, int piped, int null_fd, int target) {
  // With any other mode the child keeps the stream it inherited.
  if (mode == Stdio::kPipe) ::dup2(piped, target);
  if (mode == Stdio::kNull) ::dup2(null_fd, target);
}

// Reports errno through the status pipe and leaves; used only in the child.
[[noreturn]] void FailInChild(int status_fd) {
  // Saved first, as the write may change errno. An int is small enough for a pipe to take in one
  // piece, and _exit avoids running the parent's exit handlers or flushing its copied stdio
  // buffers.
  int err = errno;
  ssize_t ignored = ::write(status_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// The end of a child's start: change folder and replace the process image, or report why not.
[[noreturn]] void ExecInChild(Prepared& p, int status_fd) {
  // The folder changes before the exec, so a program given as "./tool" is looked up in p.dir.
  if (!p.dir.empty() && ::chdir(p.dir.c_str()) != 0) FailInChild(status_fd);
  ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
  FailInChild(status_fd);
}

// Waits for the exec in the child: the status pipe closes on a successful exec, or carries errno.
Error ExecResult(Fd& status_read, const std::string& program) {
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(status_read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno)) return PosixError("fork/exec", program, child_errno);
  return Error();
}

class PosixProcess final : public Process {
 public:
  PosixProcess(pid_t pid, Fd in, Fd out, Fd err)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}

  ~PosixProcess() override {
    // A child not yet waited for is killed and reaped, so no zombie stays behind. Once reaped, its
    // pid may belong to another process and must not be signalled.
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      int status;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  int pid() const override { return static_cast<int>(pid_); }

  Result<std::string> ReadLine() override {
    if (out_.get() < 0) return Error::New("read line: standard output is not piped");
    for (;;) {
      // One read may bring several lines: from "first\nsecond\n" this returns "first" and keeps
      // "second\n" for the next call or for Communicate.
      std::size_t nl = line_buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = line_buffer_.substr(0, nl);
        line_buffer_.erase(0, nl + 1);
        return line;
      }
      char buf[4096];
      ssize_t n = ::read(out_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return PosixError("read", "stdout", errno);
      // A last line without a newline stays in line_buffer_, where Communicate picks it up.
      if (n == 0) return Error::New("read line: end of output");
      line_buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  Result<ProcessResult> Communicate(std::string_view input,
                                    std::optional<std::chrono::milliseconds> timeout) override {
    if (reaped_) return Error::New("communicate: process already waited for");
    ProcessResult result;
    result.out = std::move(line_buffer_);
    line_buffer_.clear();
    // A blocking write of a large input could stall while the child itself waits for its output to
    // be read. Empty input closes the pipe at once, so the child sees end of file.
    if (in_.get() >= 0) {
      ::fcntl(in_.get(), F_SETFL, ::fcntl(in_.get(), F_GETFL) | O_NONBLOCK);
      if (input.empty()) in_.reset();
    }
    const auto deadline =
        timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
    bool timed_out = false;
    while (in_.get() >= 0 || out_.get() >= 0 || err_.get() >= 0) {
      std::vector<pollfd> fds;
      // The list is rebuilt each round, so closed pipes drop out.
      if (in_.get() >= 0) fds.push_back({in_.get(), POLLOUT, 0});
      if (out_.get() >= 0) fds.push_back({out_.get(), POLLIN, 0});
      if (err_.get() >= 0) fds.push_back({err_.get(), POLLIN, 0});
      int wait_ms = -1;
      if (timeout) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // Rounded down to whole milliseconds, so less than one left counts as timed out.
        if (left.count() <= 0) {
          timed_out = true;
          break;
        }
        // The cap keeps the value within an int; with 150000 ms left, poll waits at most 60000 and
        // the loop then looks again.
        wait_ms = static_cast<int>(std::min<int64_t>(left.count(), 60'000));
      }
      int ready = ::poll(fds.data(), fds.size(), wait_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return PosixError("poll", "", errno);
      for (const pollfd& p : fds) {
        // poll reports a hang-up without being asked, so a pipe closed by the child gets past this
        // line and its read returns 0.
        if (p.revents == 0) continue;
        if (p.fd == in_.get()) {
          ssize_t n = ::write(in_.get(), input.data(), input.size());
          if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
          // A partial write leaves the rest for the next round. Closing after the last byte tells
          // the child that its input is complete.
          if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) in_.reset();
        } else {
          Fd& fd = p.fd == out_.get() ? out_ : err_;
          std::string& sink = p.fd == out_.get() ? result.out : result.err;
          char buf[8192];
          ssize_t n = ::read(fd.get(), buf, sizeof buf);
          if (n > 0) {
            sink.append(buf, static_cast<std::size_t>(n));
          } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            fd.reset();
          }
        }
      }
    }
    // Must come before waitpid, which would otherwise wait for the child to end by itself.
    if (timed_out) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return PosixError("wait", "", errno);
    }
    reaped_ = true;
    in_.reset();
    out_.reset();
    err_.reset();
    if (timed_out) return Errorf("process {} timed out and was killed", pid_);
    // A child ended by a signal has no exit status and gets -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  Error Kill() override {
    // Killing does not reap: Communicate or the destructor still has to wait for the child.
    if (reaped_) return Error::New("kill: process already waited for");
    if (::kill(pid_, SIGKILL) != 0) return PosixError("kill", std::to_string(pid_), errno);
    return Error();
  }

 private:
  pid_t pid_;
  Fd in_, out_, err_;
  std::string line_buffer_;
  bool reaped_ = false;
};

}  // namespace

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

Result<std::unique_ptr<Process>> Process::Start(const ProcessSpec& spec) {
  IgnoreSigpipeOnce();
  VQ_ASSIGN_OR_RETURN(Prepared p, Prepare(spec));
  // Ends that are not piped stay at -1, and an early return closes those already made.
  Fd in_r, in_w, out_r, out_w, err_r, err_w, status_r, status_w;
  if (spec.stdin_mode == Stdio::kPipe) VQ_TRY(MakePipe(in_r, in_w));
  if (spec.stdout_mode == Stdio::kPipe) VQ_TRY(MakePipe(out_r, out_w));
  if (spec.stderr_mode == Stdio::kPipe) VQ_TRY(MakePipe(err_r, err_w));
  VQ_TRY(MakePipe(status_r, status_w));
  Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));

  pid_t pid = ::fork();
  if (pid < 0) return PosixError("fork", p.program, errno);
  if (pid == 0) {
    ConnectInChild(spec.stdin_mode, in_r.get(), null_fd.get(), STDIN_FILENO);
    ConnectInChild(spec.stdout_mode, out_w.get(), null_fd.get(), STDOUT_FILENO);
    ConnectInChild(spec.stderr_mode, err_w.get(), null_fd.get(), STDERR_FILENO);
    ExecInChild(p, status_w.get());
  }
  // The parent lets go of the child's ends. Keeping status_w would block ExecResult, and keeping
  // out_w or err_w would hide the end of output from Communicate.
  status_w.reset();
  in_r.reset();
  out_w.reset();
  err_w.reset();
  auto process = std::make_unique<PosixProcess>(pid, std::move(in_w), std::move(out_r), std::move(err_r));
  if (Error err = ExecResult(status_r, p.program); !err.ok()) {
    (void)process->Communicate({}, std::nullopt);  // reap the child that failed to exec
    return err;
  }
  return std::unique_ptr<Process>(std::move(process));
}

Error StartDetached(const ProcessSpec& spec) {
  VQ_ASSIGN_OR_RETURN(Prepared p, Prepare(spec));
  Fd status_r, status_w;
  VQ_TRY(MakePipe(status_r, status_w));
  Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));

  // Fork twice so the program is adopted by init and never becomes our zombie.
  pid_t pid = ::fork();
  if (pid < 0) return PosixError("fork", p.program, errno);
  if (pid == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) FailInChild(status_w.get());
    if (grandchild > 0) ::_exit(0);
    // All three streams go to /dev/null, whatever modes the spec names.
    for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null_fd.get(), target);
    ExecInChild(p, status_w.get());
  }
  status_w.reset();
  int status;
  // Reaps only the middle process, which exits right after its fork. The grandchild still holds
  // the status pipe, so the read below reports on its exec.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExecResult(status_r, p.program);
}

}  // namespace vq::platform
