#include "platform/single_instance.h"

#include <windows.h>

#include <mutex>

namespace vq::platform {
namespace {

std::mutex instanceMu;
HANDLE instanceHandle = nullptr;
bool instanceHeld = false;  // also true when the mutex could not be made and we went on alone

}  // namespace

bool AcquireInstance() {
  std::lock_guard lock(instanceMu);
  if (instanceHeld) return false;
  HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\TomekeepTrayApp");
  if (h == nullptr) {
    instanceHeld = true;
    return true;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return false;
  }
  instanceHandle = h;
  instanceHeld = true;
  return true;
}

void ReleaseInstance() {
  std::lock_guard lock(instanceMu);
  if (instanceHandle != nullptr) CloseHandle(instanceHandle);
  instanceHandle = nullptr;
  instanceHeld = false;
}

bool HoldsInstance() {
  std::lock_guard lock(instanceMu);
  return instanceHeld;
}

}  // namespace vq::platform
