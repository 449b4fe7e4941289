#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/utf8_chunk.h"
#include "platform/win32/wide.h"

namespace vq::platform {

namespace {

// Shows the program's UTF-8 text on a console through WriteConsoleW, which draws every character
// whatever the console's code page. Each write goes out at once (the stream stays as unbuffered
// as the C runtime's), except the start of a character whose remaining bytes come in the next
// write.
class ConsoleBuf : public std::streambuf {
 public:
  explicit ConsoleBuf(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return Flush() ? 0 : traits_type::eof();
    pending_.push_back(traits_type::to_char_type(ch));
    return Flush() ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    return Flush() ? n : 0;
  }

  int sync() override { return Flush() ? 0 : -1; }

 private:
  bool Flush() {
    const std::size_t complete = CompleteUtf8Prefix(pending_);
    const std::wstring text = Widen(std::string_view(pending_).substr(0, complete));
    pending_.erase(0, complete);
    std::wstring_view left = text;
    while (!left.empty()) {
      // Consoles take at most 64 KiB per call; a surrogate pair stays in one call.
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(left.size(), 16384));
      if (want < left.size() && IS_HIGH_SURROGATE(left[want - 1])) --want;
      DWORD written = 0;
      if (::WriteConsoleW(console_, left.data(), want, &written, nullptr) == 0 || written == 0) return false;
      left.remove_prefix(written);
    }
    return true;
  }

  HANDLE console_;
  std::string pending_;
};

HANDLE StdHandle(StdStream stream) {
  switch (stream) {
    case StdStream::kIn:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case StdStream::kOut:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StdStream::kErr:
      return ::GetStdHandle(STD_ERROR_HANDLE);
  }
  return nullptr;
}

// Sends std::cout or std::cerr to the console when the stream is one; the buffer lives until the
// process ends, since the streams are flushed after static objects are gone.
void ShowOnConsole(StdStream stream, std::ostream& out) {
  if (!IsTerminal(stream)) return;
  out.flush();
  out.rdbuf(new ConsoleBuf(StdHandle(stream)));
}

}  // namespace

bool StartedFromDesktopShell() {
  // A console opened for us alone (Explorer gives a console program a fresh one) lists just us.
  DWORD ids[2];
  return ::GetConsoleProcessList(ids, 2) == 1;
}

void UseUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  // Pipes and files get the bytes unchanged: in text mode the C runtime writes "\r\n" for "\n".
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ShowOnConsole(StdStream::kOut, std::cout);
  ShowOnConsole(StdStream::kErr, std::cerr);
}

bool IsTerminal(StdStream stream) {
  HANDLE handle = StdHandle(stream);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace vq::platform
