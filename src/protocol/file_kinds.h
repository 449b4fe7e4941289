// The kinds of files that sync, told apart by extension (any letter case): markdown documents,
// kept as text, and the pictures and PDFs kept as binaries. Everything else stays local.
// Client and service share these rules. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vq::protocol {

// The text from the last "." after the last "/" or "\", or "" when there is none.
std::string_view Extension(std::string_view path);

// ".md" or ".markdown".
bool IsMarkdown(std::string_view path);

// Markdown, or a binary the service keeps (see BinaryContentType).
bool IsHostable(std::string_view path);

// The content type of a stored binary ("image/png", "application/pdf", ...), or "" for a type
// the service does not keep as a binary.
std::string BinaryContentType(std::string_view path);

// `path` with its extension in lower case ("Maps/Town.PNG" becomes "Maps/Town.png").
std::string canonicalizeExt(std::string_view path);

}  // namespace vq::protocol
