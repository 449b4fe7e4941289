// The identity of this machine towards the service: a device id made once and kept in the
// per-user folder (device-id: six hex digits), and the holder label built from the host name and
// that id, which names this machine as the holder of a project's sync lock and as the device of
// its uploads.
//
// machineSuffix works the id out once per process (run-once guarded, so concurrent first callers
// share one answer); the other functions are thread-safe as the file system is.
#pragma once

#include <string>
#include <string_view>

namespace vq::sync {

// The device id of this machine, or "" when it can be neither read nor made. Remembered for
// the rest of the process after the first call, an empty answer included.
std::string machineSuffix();

// The device id kept in `dir`/device-id: the file's text, trimmed, when it holds any; otherwise
// three fresh random bytes as six lower-case hex digits, written there (mode 0644) unless
// another process wrote first, whose id then wins. "" when no id can be made.
std::string loadDeviceIdentity(const std::string& dir);

// "<host>-<identity>", or the host alone without an identity; the host is "cli" when empty.
std::string holderLabel(std::string_view host, std::string_view identity);

// The holder label of this machine: holderLabel(host name, machineSuffix()).
std::string syncHolderLabel();

}  // namespace vq::sync
