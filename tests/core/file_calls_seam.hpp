// A seam in the test program around the C library's file calls (libc_interpose.c): while armed, it
// records the calls on paths in one folder, can change what is at a path just before it is opened,
// and can answer a link or a read with an error, as other volumes and other programs would.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nk::test {

struct SeamPlan {
  std::string folder{};  // calls on this folder and the paths in it are seen
  // Runs once, just before the first open of `swap_path` (after any look at it before the open).
  std::string swap_path{};
  std::function<void()> swap{};
  // Runs once, just before the first rename in the folder.
  std::function<void()> before_rename{};
  // Runs once, just after the first rename in the folder that succeeded.
  std::function<void()> after_rename{};
  // Runs once, just after the first open of a path that starts with `opened_prefix`.
  std::string opened_prefix{};
  std::function<void()> after_open{};
  int link_error = 0;                    // linkat in the folder answers this instead of linking
  int exclusive_rename_error = 0;        // a rename that may not replace answers this, as on a
                                         // volume without one
  int rename_error = 0;                  // every rename in the folder answers this (EXDEV: as across
                                         // volumes, where a link fails alike)
  std::string unlink_path{};             // unlink of this path answers `unlink_error`
  int unlink_error = 0;
  std::string close_path{};              // a close of a descriptor opened from this path closes it
  int close_error = 0;                   // and then answers this (EINTR: a signal came)
  int lock_error = 0;                    // flock on a descriptor opened from the folder answers this
  // lstat of `other_device_path` tells what is at `other_device_like` (its inode number), as a file
  // on another device would: the same number there names another file.
  std::string other_device_path{};
  std::string other_device_like{};
  // The `look_error_at`-th lstat of `look_error_path` (counted from 1) answers `look_error`; the
  // others look as usual.
  std::string look_error_path{};
  int look_error = 0;
  int look_error_at = 1;
  bool eagain_when_nonblocking = false;  // reads on non-blocking descriptors answer EAGAIN, as some
                                         // network file systems may
  // Reads from the folder's files past this many bytes in all see the end of the file, so that a
  // device read without end stops.
  std::size_t read_limit = std::size_t{8} << 20;
};

// Arms the seam for its lifetime. The calls it saw read "open P", "sync P", "rename P Q",
// "rename-exclusive P Q" (one that may not replace Q), "link P Q" and "unlink P", in order, with each path relative to the folder ("." for the folder);
// "sync P" is a sync of a descriptor that was opened from P.
class ArmedSeam {
 public:
  explicit ArmedSeam(SeamPlan plan);
  ~ArmedSeam();
  ArmedSeam(const ArmedSeam&) = delete;
  ArmedSeam& operator=(const ArmedSeam&) = delete;

  std::vector<std::string> calls() const;
  // True when reads reached the limit and were answered with the end of the file.
  bool read_past_limit() const;
};

}  // namespace nk::test
