// The platform's C interfaces: Apple's headers on macOS, macsim's on Linux.
#pragma once

#if defined(__APPLE__)
#include <Carbon/Carbon.h>
#include <CoreGraphics/CoreGraphics.h>
#include <mach-o/dyld.h>
#include <objc/NSObjCRuntime.h>
#include <objc/message.h>
#include <objc/runtime.h>
#include <pthread.h>
extern "C" id const NSRunLoopCommonModes;
extern "C" id const NSFontAttributeName;
extern "C" id const NSForegroundColorAttributeName;
extern "C" id const NSShadowAttributeName;
extern "C" const CGFloat NSFontWeightLight;
extern "C" const CGFloat NSFontWeightMedium;
#else
#include <macsim/system.hpp>
#endif

#include <spawn.h>
#include <time.h>

#include <limits>

namespace nk {

// Seconds on a clock that counts time asleep and is never set (its origin is the boot), against
// which a change of the wall clock shows. macOS's monotonic clock goes on during sleep; Linux's
// stops, and its boot-time clock is the one that goes on. Not a number when it cannot be read.
inline double steady_secs() {
  timespec ts{};
#if defined(__APPLE__)
  const int failed = clock_gettime(CLOCK_MONOTONIC, &ts);
#else
  const int failed = clock_gettime(CLOCK_BOOTTIME, &ts);
#endif
  if (failed != 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Starts a program, with posix_spawn's arguments and result: the C library's call on macOS; on
// Linux the simulated system's, which knows only the programs it was given.
inline int spawn_process(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                         const posix_spawnattr_t* attrs, char* const argv[], char* const envp[]) {
#if defined(__APPLE__)
  return posix_spawn(pid, path, actions, attrs, argv, envp);
#else
  return macsim_posix_spawn(pid, path, actions, attrs, argv, envp);
#endif
}

// The null device, where closed standard descriptors are pointed at start-up. macsim may name
// another file, so that tests touch no device of the machine's.
inline const char* null_device_path() {
#if defined(__APPLE__)
  return "/dev/null";
#else
  return macsim_null_device_path();
#endif
}

}  // namespace nk
