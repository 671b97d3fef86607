// One copy of the program per data file: an exclusive advisory lock on a file beside it, which the
// system drops with the process however it ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace nk {

enum class LockState {
  held,         // this process holds the lock
  taken,        // another process holds it
  unavailable,  // no lock could be taken here (see `reason`); the program runs without one
};

struct DataLock {
  LockState state = LockState::unavailable;
  int fd = -1;                  // held: the locked descriptor; the lock lasts while it is open
  std::optional<pid_t> holder;  // taken: the other copy's process id, when its lock file names one
  std::string reason;           // unavailable: why
};

// The lock file: "data.json.lock" beside the data file.
std::string lock_file_path(const std::string& data_path);

// Makes the data file's folder when it is missing and takes the lock without waiting. Only a regular
// file at the lock file's name is opened (never through a link, never blocking); a new one is 0600.
// When held, the file names this process; its descriptor is closed on exec, not passed on.
DataLock lock_data_file(const std::string& data_path);

// The line for standard error, with its newline; none when the lock is held.
std::optional<std::string> lock_message(const DataLock& lock, const std::string& data_path);

}  // namespace nk
