// One copy of the program per data file: an exclusive advisory lock on a file beside it, which the
// system drops with the process however it ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "files.hpp"

namespace nk {

enum class LockState {
  held,         // this process holds the lock
  taken,        // another process holds it
  unavailable,  // no lock could be taken here (see `reason`); the program runs without one
};

struct DataLock {
  LockState state = LockState::unavailable;
  std::string path{};           // the lock file
  FileDescriptor fd{};          // held: the locked descriptor; the lock lasts while it is open
  std::optional<pid_t> holder{};  // taken: the other copy's process id, while that process exists
  std::string reason{};         // unavailable: why
};

// The lock file beside a data file's final target: "data.json.lock".
std::string lock_file_path(const std::string& target);

// Takes the lock without waiting, on the lock file beside the final target of the data file's
// links, so that every path that reaches one file meets one lock. Makes the data file's folder when
// it is missing (not a link's target's). Only a regular file at the lock file's name is opened
// (never through a link, never blocking); a new one is 0600. One that cannot be opened for writing
// is locked all the same, through a descriptor for reading. When held and writable, the file names
// this process; its descriptor is closed on exec, not passed on.
DataLock lock_data_file(const std::string& data_path);

// Before a save: a held lock whose file no longer stands at its name (its folder deleted, the file
// replaced), or whose name is no longer beside the final target of the data file's links (a link
// removed or pointed elsewhere), is taken again, the folder made again as needed. Afterwards the lock is held, taken by
// another copy (this one must save nothing more and quit), or unavailable. Any other state is left
// as it is.
void keep_data_lock(DataLock& lock, const std::string& data_path);

// The line for standard error, with its newline; none when the lock is held.
std::optional<std::string> lock_message(const DataLock& lock, const std::string& data_path);

}  // namespace nk
