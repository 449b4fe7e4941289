// Wikilink repair, the one change `vq validate --fix` makes: in every typed document, each
// wikilink that resolves to a file of the project becomes an ordinary relative Markdown link (an
// embed becomes an image), so the document works outside tools that understand wikilinks. A name
// several files share resolves to the one nearest the document. Every link written parses as a
// CommonMark link and resolves: its path and anchor are percent-encoded where a destination
// needs it.
//
// This file holds the text-level repair; wikilink_fix.h walks projects and writes documents.
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "validate/file_index.h"
#include "validate/line_rewrite.h"

namespace vq::validate {

// The Markdown link or image that replaces the wikilink `raw` ("[[Target#Anchor|Display]]",
// "![[picture.png]]") in the document at `sourceRel` (root-relative); nothing when no file of
// `idx` has its name.
std::optional<std::string> repairWikilink(std::string_view sourceRel, std::string_view raw,
                                          const FileIndex& idx);

// Repairs every wikilink of `content` outside code fences, appending one change per changed line.
// Returns whether anything changed; only then is `content` replaced.
bool fixWikilinks(std::string_view sourceRel, std::string& content, const FileIndex& idx,
                  std::vector<RefChange>& changes);

}  // namespace vq::validate
