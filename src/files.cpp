#include "files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "messages.hpp"

#if !defined(RENAME_NOREPLACE) && !defined(RENAME_EXCL)
#error "no rename that refuses to replace: a set-aside file could be written over"
#endif

namespace nk {

FileResult file_not_regular(mode_t mode) {
  return {.status = FileStatus::not_regular, .type = static_cast<mode_t>(mode & S_IFMT)};
}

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
  const std::string at = result.refused.empty() ? "" : shown_path(result.refused) + ": ";
  switch (result.status) {
    case FileStatus::ok: break;
    case FileStatus::failed: return at + os_error(result.err);
    case FileStatus::not_regular: return at + not_regular_text(result.type);
    case FileStatus::too_large:
      return at + std::to_string(result.size) + " bytes, over the limit of " + std::to_string(result.limit) + " bytes";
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

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int FileDescriptor::close() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  fd_ = -1;
  // Never retried: after EINTR the descriptor is gone on both systems, and its number may already
  // be another thread's.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

namespace {

// The modification and status-change times: st_mtim and st_ctim on Linux, st_mtimespec and
// st_ctimespec on Darwin; a system has one of the two pairs.
template <class Stat>
auto modified_of(const Stat& st) -> decltype(st.st_mtim) {
  return st.st_mtim;
}
template <class Stat>
auto modified_of(const Stat& st) -> decltype(st.st_mtimespec) {
  return st.st_mtimespec;
}
template <class Stat>
auto status_changed_of(const Stat& st) -> decltype(st.st_ctim) {
  return st.st_ctim;
}
template <class Stat>
auto status_changed_of(const Stat& st) -> decltype(st.st_ctimespec) {
  return st.st_ctimespec;
}

FileFacts facts_from(const struct stat& st) {
  const auto modified = modified_of(st);
  const auto changed = status_changed_of(st);
  return FileFacts{.type = static_cast<mode_t>(st.st_mode & S_IFMT),
                   .device = st.st_dev,
                   .inode = st.st_ino,
                   .links = st.st_nlink,
                   .modified_secs = static_cast<std::int64_t>(modified.tv_sec),
                   .modified_nanos = static_cast<long>(modified.tv_nsec),
                   .changed_secs = static_cast<std::int64_t>(changed.tv_sec),
                   .changed_nanos = static_cast<long>(changed.tv_nsec)};
}

// The failure names `file` when it is not the file the caller asked about.
FileResult refused_at(FileResult r, const std::string& file, const std::string& asked) {
  if (file != asked) r.refused = file;
  return r;
}

FileResult failed_on(int err, const std::string& file, const std::string& asked) {
  return refused_at(file_failed(err), file, asked);
}

// Makes a new name in the folder durable; failures are ignored.
void sync_folder(const std::string& folder) {
  const FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.is_open()) (void)::fsync(fd.get());
}

// Reads to the end, keeping at most `limit` bytes: a file that holds more than its size said (it
// grew, or the system does not know its size) is too large as well.
FileResult read_all(const FileDescriptor& fd, std::uint64_t size, std::uint64_t limit, std::string& out) {
  out.reserve(static_cast<std::size_t>(size));
  char buf[1 << 16];
  while (true) {
    // One byte past the limit is enough to tell.
    const std::uint64_t left = limit - out.size();
    const std::size_t want = left < sizeof buf ? static_cast<std::size_t>(left) + 1 : sizeof buf;
    const ssize_t n = ::read(fd.get(), buf, want);
    if (n == 0) return file_ok();
    if (n < 0) {
      if (errno == EINTR) continue;
      return file_failed(errno);
    }
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return file_too_large(std::max<std::uint64_t>(size, out.size()), limit);
  }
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

// Writes all bytes and syncs; 0 or an errno value.
int write_and_sync(const FileDescriptor& fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return sync_content(fd.get());
}

// A new file holding `bytes` with the permission bits `mode`, whatever the umask; a file that could
// not be written whole is removed again. The folder is not synced here. `written`, when given, gets
// the file as written.
FileResult create_file(const std::string& path, std::string_view bytes, mode_t mode, FileFacts* written = nullptr) {
  // Never through a link planted at the name: O_EXCL fails on anything there, links included, and
  // O_NOFOLLOW refuses a link should a system follow one despite O_EXCL.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.is_open()) return file_failed(errno);
  // A file system without permission bits refuses this; its files have no mode to keep.
  (void)::fchmod(fd.get(), mode);
  int err = write_and_sync(fd, bytes);
  if (err == 0 && written) err = look_at(fd, *written).err;
  if (err == 0) err = fd.close();
  if (err != 0) {
    ::unlink(path.c_str());
    return file_failed(err);
  }
  return file_ok();
}

}  // namespace

FileResult look_at(const std::string& path, LookAt at, FileFacts& out) {
  struct stat st{};
  const char* p = path.empty() ? "." : path.c_str();
  if ((at == LookAt::target ? ::stat(p, &st) : ::lstat(p, &st)) != 0) return file_failed(errno);
  out = facts_from(st);
  return file_ok();
}

FileResult look_at(const FileDescriptor& fd, FileFacts& out) {
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return file_failed(errno);
  out = facts_from(st);
  return file_ok();
}

bool exists(const std::string& path, LookAt at) {
  FileFacts facts;
  return is_ok(look_at(path, at, facts));
}

bool is_link(const std::string& path) {
  FileFacts facts;
  return is_ok(look_at(path, LookAt::name, facts)) && S_ISLNK(facts.type);
}

bool is_folder(const std::string& path) {
  FileFacts facts;
  return is_ok(look_at(path, LookAt::target, facts)) && S_ISDIR(facts.type);
}

FileResult open_regular_file(const std::string& path, Access access, Links links, Missing missing,
                             FileDescriptor& fd) {
  fd = FileDescriptor();
  // Looked at before opening, so that no device or FIFO is ever opened and a socket is told apart
  // from a file that cannot be opened. A missing file is made only when asked to.
  FileFacts facts;
  bool create = false;
  if (const FileResult r = look_at(path, links == Links::follow ? LookAt::target : LookAt::name, facts); is_ok(r)) {
    if (!S_ISREG(facts.type)) return file_not_regular(facts.type);
  } else if (r.err != ENOENT || missing == Missing::fail) {
    return r;
  } else {
    create = true;
  }
  // Something else may have taken the file's place since: a FIFO opened without O_NONBLOCK would
  // wait for a writer forever, and the opened descriptor is what counts. A file is made only where
  // nothing stood, so that its mode is known to be this call's.
  const int flags = (access == Access::read ? O_RDONLY : O_RDWR) | (create ? O_CREAT | O_EXCL : 0) |
                    (links == Links::refuse ? O_NOFOLLOW : 0) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  FileDescriptor opened(::open(path.c_str(), flags, 0600));
  // Made by another process in between: that file is opened as it is.
  if (!opened.is_open() && create && errno == EEXIST) return open_regular_file(path, access, links, Missing::fail, fd);
  if (!opened.is_open()) return file_failed(errno);
  // The umask may take from 0600 (0400 under umask 277, nothing under 777); a file system without
  // permission bits refuses the change and has no mode to fix.
  if (create) (void)::fchmod(opened.get(), 0600);
  struct stat st{};
  if (::fstat(opened.get(), &st) != 0) return file_failed(errno);
  if (!S_ISREG(st.st_mode)) return file_not_regular(st.st_mode);
  fd = std::move(opened);
  return file_opened(static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)));
}

FileResult read_regular_file(const std::string& path, std::uint64_t limit, std::string& out) {
  FileFacts read;
  return read_regular_file(path, limit, out, read);
}

FileResult read_regular_file(const std::string& path, std::uint64_t limit, std::string& out, FileFacts& read) {
  out.clear();
  FileDescriptor fd;
  const FileResult opened = open_regular_file(path, Access::read, Links::follow, Missing::fail, fd);
  if (!is_ok(opened)) return opened;
  if (FileResult r = look_at(fd, read); !is_ok(r)) return r;
  // The size only decides whether to read at all; the read itself stops past the limit.
  if (opened.size > limit) return file_too_large(opened.size, limit);
  // Non-blocking was for the open only: a network file system may answer EAGAIN to reads.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return file_failed(errno);
  FileResult result = read_all(fd, opened.size, limit, out);
  if (is_ok(result)) {
    // Read whole: a close that fails now loses nothing.
    (void)fd.close();
  } else {
    out.clear();
  }
  return result;
}

FileResult final_target(const std::string& path, std::string& out) {
  // As many links as Linux follows in one path; more is taken for a loop.
  constexpr int kMaxLinks = 40;
  out = path;
  for (int links = 0;; ++links) {
    struct stat st{};
    if (::lstat(out.c_str(), &st) != 0) return errno == ENOENT ? file_ok() : failed_on(errno, out, path);
    if (!S_ISLNK(st.st_mode)) return file_ok();
    if (links == kMaxLinks) return file_failed(ELOOP);
    std::array<char, 4096> buf;
    const ssize_t n = ::readlink(out.c_str(), buf.data(), buf.size());
    if (n < 0) return failed_on(errno, out, path);
    if (static_cast<std::size_t>(n) == buf.size()) return failed_on(ENAMETOOLONG, out, path);
    const std::string to(buf.data(), static_cast<std::size_t>(n));
    // A relative link is relative to the folder that holds it.
    const std::string folder = parent_of(out);
    if (to.empty() || to.front() == '/' || folder.empty()) out = to;
    else out = folder == "/" ? "/" + to : folder + "/" + to;
  }
}

FileResult replace_file(const std::string& path, std::string_view bytes, std::string_view tmp_extension) {
  // Through a link, the temporary file goes beside the final target, so the rename stays in one
  // folder and replaces the target; the link itself is never written over.
  std::string target;
  if (FileResult r = final_target(path, target); !is_ok(r)) return r;
  FileFacts written;
  return replace_final_target(path, target, bytes, tmp_extension, written);
}

FileResult replace_final_target(const std::string& path, const std::string& target, std::string_view bytes,
                                std::string_view tmp_extension, FileFacts& written, TempName temp_name,
                                const std::function<LastLook()>& last_look) {
  // Every name is made before anything is written, so that running out of memory cannot stop a
  // replacement halfway and leave its temporary file.
  const std::string folder = parent_of(target);
  std::string tmp = with_extension(target, tmp_extension);
  const std::string own_stem = std::string(tmp_extension) + "-" + std::to_string(::getpid()) + "-";
  mode_t mode = 0600;
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failed_on(EISDIR, target, path);
    if (!S_ISREG(st.st_mode)) return refused_at(file_not_regular(st.st_mode), target, path);
    mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    return failed_on(errno, target, path);
  } else if (!is_folder(folder)) {
    return failed_on(ENOENT, target, path);
  }
  if (temp_name == TempName::fixed) {
    // Whatever is at the temporary name goes first, a link planted there or a file left by a killed
    // save; removing a link leaves what it points to alone. A folder there fails alike on both
    // systems (Darwin's unlink answers EPERM for one).
    if (FileResult r = remove_file(tmp); !is_ok(r)) return refused_at(std::move(r), tmp, path);
    // Synced before the rename, so that after a power loss the file is either the old one or the new one.
    if (FileResult r = create_file(tmp, bytes, mode, &written); !is_ok(r)) return refused_at(std::move(r), tmp, path);
  } else {
    // Another process may be writing beside under the same rule: nothing is removed, and a name
    // that is taken (a process of the same id before) is passed over.
    for (unsigned n = 0;; ++n) {
      tmp = with_extension(target, own_stem + std::to_string(n));
      FileResult r = create_file(tmp, bytes, mode, &written);
      if (is_ok(r)) break;
      if (r.status != FileStatus::failed || r.err != EEXIST) return refused_at(std::move(r), tmp, path);
    }
  }
  // Writing and syncing take a while, and another writer may have saved meanwhile. The look may
  // run out of memory: the temporary file goes all the same.
  if (last_look) {
    LastLook look = LastLook::give_up;
    try {
      look = last_look();
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
    if (look == LastLook::give_up) {
      ::unlink(tmp.c_str());
      return file_ok();
    }
  }
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    // Only a temporary file gone from its name (another program took it) is its own fault; anything
    // else (a target the system will not replace, a folder that may not be written) concerns the
    // target.
    return failed_on(err, err == ENOENT ? tmp : target, path);
  }
  // `written` stays the file as written, before the rename: a look now could not tell a change
  // the rename made (its status-change time) from another program's write in place since.
  sync_folder(folder);
  return file_ok();
}

FileResult remove_temporary_file(const std::string& path, std::string_view tmp_extension) {
  std::string target;
  if (FileResult r = final_target(path, target); !is_ok(r)) return r;
  const std::string tmp = with_extension(target, tmp_extension);
  struct stat st{};
  if (::lstat(tmp.c_str(), &st) != 0) return errno == ENOENT ? file_ok() : file_failed(errno, tmp);
  // Only what a replacement leaves: anything else at the name is not this program's.
  if (!S_ISREG(st.st_mode)) return file_ok();
  if (::unlink(tmp.c_str()) != 0) return errno == ENOENT ? file_ok() : file_failed(errno, tmp);
  sync_folder(parent_of(tmp));
  return file_ok();
}

FileResult create_new_file(const std::string& path, std::string_view bytes) {
  FileResult r = create_file(path, bytes, 0600);
  if (is_ok(r)) sync_folder(parent_of(path));
  return r;
}

namespace {

// A rename that fails with EEXIST instead of replacing what has the new name: 0 or an errno value.
int rename_exclusive(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE)
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
#else
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0 ? 0 : errno;
#endif
}

// What the exclusive rename answers where the system or the volume does not have it.
bool no_exclusive_rename(int err) { return err == ENOSYS || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP; }

}  // namespace

FileResult move_to_free_name(const std::string& from, const std::string& to) {
  int err = rename_exclusive(from, to);
  if (err == 0) {
    sync_folder(parent_of(to));
    return file_ok();
  }
  if (!no_exclusive_rename(err)) return file_failed(err);
  // A hard link cannot replace what has the new name either; unlinking the old name then completes
  // the move.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
    if (::unlink(from.c_str()) != 0) {
      err = errno;
      // Gone already, removed by another program in between: the new name is the file's last and
      // stays. Otherwise the move is undone, and the file is where it was.
      if (err != ENOENT) {
        ::unlink(to.c_str());
        return file_failed(err);
      }
    }
    sync_folder(parent_of(to));
    return file_ok();
  }
  // No exclusive rename on this volume and no hard links either: a rename could replace a name
  // taken in between, so the file is not moved.
  return file_failed(errno);
}

namespace {

// create_folders, naming in a failure the folder refused when it is one above `asked`.
FileResult create_folders_for(const std::string& folder, const std::string& asked) {
  if (folder.empty()) return file_ok();
  struct stat st{};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? file_ok() : failed_on(ENOTDIR, folder, asked);
  if (FileResult r = create_folders_for(parent_of(folder), asked); !is_ok(r)) return r;
  // Private: anyone who may write in the folder could replace the data file. The umask may take
  // from 0700 too, hence the change of mode; only a folder made here gets it.
  if (::mkdir(folder.c_str(), 0700) != 0) return errno == EEXIST ? file_ok() : failed_on(errno, folder, asked);
  (void)::chmod(folder.c_str(), 0700);
  // The new folder's name is durable only once its parent is synced.
  sync_folder(parent_of(folder));
  return file_ok();
}

}  // namespace

FileResult create_folders(const std::string& folder) { return create_folders_for(folder, folder); }

FileResult remove_file(const std::string& path) {
  // One look, never following: a link goes, not what it reaches; a FIFO or a device is only a name.
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? file_ok() : file_failed(errno);
  if (S_ISDIR(st.st_mode)) return file_failed(EISDIR);
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? file_ok() : file_failed(errno);
  sync_folder(parent_of(path));
  return file_ok();
}

FileResult lock_exclusive(const FileDescriptor& fd) {
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? file_ok() : file_failed(errno);
}

FileResult read_at(const FileDescriptor& fd, std::uint64_t offset, std::size_t most, std::string& out) {
  out.resize(most);
  ssize_t n;
  do n = ::pread(fd.get(), out.data(), most, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int err = errno;
    out.clear();
    return file_failed(err);
  }
  out.resize(static_cast<std::size_t>(n));
  return file_ok();
}

FileResult overwrite(const FileDescriptor& fd, std::string_view bytes) {
  const ssize_t n = ::pwrite(fd.get(), bytes.data(), bytes.size(), 0);
  if (n < 0) return file_failed(errno);
  // A short write leaves the old bytes after the new ones: nothing is cut then.
  if (static_cast<std::size_t>(n) != bytes.size()) return file_failed(EIO);
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) return file_failed(errno);
  return file_ok();
}

bool open_standard_descriptors(const std::string& null_device) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one. Appending, so that what goes to 1 and to 2 never
    // overwrites each other where the null device is a file.
    const int opened = ::open(null_device.c_str(), O_RDWR | O_APPEND | O_NOCTTY);
    if (opened < 0) return false;
    if (opened != fd) {
      ::close(opened);
      return false;
    }
  }
  return true;
}

}  // namespace nk
