// LockedStream: an output stream that many threads may write to at once, each write passed whole
// to the stream underneath under one mutex. The tray's engines, handlers and periodic task all
// print to the same standard output and error, which may be a plain string stream in tests.
#pragma once

#include <mutex>
#include <ostream>
#include <streambuf>

namespace vq::tray {

class LockedStream final : public std::ostream {
 public:
  explicit LockedStream(std::ostream& target) : std::ostream(&buf_), buf_(target) {}

 private:
  class Buf final : public std::streambuf {
   public:
    explicit Buf(std::ostream& target) : target_(target) {}

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::lock_guard lock(mu_);
      target_.write(s, n);
      target_.flush();
      return n;
    }
    int_type overflow(int_type ch) override {
      if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
      const char c = traits_type::to_char_type(ch);
      xsputn(&c, 1);
      return ch;
    }

   private:
    std::mutex mu_;
    std::ostream& target_;
  };
  Buf buf_;
};

}  // namespace vq::tray
