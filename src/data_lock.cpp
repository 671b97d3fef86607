#include "data_lock.hpp"

#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace nk {
namespace {

DataLock unavailable(std::string path, std::string reason) {
  return DataLock{.state = LockState::unavailable, .path = std::move(path), .reason = std::move(reason)};
}

// The process id a lock file names: decimal digits ending in a newline, as name_this_process writes
// them, of a process that exists; anything else (a file still being written, foreign bytes, the id
// of a run that has ended) names nobody.
std::optional<pid_t> holder_named_in(const FileDescriptor& fd) {
  char buf[24];
  const ssize_t n = ::pread(fd.get(), buf, sizeof buf, 0);
  long long pid = 0;
  ssize_t at = 0;
  for (; at < n && buf[at] >= '0' && buf[at] <= '9'; ++at) {
    pid = pid * 10 + (buf[at] - '0');
    if (pid > INT_MAX) return std::nullopt;
  }
  if (at == 0 || at >= n || buf[at] != '\n' || pid == 0) return std::nullopt;
  // A holder that has not written its id yet leaves the previous run's there.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Writes this process's id into the locked file, for the message of a copy that finds it taken.
// A file with a second name (a hard link) may be one the user keeps elsewhere: it is not written.
void name_this_process(const FileDescriptor& fd) {
  FileFacts facts;
  if (!is_ok(look_at(fd, facts)) || facts.links != 1) return;
  const std::string text = std::to_string(::getpid()) + "\n";
  // Written over the old id and then cut, so that a reader never finds the file empty.
  if (::pwrite(fd.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
    (void)::ftruncate(fd.get(), static_cast<off_t>(text.size()));
}

// Whether the lock still guards the data file: the file at the lock's name beside the final target
// of the data file's links (a link removed or pointed elsewhere changes that place) is the one whose
// descriptor is held. Compared as files, not names: a second lock on the held file would fail
// against this process's own.
bool still_guards(const DataLock& lock, const std::string& data_path) {
  std::string target;
  FileFacts at_name, held;
  return is_ok(final_target(data_path, target)) &&
         is_ok(look_at(lock_file_path(target), Links::refuse, at_name)) && is_ok(look_at(lock.fd, held)) &&
         at_name.device == held.device && at_name.inode == held.inode;
}

}  // namespace

std::string lock_file_path(const std::string& target) { return target + ".lock"; }

DataLock lock_data_file(const std::string& data_path) {
  std::string target;
  if (FileResult r = final_target(data_path, target); !is_ok(r))
    return unavailable(lock_file_path(data_path), file_error_text(r));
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
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK) return unavailable(path, os_error(err));
    return DataLock{.state = LockState::taken, .path = path, .holder = holder_named_in(fd)};
  }
  if (writable) name_this_process(fd);
  return DataLock{.state = LockState::held, .path = path, .fd = std::move(fd)};
}

void keep_data_lock(DataLock& lock, const std::string& data_path) {
  if (lock.state != LockState::held || still_guards(lock, data_path)) return;
  // The new lock first: the old descriptor goes only once the file at the name is locked.
  DataLock again = lock_data_file(data_path);
  lock = std::move(again);
}

std::optional<std::string> lock_message(const DataLock& lock, const std::string& data_path) {
  switch (lock.state) {
    case LockState::held:
      return std::nullopt;
    case LockState::taken:
      return "nuvelara-kwint: another copy of the program" +
             (lock.holder ? " (process " + std::to_string(*lock.holder) + ")" : std::string()) + " uses " +
             data_path + ", quitting\n";
    case LockState::unavailable:
      return "nuvelara-kwint: cannot lock " + lock.path + " (" + lock.reason +
             "), a second copy will not be kept out\n";
  }
  return std::nullopt;
}

}  // namespace nk
