#include "data_lock.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "messages.hpp"

namespace nk {
namespace {

DataLock unavailable(std::string path, std::string reason) {
  return DataLock{.state = LockState::unavailable, .path = std::move(path), .reason = std::move(reason)};
}

// The process id a lock file names: decimal digits ending in a newline, as name_this_process writes
// them, of a process that exists; anything else (a file still being written, foreign bytes, the id
// of a run that has ended) names nobody.
std::optional<pid_t> holder_named_in(const FileDescriptor& fd) {
  std::string text;
  if (!is_ok(read_at(fd, 0, 24, text))) return std::nullopt;
  long long pid = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    pid = pid * 10 + (text[at] - '0');
    if (pid > INT_MAX) return std::nullopt;
  }
  if (at == 0 || at >= text.size() || text[at] != '\n' || pid == 0) return std::nullopt;
  // A holder that has not written its id yet leaves the previous run's there.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Writes this process's id into the locked file, for the message of a copy that finds it taken.
// A file with a second name (a hard link) may be one the user keeps elsewhere: it is not written.
void name_this_process(const FileDescriptor& fd, const FileFacts& facts) {
  if (facts.links != 1) return;
  (void)overwrite(fd, std::to_string(::getpid()) + "\n");
}

// Whether the file at `name` is the one whose descriptor the lock holds. Compared as files, not
// names: a second lock on the held file would fail against this process's own.
bool holds_file_at(const DataLock& lock, const std::string& name) {
  FileFacts at_name;
  return lock.fd.is_open() && lock.inode != 0 && is_ok(look_at(name, LookAt::name, at_name)) &&
         at_name.device == lock.device && at_name.inode == lock.inode;
}

// Whether the lock still guards the data file: the file at the lock's name beside `target` (a link
// removed or pointed elsewhere changes that place) is the one held.
bool still_guards(const DataLock& lock, const std::string& target) {
  return holds_file_at(lock, lock_file_path(target));
}

// lock_data_file with the data file's final target found.
DataLock lock_beside(const std::string& data_path, const std::string& target) {
  const std::string path = lock_file_path(target);
  // On the first start the folder is missing; a lock file elsewhere would not meet a later copy's.
  // A link's target must have its folder, as for a save.
  if (target == data_path) {
    if (FileResult r = create_folders(parent_of(path)); !is_ok(r)) return unavailable(path, file_error_text(r));
  }
  FileDescriptor fd;
  bool writable = true;
  if (FileResult r = open_regular_file(path, Access::read_write, Links::refuse, Missing::create, fd); !is_ok(r)) {
    // A lock works as well on a descriptor for reading: a file its owner may not write still keeps
    // a second copy out. The first refusal is the one worth telling.
    if (r.status != FileStatus::failed || (r.err != EACCES && r.err != EROFS && r.err != EPERM) ||
        !is_ok(open_regular_file(path, Access::read, Links::refuse, Missing::fail, fd)))
      return unavailable(path, file_error_text(r));
    writable = false;
  }
  if (FileResult r = lock_exclusive(fd); !is_ok(r)) {
    // Only a lock held elsewhere is another copy; anything else (ENOLCK on a network volume) is no lock.
    if (r.err != EWOULDBLOCK) return unavailable(path, file_error_text(r));
    // A file this copy could not write, its holder could not either: what it holds is no id of theirs.
    return DataLock{.state = LockState::taken, .path = path, .holder = writable ? holder_named_in(fd) : std::nullopt};
  }
  // What the watch compares the file at the name with; a descriptor that cannot be looked at keeps
  // nothing, and the first watch takes the lock again.
  FileFacts held;
  const bool known = is_ok(look_at(fd, held));
  if (writable && known) name_this_process(fd, held);
  return DataLock{.state = LockState::held,
                  .path = path,
                  .fd = std::move(fd),
                  .device = known ? held.device : 0,
                  .inode = known ? held.inode : 0};
}

}  // namespace

std::string lock_file_path(const std::string& target) { return target + ".lock"; }

DataLock lock_data_file(const std::string& data_path) {
  std::string target;
  if (FileResult r = final_target(data_path, target); !is_ok(r))
    return unavailable(lock_file_path(data_path), file_error_text(r));
  return lock_beside(data_path, target);
}

bool lock_file_in_place(const DataLock& lock) {
  return lock.state == LockState::held && holds_file_at(lock, lock.path);
}

void keep_data_lock(DataLock& lock, const std::string& data_path, const std::string& target) {
  if (lock.state == LockState::taken) return;
  // The descriptor held guards the file again (its folder was only unreadable for a while).
  if (still_guards(lock, target)) {
    lock.state = LockState::held;
    lock.reason.clear();
    return;
  }
  // The new lock first: the old descriptor goes only once the file at the name is locked, or
  // another copy holds it.
  DataLock again = lock_beside(data_path, target);
  // Taken by this very descriptor: the held file came back to its name in between (moved away and
  // back by a tool). It still guards the file.
  if (again.state == LockState::taken && still_guards(lock, target)) {
    lock.state = LockState::held;
    lock.reason.clear();
    return;
  }
  if (again.state == LockState::held || again.state == LockState::taken) {
    lock = std::move(again);
    return;
  }
  lock.state = LockState::unavailable;
  lock.path = std::move(again.path);
  lock.reason = std::move(again.reason);
}

void let_go_of_lock(DataLock& lock) {
  (void)lock.fd.close();
  lock.state = LockState::unavailable;
}

std::optional<std::string> lock_message(const DataLock& lock, const std::string& data_path) {
  switch (lock.state) {
    case LockState::held:
      return std::nullopt;
    case LockState::taken:
      return "another copy of the program" +
             (lock.holder ? " (process " + std::to_string(*lock.holder) + ")" : std::string()) + " uses " +
             shown_path(data_path) + ", quitting";
    case LockState::unavailable:
      return "cannot lock " + shown_path(lock.path) + " (" + lock.reason + "), a second copy will not be kept out";
  }
  return std::nullopt;
}

}  // namespace nk
