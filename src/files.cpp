#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nk {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::string not_regular_text(mode_t type) {
  const char* what = S_ISFIFO(type)  ? "a FIFO"
                     : S_ISSOCK(type) ? "a socket"
                     : S_ISCHR(type)  ? "a character device"
                     : S_ISBLK(type)  ? "a block device"
                     : S_ISDIR(type)  ? "a folder"
                     : S_ISLNK(type)  ? "a link"
                                      : "something else";
  return std::string(what) + ", not a regular file";
}

std::string file_error_text(const FileResult& result) {
  switch (result.status) {
    case FileStatus::ok: break;
    case FileStatus::failed: return os_error(result.err);
    case FileStatus::not_regular: return not_regular_text(result.type);
    case FileStatus::too_large:
      return std::to_string(result.size) + " bytes, over the limit of " + std::to_string(result.limit) + " bytes";
  }
  return "no error";
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string with_extension(const std::string& path, std::string_view extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) dot = path.size();
  return path.substr(0, dot) + "." + std::string(extension);
}

namespace {

FileResult too_large(std::uint64_t size, std::uint64_t limit) { return {FileStatus::too_large, 0, 0, size, limit}; }
FileResult not_regular(mode_t mode) { return {FileStatus::not_regular, 0, static_cast<mode_t>(mode & S_IFMT), 0}; }

// Reads to the end and closes the descriptor, keeping at most `limit` bytes: a file that holds
// more than its size said (it grew, or the system does not know its size) is too large as well.
FileResult read_and_close(int fd, std::uint64_t size, std::uint64_t limit, std::string& out) {
  out.reserve(static_cast<std::size_t>(size));
  char buf[1 << 16];
  FileResult result;
  while (true) {
    // One byte past the limit is enough to tell.
    const std::uint64_t left = limit - out.size();
    const std::size_t want = left < sizeof buf ? static_cast<std::size_t>(left) + 1 : sizeof buf;
    const ssize_t n = ::read(fd, buf, want);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result = file_failed(errno);
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) {
      result = too_large(std::max<std::uint64_t>(size, out.size()), limit);
      break;
    }
  }
  ::close(fd);
  if (!is_ok(result)) out.clear();
  return result;
}

// The promise of a save is the old file or the new one, whole. On macOS fsync leaves the data in
// the drive's cache, and F_FULLFSYNC would flush the whole cache on every save; a barrier orders
// the file's content before the rename that follows, which is all the promise needs: a power loss
// may cost the last save, never the file. A volume without barriers gets fsync. 0 or an errno value.
int sync_content(int fd) {
#ifdef F_BARRIERFSYNC
  if (::fcntl(fd, F_BARRIERFSYNC) == 0) return 0;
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
  if (const int err = sync_content(fd); err) {
    ::close(fd);
    return err;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

// A new file holding `bytes` with the permission bits `mode`, whatever the umask; a file that could
// not be written whole is removed again.
FileResult create_file(const std::string& path, std::string_view bytes, mode_t mode) {
  // Never through a link planted at the name: O_EXCL fails on anything there, links included, and
  // O_NOFOLLOW refuses a link should a system follow one despite O_EXCL.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return file_failed(errno);
  // A file system without permission bits refuses this; its files have no mode to keep.
  (void)::fchmod(fd, mode);
  if (const int err = write_sync_close(fd, bytes)) {
    ::unlink(path.c_str());
    return file_failed(err);
  }
  return file_ok();
}

}  // namespace

FileResult open_regular_file(const std::string& path, int flags, bool follow_links, int& fd) {
  fd = -1;
  // Looked at before opening, so that no device or FIFO is ever opened and a socket is told apart
  // from a file that cannot be opened. A missing file is made only when asked to.
  struct stat st{};
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0) {
    if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  } else if (errno != ENOENT || !(flags & O_CREAT)) {
    return file_failed(errno);
  }
  // Something else may have taken the file's place since: a FIFO opened without O_NONBLOCK would
  // wait for a writer forever, and the opened descriptor is what counts.
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  const int opened = ::open(path.c_str(), flags, 0600);
  if (opened < 0) return file_failed(errno);
  if (::fstat(opened, &st) != 0) {
    const int err = errno;
    ::close(opened);
    return file_failed(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(opened);
    return not_regular(st.st_mode);
  }
  fd = opened;
  return {FileStatus::ok, 0, 0, static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0))};
}

FileResult read_regular_file(const std::string& path, std::uint64_t limit, std::string& out) {
  out.clear();
  int fd = -1;
  const FileResult opened = open_regular_file(path, O_RDONLY, true, fd);
  if (!is_ok(opened)) return opened;
  // The size only decides whether to read at all; the read itself stops past the limit.
  const std::uint64_t size = opened.size;
  if (size > limit) {
    ::close(fd);
    return too_large(size, limit);
  }
  // Non-blocking was for the open only: a network file system may answer EAGAIN to reads.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    return file_failed(err);
  }
  return read_and_close(fd, size, limit, out);
}

FileResult final_target(const std::string& path, std::string& out) {
  // As many links as Linux follows in one path; more is taken for a loop.
  constexpr int kMaxLinks = 40;
  out = path;
  for (int links = 0;; ++links) {
    struct stat st{};
    if (::lstat(out.c_str(), &st) != 0) return errno == ENOENT ? file_ok() : file_failed(errno);
    if (!S_ISLNK(st.st_mode)) return file_ok();
    if (links == kMaxLinks) return file_failed(ELOOP);
    std::array<char, 4096> buf;
    const ssize_t n = ::readlink(out.c_str(), buf.data(), buf.size());
    if (n < 0) return file_failed(errno);
    if (static_cast<std::size_t>(n) == buf.size()) return file_failed(ENAMETOOLONG);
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

FileResult replace_file(const std::string& path, std::string_view bytes, std::string_view tmp_extension) {
  // Through a link, the temporary file goes beside the final target, so the rename stays in one
  // folder and replaces the target; the link itself is never written over.
  std::string target;
  if (FileResult r = final_target(path, target); !is_ok(r)) return r;
  mode_t mode = 0600;
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return file_failed(EISDIR);
    if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
    mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    return file_failed(errno);
  } else if (!is_folder(parent_of(target))) {
    return file_failed(ENOENT);
  }
  const std::string tmp = with_extension(target, tmp_extension);
  // Whatever is at the temporary name goes first, a link planted there or a file left by a killed
  // save; unlinking a link leaves what it points to alone.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return file_failed(errno);
  // Synced before the rename, so that after a power loss the file is either the old one or the new one.
  if (FileResult r = create_file(tmp, bytes, mode); !is_ok(r)) return r;
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return file_failed(err);
  }
  sync_folder(parent_of(target));
  return file_ok();
}

FileResult create_new_file(const std::string& path, std::string_view bytes) { return create_file(path, bytes, 0600); }

namespace {

// What linkat answers on a volume without hard links (FAT, exFAT, some network shares), where
// rename still works.
bool no_hard_links(int err) {
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EXDEV || err == EMLINK;
}

}  // namespace

FileResult move_to_free_name(const std::string& from, const std::string& to) {
  // rename() would replace whatever has the new name; a hard link cannot, and unlinking the old
  // name then completes the move. Plain POSIX on both systems.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    const int err = errno;
    if (!no_hard_links(err)) return file_failed(err);
    // Only onto a free name; no portable call closes the moment between the look and the rename.
    struct stat st{};
    if (::lstat(to.c_str(), &st) == 0) return file_failed(EEXIST);
    if (errno != ENOENT) return file_failed(errno);
    return std::rename(from.c_str(), to.c_str()) == 0 ? file_ok() : file_failed(errno);
  }
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    return file_failed(err);
  }
  return file_ok();
}

FileResult create_folders(const std::string& folder) {
  if (folder.empty()) return file_ok();
  struct stat st{};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? file_ok() : file_failed(ENOTDIR);
  if (FileResult r = create_folders(parent_of(folder)); !is_ok(r)) return r;
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return file_failed(errno);
  return file_ok();
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace nk
