/*
 * Opens a file, measures it and hands httplib a callback that reads the body in chunks.
 */
#include "server/file_response.h"

#include <httplib.h>

#include <fstream>
#include <memory>

namespace vq::server {

bool StreamFile(httplib::Response& res, const std::string& path, const std::string& content_type) {
  // Shared ownership keeps the stream open after this function returns, until httplib drops the
  // callback.
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*in) return false;
  in->seekg(0, std::ios::end);
  auto size = static_cast<size_t>(in->tellg());
  in->seekg(0);
  res.status = 200;
  res.set_content_provider(size, content_type, [in](size_t offset, size_t length, httplib::DataSink& sink) {
    char buf[64 * 1024];
    in->seekg(static_cast<std::streamoff>(offset));
    // At most 64 KiB a call; httplib asks again from the next offset.
    in->read(buf, static_cast<std::streamsize>(std::min(length, sizeof buf)));
    std::streamsize got = in->gcount();
    if (got <= 0) return false;
    return sink.write(buf, static_cast<size_t>(got));
  });
  return true;
}

}  // namespace vq::server
