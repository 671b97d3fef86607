#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nk {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// Reads to the end and closes the descriptor; 0 or an errno value.
int read_and_close(int fd, std::string& out) {
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  int err = 0;
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return err;
}

// Pushes the descriptor's data to the disk; 0 or an errno value. Where the system has
// F_FULLFSYNC (macOS), fsync leaves the data in the drive's cache, so that is asked first; a
// volume that does not support it gets fsync.
int sync_to_disk(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
  if (errno != ENOTSUP && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOTTY) return errno;
#endif
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Writes all bytes, syncs and closes the descriptor; 0 or an errno value.
int write_sync_close(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  if (const int err = sync_to_disk(fd); err) {
    ::close(fd);
    return err;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace

int read_whole_file(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  return read_and_close(fd, out);
}

int read_regular_file(const std::string& path, std::string& out, mode_t& type) {
  // Looked at before opening, so that no device is opened and a socket is told apart from a
  // file that cannot be opened.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return errno;
  type = st.st_mode & S_IFMT;
  if (!S_ISREG(st.st_mode)) return kNotRegular;
  // Something else may have taken the file's place since: a FIFO opened without O_NONBLOCK would
  // wait for a writer forever, and the opened descriptor is what counts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  type = st.st_mode & S_IFMT;
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNotRegular;
  }
  // Non-blocking was for the open only: a network file system may answer EAGAIN to reads.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  return read_and_close(fd, out);
}

std::string not_regular_text(mode_t type) {
  const char* what = S_ISFIFO(type)  ? "a FIFO"
                     : S_ISSOCK(type) ? "a socket"
                     : S_ISCHR(type)  ? "a character device"
                     : S_ISBLK(type)  ? "a block device"
                     : S_ISDIR(type)  ? "a folder"
                                      : "something else";
  return std::string(what) + ", not a regular file";
}

int final_target(const std::string& path, std::string& out) {
  // As many links as Linux follows in one path; more is taken for a loop.
  constexpr int kMaxLinks = 40;
  out = path;
  for (int links = 0;; ++links) {
    struct stat st{};
    if (::lstat(out.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (links == kMaxLinks) return ELOOP;
    std::array<char, 4096> buf;
    const ssize_t n = ::readlink(out.c_str(), buf.data(), buf.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == buf.size()) return ENAMETOOLONG;
    const std::string to(buf.data(), static_cast<std::size_t>(n));
    // A relative link is relative to the folder that holds it.
    const std::string folder = parent_of(out);
    if (to.empty() || to.front() == '/' || folder.empty()) out = to;
    else out = folder == "/" ? "/" + to : folder + "/" + to;
  }
}

bool is_folder(const std::string& path) {
  struct stat st{};
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int write_whole_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  return write_sync_close(fd, bytes);
}

int create_new_file(const std::string& path, std::string_view bytes) {
  // Never through a link planted at the name: O_EXCL fails on anything there, links included, and
  // O_NOFOLLOW refuses a link should a system follow one despite O_EXCL.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  return write_sync_close(fd, bytes);
}

namespace {

// What linkat answers on a volume without hard links (FAT, exFAT, some network shares), where
// rename still works.
bool no_hard_links(int err) {
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EXDEV || err == EMLINK;
}

}  // namespace

int move_to_free_name(const std::string& from, const std::string& to) {
  // rename() would replace whatever has the new name; a hard link cannot, and unlinking the old
  // name then completes the move. Plain POSIX on both systems.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    const int err = errno;
    if (!no_hard_links(err)) return err;
    // Only onto a free name; no portable call closes the moment between the look and the rename.
    struct stat st{};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

int create_folders(const std::string& folder) {
  if (folder.empty()) return 0;
  struct stat st{};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (const int err = create_folders(parent_of(folder)); err) return err;
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return 0;
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  sync_to_disk(fd);
  ::close(fd);
}

}  // namespace nk
