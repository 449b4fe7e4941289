/*
 * Reads a relative time spec into a moment and picks the version that was current at a moment; the
 * result of the first can serve as the target of the second. The search trusts the list to be
 * newest first and stops at the first match, so another order would give a wrong version without
 * an error.
 */
#include "history/version_at_time.h"

#include <string>

#include "base/text.h"
#include "base/unicode.h"

namespace vq::history {

using namespace std::chrono;

Result<TimePoint> ParseTimeSpec(std::string_view spec) { return parseTimeSpecAt(spec, system_clock::now()); }

Result<TimePoint> parseTimeSpecAt(std::string_view spec, TimePoint now) {
  const std::string s = ToLower(TrimSpace(spec));
  // Handled before the unit is split off, because the word has no leading number and would be
  // refused below.
  if (s == "yesterday") return now - hours(24);
  const Error invalid = Errorf("invalid time spec: {}", Quote(s));
  // A count and a unit need two characters; the check also keeps `back()` and `size() - 1` off an
  // empty string.
  if (s.size() <= 1) return invalid;
  const char unit = s.back();
  // The count is read before the unit is judged, so "abc" is an invalid spec while "3x" is an
  // invalid unit.
  const std::optional<int64_t> n = ParseInt(std::string_view(s).substr(0, s.size() - 1));
  if (!n) return invalid;
  int64_t unitMinutes = 0;
  switch (unit) {
    case 'm':
      unitMinutes = 1;
      break;
    case 'h':
      unitMinutes = 60;
      break;
    case 'd':
      unitMinutes = 24 * 60;
      break;
    case 'w':
      unitMinutes = 7 * 24 * 60;
      break;
    default:
      return Errorf("invalid time unit {} in {} (use m, h, d, or w)",
                    QuoteRune(static_cast<unsigned char>(unit)), Quote(s));
  }
  // Counted in minutes and bounded well inside the clock's range, so a huge count is refused
  // rather than wrapped into a wrong moment.
  constexpr int64_t kMaxMinutes = int64_t{100'000} * 366 * 24 * 60;
  if (*n > kMaxMinutes / unitMinutes || *n < -kMaxMinutes / unitMinutes) return invalid;
  return now - minutes(*n * unitMinutes);
}

std::optional<protocol::VersionEntry> FindVersionAtTime(const std::vector<protocol::VersionEntry>& versions,
                                                        TimePoint target) {
  if (versions.empty()) return std::nullopt;
  for (const protocol::VersionEntry& v : versions) {
    Result<TimePoint> at = ParseRFC3339(v.SyncedAt);
    // With syncs at 10:00 and 09:00 and a target of 09:30, the first is too new and the second is
    // returned.
    if (!at.ok() || *at <= target) return v;
  }
  return versions.back();
}

}  // namespace vq::history
