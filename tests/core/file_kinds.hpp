// Things other than a regular file, made at a path inside a test folder, and a guard for reads and
// opens that could block on them.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

namespace nk::test {

// A read or an open that blocks ends the process (the test program or its child) with SIGALRM
// instead of hanging the test.
struct Watchdog {
  Watchdog() { ::alarm(60); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

// What is at a path, links not followed: the bits of its mode a test looks at, its size when it is a
// regular file, and the device it stands for.
struct Found {
  mode_t mode;
  off_t size;
  dev_t device;
  bool operator==(const Found&) const = default;
};

// Failure messages show the fields rather than the record's bytes.
inline void PrintTo(const Found& f, std::ostream* os) {
  *os << "{mode 0" << std::oct << f.mode << std::dec << ", size " << f.size << ", device " << f.device << "}";
}

// None when nothing is at `path`. `mode_bits`: S_IFMT for the type alone, ~mode_t{0} for the
// permissions as well.
inline std::optional<Found> found_at(const std::string& path, mode_t mode_bits) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  return Found{st.st_mode & mode_bits, S_ISREG(st.st_mode) ? st.st_size : 0, device ? st.st_rdev : 0};
}

// A socket file at `path`; false (errno says why) when it cannot be made here.
inline bool make_socket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);  // the socket file stays
  return made;
}

// Linux's numbers of character devices: minor 3 behaves like a null device (reads end at once),
// minor 5 like a zero device (reads give zeros without end).
enum class DeviceLike : unsigned { null_device = 3, zero_device = 5 };

// A character device node at `path`, which is inside a test folder: nothing of the machine's own
// /dev is touched. False (errno says why) when it cannot be made here: only root may make one, and
// only where the system lets it.
inline bool make_device_node(const std::string& path, DeviceLike like) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, static_cast<unsigned>(like))) == 0;
}

// Says why a table's row does not run here, and the loop goes on to the next row.
inline void say_skipped(const std::string& what, const std::string& why) {
  std::printf("skipped: %s: %s\n", what.c_str(), why.c_str());
}

// The same, the reason being the last failed call's errno.
inline void say_skipped(const std::string& what) { say_skipped(what, std::strerror(errno)); }

}  // namespace nk::test
