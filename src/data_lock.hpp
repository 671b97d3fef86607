// One copy of the program per data file: an exclusive advisory lock on a file beside it, which the
// system drops with the process however it ends; and, what keeps the data whatever happens to the
// lock, no save over a data file another program has written.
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
  changed,      // another program changed the data file since this copy last read or wrote it
};

// The data file as this copy last read or wrote it.
struct SeenDataFile {
  bool present = false;  // false: there was no file
  FileFacts facts{};     // present: that file
};

struct DataLock {
  LockState state = LockState::unavailable;
  std::string path{};           // the lock file
  // held: the locked descriptor; the lock lasts while it is open. Kept when the lock could not be
  // taken again (unavailable), since it may still guard the file; let go once changed.
  FileDescriptor fd{};
  std::optional<pid_t> holder{};  // taken: the other copy's process id, while that process exists
  std::string reason{};         // unavailable: why
  std::optional<SeenDataFile> seen{};  // none until start-up has read the data file: nothing compared
  // held: the held file as its descriptor told when the lock was taken, for the watch.
  dev_t device = 0;
  ino_t inode = 0;
  double watched_at = 0;  // the `now` of the last watch
};

// Taken or changed: this copy must save nothing more and quit.
inline bool gives_way(const DataLock& lock) {
  return lock.state == LockState::taken || lock.state == LockState::changed;
}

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
// again before the next save. Taken and changed are left as they are.
void keep_data_lock(DataLock& lock, const std::string& data_path, const std::string& target);

// Whether the file at a held lock's name is still the one held: one look at the name. False for
// a lock not held.
bool lock_file_in_place(const DataLock& lock);

// Before a save, after keep_data_lock: when `seen` is known and a regular file stands at `target`
// that is not the one seen (another file, or the one seen changed since), the lock turns changed
// and its descriptor is let go, since this copy writes nothing more.
// A missing file, or anything but a regular file or a link, leaves the lock as it is: a save writes
// the one and refuses the other as before. Failed when what is at `target` cannot be looked at: the
// save must not write then.
FileResult check_data_file(DataLock& lock, const std::string& target);

// The line for standard error, with its newline; none when the lock is held. Paths are escaped.
std::optional<std::string> lock_message(const DataLock& lock, const std::string& data_path);

}  // namespace nk
