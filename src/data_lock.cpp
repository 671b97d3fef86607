#include "data_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "files.hpp"

namespace nk {
namespace {

DataLock unavailable(std::string reason) {
  return DataLock{LockState::unavailable, -1, std::nullopt, std::move(reason)};
}

// The process id a lock file names: decimal digits ending in a newline, as name_this_process writes
// them; anything else (a file still being written, or foreign bytes) names nobody.
std::optional<pid_t> holder_named_in(int fd) {
  char buf[24];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  long long pid = 0;
  ssize_t at = 0;
  for (; at < n && buf[at] >= '0' && buf[at] <= '9'; ++at) {
    pid = pid * 10 + (buf[at] - '0');
    if (pid > INT_MAX) return std::nullopt;
  }
  if (at == 0 || at >= n || buf[at] != '\n' || pid == 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Writes this process's id into the locked file, for the message of a copy that finds it taken.
// A file with a second name (a hard link) may be one the user keeps elsewhere: it is not written.
void name_this_process(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_nlink != 1) return;
  const std::string text = std::to_string(::getpid()) + "\n";
  // Written over the old id and then cut, so that a reader never finds the file empty.
  if (::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
    (void)::ftruncate(fd, static_cast<off_t>(text.size()));
}

}  // namespace

std::string lock_file_path(const std::string& data_path) { return data_path + ".lock"; }

DataLock lock_data_file(const std::string& data_path) {
  const std::string path = lock_file_path(data_path);
  // On the first start the folder is missing; a lock file elsewhere would not meet a later copy's.
  if (FileResult r = create_folders(parent_of(path)); !is_ok(r)) return unavailable(file_error_text(r));
  int fd = -1;
  if (FileResult r = open_regular_file(path, O_RDWR | O_CREAT, false, fd); !is_ok(r))
    return unavailable(file_error_text(r));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    DataLock lock = err == EWOULDBLOCK ? DataLock{LockState::taken, -1, holder_named_in(fd), {}}
                                       : unavailable(os_error(err));
    ::close(fd);
    return lock;
  }
  name_this_process(fd);
  return DataLock{LockState::held, fd, std::nullopt, {}};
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
      return "nuvelara-kwint: cannot lock " + lock_file_path(data_path) + " (" + lock.reason +
             "), a second copy will not be kept out\n";
  }
  return std::nullopt;
}

}  // namespace nk
