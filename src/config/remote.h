// Remote: the record (.vq/remote.json) of where a checkout of a shared project came from, the
// "@owner/project" reference syntax, and the name a project syncs under. A project without a
// usable record is the user's own. Pure functions apart from the file access; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/result.h"

namespace vq::config {

struct Remote {
  std::string Ref;                       // "ref", always written: "@owner/project"
  std::string Owner;                     // "owner", omitted when empty
  std::vector<std::string> Regions;      // "regions", omitted when empty; "" is the whole project
  std::vector<std::string> OutOfRegion;  // "outOfRegion", omitted when empty

  bool operator==(const Remote&) const = default;
};

Json ToJson(const Remote& remote);
void DecodeRecord(JsonDecoder& in, const Json& j, Remote& remote);

// <rootDir>/.vq/remote.json
std::string remotePath(const std::string& rootDir);

// The record, or nothing when the file is missing, unreadable, not valid JSON, or its ref is
// blank.
std::optional<Remote> LoadRemote(const std::string& rootDir);

// Creates <rootDir>/.vq and writes the record.
Error SaveRemote(const std::string& rootDir, const Remote& remote);

// The ref of the remote record when there is one, else the folder name of rootDir.
std::string ProjectRef(const std::string& rootDir);

struct ParsedRef {
  std::string owner;
  std::string project;
  bool ok = false;

  bool operator==(const ParsedRef&) const = default;
};

// "@owner/project" (after trimming white space), with a non-empty owner and project and exactly
// one "/". Anything else is not a reference.
ParsedRef ParseRef(std::string_view raw);

// "nothing", "the whole project" when any region is "", else the regions joined by ", ".
std::string DescribeRegions(const std::vector<std::string>& regions);

}  // namespace vq::config
