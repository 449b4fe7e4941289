/*
 * Starts child processes with chosen standard streams and exchanges data with them over pipes.
 * Start picks a handle per stream, Create launches the child with them, and the returned
 * WinProcess keeps the parent's pipe ends. ReadLine may be called repeatedly before Communicate,
 * which takes over what is left buffered, feeds the input, drains the output and waits. After
 * that, a second Communicate and Kill return errors. A WinProcess destroyed before it has waited
 * kills its child, while StartDetached lets go of the child at once.
 */
#include "platform/process.h"

#include <windows.h>

#include <thread>

#include "platform/win32/wide.h"
#include "platform/win32/win32_error.h"

namespace vq::platform {

namespace {

// One argument quoted the way the C runtime splits a command line back into argv.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    // Here n backslashes become 2n+1, the last one escaping the quote: a\"b is written "a\\\"b".
    // Before other characters they are literal and stay as they are.
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += L' ';
    AppendQuoted(line, Widen(arg));
  }
  return line;
}

// Each entry ends with a null and one more ends the block: A=1 and B=2 give A=1\0B=2\0\0.
std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::wstring block;
  for (const std::string& entry : env) {
    block += Widen(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Sole owner of a Windows handle: it can be moved but not copied, and closes on destruction. Both
// nullptr and INVALID_HANDLE_VALUE count as empty, because CreateFileW reports failure with the
// latter.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose `child_end` is inheritable and whose other end is not.
Error MakePipe(Handle& read_end, Handle& write_end, bool child_reads) {
  // CreatePipe makes both ends inheritable, and the parent's end loses the flag below. A child
  // that also held the write end of its own standard input would never see that input end.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return WinError("CreatePipe", "", ::GetLastError());
  read_end.reset(r);
  write_end.reset(w);
  ::SetHandleInformation(child_reads ? w : r, HANDLE_FLAG_INHERIT, 0);
  return Error();
}

Handle OpenNul() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr));
}

void ReadAll(HANDLE h, std::string* sink) {
  char buf[8192];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) sink->append(buf, n);
}

class WinProcess final : public Process {
 public:
  WinProcess(PROCESS_INFORMATION pi, Handle in, Handle out, Handle err)
      : process_(pi.hProcess),
        thread_(pi.hThread),
        pid_(static_cast<int>(pi.dwProcessId)),
        in_(std::move(in)),
        out_(std::move(out)),
        err_(std::move(err)) {}

  ~WinProcess() override {
    if (!waited_) {
      ::TerminateProcess(process_.get(), 1);
      ::WaitForSingleObject(process_.get(), INFINITE);
    }
  }

  int pid() const override { return pid_; }

  // Returns the next line without its LF or CRLF. Bytes read past it stay in line_buffer_ for the
  // next call, and so does a last piece with no newline, for which this returns an error.
  Result<std::string> ReadLine() override {
    if (!out_.valid()) return Error::New("read line: standard output is not piped");
    for (;;) {
      std::size_t nl = line_buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = line_buffer_.substr(0, nl);
        line_buffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      char buf[4096];
      DWORD n = 0;
      if (!::ReadFile(out_.get(), buf, sizeof buf, &n, nullptr) || n == 0) {
        return Error::New("read line: end of output");
      }
      line_buffer_.append(buf, n);
    }
  }

  Result<ProcessResult> Communicate(std::string_view input,
                                    std::optional<std::chrono::milliseconds> timeout) override {
    if (waited_) return Error::New("communicate: process already waited for");
    ProcessResult result;
    // Output that ReadLine read but did not return comes first; the reader thread appends the rest
    // after it.
    result.out = std::move(line_buffer_);
    line_buffer_.clear();
    std::thread out_reader, err_reader;
    // Both outputs are drained while the input is written: a child blocked on a full output pipe
    // would stop reading its input, and both sides would wait forever.
    if (out_.valid()) out_reader = std::thread(ReadAll, out_.get(), &result.out);
    if (err_.valid()) err_reader = std::thread(ReadAll, err_.get(), &result.err);
    if (in_.valid()) {
      while (!input.empty()) {
        DWORD n = 0;
        if (!::WriteFile(in_.get(), input.data(), static_cast<DWORD>(input.size()), &n, nullptr)) break;
        input.remove_prefix(n);
      }
      // Closing our end is what lets the child see the end of its input.
      in_.reset();
    }
    DWORD wait_ms = timeout ? static_cast<DWORD>(timeout->count()) : INFINITE;
    bool timed_out = ::WaitForSingleObject(process_.get(), wait_ms) == WAIT_TIMEOUT;
    if (timed_out) {
      ::TerminateProcess(process_.get(), 1);
      ::WaitForSingleObject(process_.get(), INFINITE);
    }
    waited_ = true;
    // The readers write into result, so they must finish before it is returned and before their
    // pipe handles are closed.
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
    out_.reset();
    err_.reset();
    if (timed_out) return Errorf("process {} timed out and was killed", pid_);
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    result.exit_code = static_cast<int>(code);
    return result;
  }

  Error Kill() override {
    if (waited_) return Error::New("kill: process already waited for");
    if (!::TerminateProcess(process_.get(), 1))
      return WinError("TerminateProcess", std::to_string(pid_), ::GetLastError());
    return Error();
  }

 private:
  Handle process_, thread_;
  int pid_;
  Handle in_, out_, err_;
  std::string line_buffer_;
  bool waited_ = false;
};

Result<PROCESS_INFORMATION> Create(const ProcessSpec& spec, HANDLE in, HANDLE out, HANDLE err, DWORD flags) {
  if (spec.argv.empty()) return Error::New("start process: empty argument list");
  std::wstring line = CommandLine(spec.argv);
  std::wstring env_block;
  if (spec.env) env_block = EnvironmentBlock(*spec.env);
  std::wstring dir = Widen(spec.dir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the mutable buffer. Handles are
  // inherited, which the standard streams need; a null environment or directory means the parent's
  // own.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags | CREATE_UNICODE_ENVIRONMENT,
                        spec.env ? env_block.data() : nullptr, dir.empty() ? nullptr : dir.c_str(), &si,
                        &pi)) {
    return WinError("fork/exec", spec.argv[0], ::GetLastError());
  }
  return pi;
}

// The handle the child gets for one stream, and the parent's end when piped.
Error ChildEnd(Stdio mode, DWORD std_handle, bool child_reads, Handle& nul, Handle& parent, Handle& child,
               HANDLE& out) {
  switch (mode) {
    case Stdio::kInherit:
      // out only borrows a handle: here the process's own, below one owned by nul or child, so
      // nothing closes it twice.
      out = ::GetStdHandle(std_handle);
      return Error();
    case Stdio::kNull:
      out = nul.get();
      return Error();
    case Stdio::kPipe:
      if (child_reads) {
        VQ_TRY(MakePipe(child, parent, true));
      } else {
        VQ_TRY(MakePipe(parent, child, false));
      }
      out = child.get();
      return Error();
  }
  return Error();
}

}  // namespace

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) out.push_back(Narrow(p));
  ::FreeEnvironmentStringsW(block);
  return out;
}

Result<std::unique_ptr<Process>> Process::Start(const ProcessSpec& spec) {
  Handle nul = OpenNul();
  Handle in_parent, in_child, out_parent, out_child, err_parent, err_child;
  HANDLE in = nullptr, out = nullptr, err = nullptr;
  VQ_TRY(ChildEnd(spec.stdin_mode, STD_INPUT_HANDLE, true, nul, in_parent, in_child, in));
  VQ_TRY(ChildEnd(spec.stdout_mode, STD_OUTPUT_HANDLE, false, nul, out_parent, out_child, out));
  VQ_TRY(ChildEnd(spec.stderr_mode, STD_ERROR_HANDLE, false, nul, err_parent, err_child, err));
  VQ_ASSIGN_OR_RETURN(PROCESS_INFORMATION pi, Create(spec, in, out, err, 0));
  // The child has its own copies of its pipe ends by now. Ours close on return, as they must: a
  // write end left open here would keep the readers in Communicate from ever seeing the end.
  return std::unique_ptr<Process>(
      std::make_unique<WinProcess>(pi, std::move(in_parent), std::move(out_parent), std::move(err_parent)));
}

// The child gets no console, its own process group, and NUL for all three streams whatever modes
// spec asks for. Closing the handles does not end it.
Error StartDetached(const ProcessSpec& spec) {
  Handle nul = OpenNul();
  VQ_ASSIGN_OR_RETURN(PROCESS_INFORMATION pi, Create(spec, nul.get(), nul.get(), nul.get(),
                                                     DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP));
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return Error();
}

}  // namespace vq::platform
