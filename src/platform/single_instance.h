// The single instance of the tray program per user logon, shared by `Tomekeep` and `vq app`:
// a named mutex "Local\TomekeepTrayApp" on Windows, an exclusive lock (flock) on a file in
// XDG_RUNTIME_DIR on Linux. Thread-safe.
#pragma once

namespace vq::platform {

// False while another process, or an earlier call of this process that has not released it,
// holds the instance. When the lock cannot be made at all, the caller proceeds as the only
// instance (true).
bool AcquireInstance();
// Lets the instance go; nothing when not held.
void ReleaseInstance();
// Whether this process holds the instance now.
bool HoldsInstance();

}  // namespace vq::platform
