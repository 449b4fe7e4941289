#include "platform/path.h"

#include "platform/relpath.h"
#include "platform/winpath.h"

namespace vq::filepath {

const char kSeparator = winpath::kSeparator;

std::string Clean(std::string_view path) { return winpath::Clean(path); }

std::string Join(std::initializer_list<std::string_view> elems) { return winpath::Join(elems); }

bool IsAbs(std::string_view path) { return winpath::IsAbs(path); }

std::string Dir(std::string_view path) { return winpath::Dir(path); }

std::string Base(std::string_view path) { return winpath::Base(path); }

bool IsLocal(std::string_view path) { return winpath::IsLocal(path); }

Result<std::string> Rel(std::string_view base, std::string_view target) {
  return relpath::OrError(winpath::Rel(base, target), base, target);
}

}  // namespace vq::filepath
