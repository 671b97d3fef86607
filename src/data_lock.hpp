// One copy of the program per data file: an exclusive advisory lock on a file beside it, which the
// system drops with the process however it ends. What keeps the data whatever happens to the lock
// is the data file's version (data_version.hpp).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "files.hpp"

namespace nk {

enum class LockState {
  held,         // this process holds the lock
  taken,        // another process holds it
  unavailable,  // no lock could be taken here (see `reason`), or it was let go; the program runs without one
};

struct DataLock {
  LockState state = LockState::unavailable;
  std::string path{};           // the lock file
  // held: the locked descriptor; the lock lasts while it is open. Kept when the lock could not be
  // taken again (unavailable), since it may still guard the file.
  FileDescriptor fd{};
  std::optional<pid_t> holder{};  // taken: the other copy's process id, while that process exists
  std::string reason{};         // unavailable: why
  // held: the held file as its descriptor told when the lock was taken, for the watch.
  dev_t device = 0;
  ino_t inode = 0;
  double watched_at = 0;  // the `now` of the last watch
};

// The lock file beside a data file's final target: "data.json.lock".
std::string lock_file_path(const std::string& target);

// Takes the lock without waiting, on the lock file beside the final target of the data file's
// links, so that every path that reaches one file meets one lock. Makes the data file's folder when
// it is missing (not a link's target's). Only a regular file at the lock file's name is opened
// (never through a link, never blocking); a new one is 0600. One that cannot be opened for writing
// is locked all the same, through a descriptor for reading; a copy that finds such a file locked
// names no process, since its holder could not have written its id. When held and writable, the
// file names this process; its descriptor is closed on exec, not passed on.
DataLock lock_data_file(const std::string& data_path);

// Before a save, with `target` the final target of the data file's links as the save found it: a
// held lock whose file no longer stands at its name (its folder deleted, the file replaced), or
// whose name is no longer beside `target` (a link removed or pointed elsewhere), is taken again,
// the folder made again as needed; so is a lock that was unavailable. The held descriptor is given
// up only for a lock now held, or when another copy holds the new one (taken: this one must save
// nothing more and quit); any other outcome keeps it and leaves the lock unavailable, to be tried
// again before the next save. Taken is left as it is.
void keep_data_lock(DataLock& lock, const std::string& data_path, const std::string& target);

// Whether the file at a held lock's name is still the one held: one look at the name. False for
// a lock not held.
bool lock_file_in_place(const DataLock& lock);

// Lets go of the lock for a copy that writes nothing more: held on while it quits, the lock would
// send away the copy that wrote the file as well.
void let_go_of_lock(DataLock& lock);

// The message for standard error (say() adds the program's name); none when the lock is held.
// Paths are escaped.
std::optional<std::string> lock_message(const DataLock& lock, const std::string& data_path);

}  // namespace nk
