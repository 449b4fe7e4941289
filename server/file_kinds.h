// The kinds of files the service keeps, told apart by extension (any letter case): markdown
// documents, stored as text, and the pictures and PDFs stored as binaries.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vq::server {

// ".md" or ".markdown".
bool IsMarkdownPath(std::string_view path);

// The content type of a stored binary ("image/png", "application/pdf", ...), or "" for a type
// the service does not keep as a binary.
std::string BinaryContentType(std::string_view path);

}  // namespace vq::server
