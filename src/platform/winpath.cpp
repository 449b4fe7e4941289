#include "platform/winpath.h"

#include <array>

#include "platform/relpath.h"

namespace vq::winpath {

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualAsciiFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Whether `path` starts with `prefix` (compared without case, either slash matching either)
// followed by a separator or the end.
bool HasPrefixFold(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (IsSlash(prefix[i])) {
      if (!IsSlash(path[i])) return false;
    } else if (AsciiUpper(prefix[i]) != AsciiUpper(path[i])) {
      return false;
    }
  }
  return path.size() == prefix.size() || IsSlash(path[prefix.size()]);
}

// Length of "\\host\share" starting at `prefix_len`: up to (not including) the second slash.
std::size_t UncLen(std::string_view path, std::size_t prefix_len) {
  int slashes = 0;
  for (std::size_t i = prefix_len; i < path.size(); ++i) {
    if (IsSlash(path[i]) && ++slashes == 2) return i;
  }
  return path.size();
}

std::string FromSlash(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// The cleaned text is built lazily against the input, as Go does, to know whether cleaning
// changed it (only a changed result gets the ".\" guard of PostClean).
class LazyBuf {
 public:
  explicit LazyBuf(std::string_view path) : path_(path) {}
  void Append(char c) {
    if (!diverged_) {
      if (w_ < path_.size() && path_[w_] == c) {
        ++w_;
        return;
      }
      buf_.assign(path_.substr(0, w_));
      diverged_ = true;
    }
    buf_.resize(w_);
    buf_.push_back(c);
    ++w_;
  }
  char At(std::size_t i) const { return diverged_ ? buf_[i] : path_[i]; }
  std::size_t size() const { return w_; }
  void Shrink(std::size_t w) { w_ = w; }
  bool diverged() const { return diverged_; }
  std::string str() const { return diverged_ ? buf_.substr(0, w_) : std::string(path_.substr(0, w_)); }

 private:
  std::string_view path_;
  std::string buf_;
  std::size_t w_ = 0;
  bool diverged_ = false;
};

// Keeps a cleaned relative path from turning into a drive path ("a/../c:" must not become
// "c:") or into a root local device path ("\a\..\??\c:\x" must not become "\??\c:\x").
std::string PostClean(std::string out) {
  for (char c : out) {
    if (IsSlash(c)) break;
    if (c == ':') return ".\\" + out;
  }
  if (out.size() >= 3 && IsSlash(out[0]) && out[1] == '?' && out[2] == '?') return "\\." + out;
  return out;
}

}  // namespace

std::size_t VolumeNameLen(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.empty() || !IsSlash(path[0])) return 0;
  if (HasPrefixFold(path, "\\\\.\\UNC")) return UncLen(path, 8);
  if (HasPrefixFold(path, "\\\\.") || HasPrefixFold(path, "\\\\?") || HasPrefixFold(path, "\\??")) {
    if (path.size() == 3) return 3;
    // The device name runs to the next separator.
    for (std::size_t i = 4; i < path.size(); ++i) {
      if (IsSlash(path[i])) return i;
    }
    return path.size();
  }
  if (path.size() >= 2 && IsSlash(path[1])) return UncLen(path, 2);
  return 0;
}

std::string VolumeName(std::string_view path) { return FromSlash(path.substr(0, VolumeNameLen(path))); }

std::string Clean(std::string_view original) {
  const std::size_t vol_len = VolumeNameLen(original);
  std::string_view path = original.substr(vol_len);
  if (path.empty()) {
    if (vol_len > 1 && IsSlash(original[0]) && IsSlash(original[1])) return FromSlash(original);  // UNC
    return std::string(original) + ".";
  }
  const bool rooted = IsSlash(path[0]);
  const std::size_t n = path.size();
  LazyBuf out(path);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // out[:dotdot] cannot be backtracked over
  if (rooted) {
    out.Append('\\');
    r = dotdot = 1;
  }
  while (r < n) {
    if (IsSlash(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || IsSlash(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || IsSlash(path[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && !IsSlash(out.At(w))) --w;
        out.Shrink(w);
      } else if (!rooted) {
        if (out.size() > 0) out.Append('\\');
        out.Append('.');
        out.Append('.');
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && out.size() != 0)) out.Append('\\');
      for (; r < n && !IsSlash(path[r]); ++r) out.Append(path[r]);
    }
  }
  if (out.size() == 0) out.Append('.');
  std::string cleaned = out.str();
  if (vol_len == 0 && out.diverged()) cleaned = PostClean(std::move(cleaned));
  return FromSlash(std::string(original.substr(0, vol_len)) + cleaned);
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string b;
  char last = 0;
  for (std::string_view e : elems) {
    if (b.empty()) {
      // The first non-empty element is taken as it is.
    } else if (IsSlash(last)) {
      // Leading slashes of the next element would make "\\", a UNC prefix, out of plain parts.
      while (!e.empty() && IsSlash(e[0])) e.remove_prefix(1);
      // "\" followed by "??" would form a root local device path.
      if (b.size() == 1 && e.starts_with("??") && (e.size() == 2 || IsSlash(e[2]))) b += ".\\";
    } else if (last == ':') {
      // "C:" + "f" stays relative to the drive's working folder: "C:f".
    } else {
      b.push_back('\\');
      last = '\\';
    }
    if (!e.empty()) {
      b.append(e);
      last = e.back();
    }
  }
  return b.empty() ? b : Clean(b);
}

bool IsAbs(std::string_view path) {
  const std::size_t l = VolumeNameLen(path);
  if (l == 0) return false;
  if (IsSlash(path[0]) && IsSlash(path[1])) return true;
  path.remove_prefix(l);
  return !path.empty() && IsSlash(path[0]);
}

std::string Dir(std::string_view path) {
  const std::string vol = VolumeName(path);
  std::size_t i = path.size();
  while (i > vol.size() && !IsSlash(path[i - 1])) --i;
  std::string dir = Clean(path.substr(vol.size(), i - vol.size()));
  if (dir == "." && vol.size() > 2) return vol;  // a UNC share
  return vol + dir;
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && IsSlash(path.back())) path.remove_suffix(1);
  path.remove_prefix(VolumeNameLen(path));
  std::size_t i = path.size();
  while (i > 0 && !IsSlash(path[i - 1])) --i;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, kSeparator);
  return std::string(path);
}

bool IsLocal(std::string_view path) {
  if (path.empty() || IsSlash(path[0])) return false;
  // A colon only ever marks a drive ("C:foo") or a stream; refusing all of them is safe.
  if (path.find(':') != std::string_view::npos) return false;
  bool has_dots = false;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t i = 0;
    while (i < rest.size() && !IsSlash(rest[i])) ++i;
    std::string_view part = rest.substr(0, i);
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    if (part == "." || part == "..") has_dots = true;
    if (ReservedDeviceStem(part)) return false;
  }
  if (!has_dots) return true;
  std::string cleaned = Clean(path);
  return !(cleaned == ".." || cleaned.starts_with("..\\"));
}

std::optional<std::string> Rel(std::string_view base, std::string_view target) {
  static constexpr relpath::Flavor kWindows{kSeparator, &Clean, &VolumeName, true};
  return relpath::Rel(base, target, kWindows);
}

std::optional<std::string_view> ReservedDeviceStem(std::string_view name) {
  std::string_view stem = name.substr(0, name.find_first_of(".:"));
  std::string_view base = stem;
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kNames = {"NUL", "PRN", "AUX", "CON", "CONOUT$", "CONIN$"};
  for (std::string_view reserved : kNames) {
    if (EqualAsciiFold(base, reserved)) return stem;
  }
  if (base.size() == 4 &&
      (EqualAsciiFold(base.substr(0, 3), "COM") || EqualAsciiFold(base.substr(0, 3), "LPT")) &&
      base[3] >= '1' && base[3] <= '9') {
    return stem;
  }
  return std::nullopt;
}

}  // namespace vq::winpath
