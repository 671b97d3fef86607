/*
 * Holds the one shared state behind the nk_seam_* hooks that libc_interpose calls around each file
 * call. ArmedSeam creates the state and sets the atomic flag, and unsets the flag and deletes the
 * state when it ends. Hooks named for a call about to happen answer an error number or 0, or a
 * path for lstat. Hooks named for a finished call record it as a line of text. Plan callbacks are
 * taken out under the mutex with std::exchange, so each runs once, and they run after the mutex is
 * released, so their own file calls can enter the hooks without waiting on it.
 */
#include "file_calls_seam.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "libc_interpose.h"

namespace nk::test {
namespace {

struct SeamState {
  SeamPlan plan;
  std::vector<std::string> calls;
  std::map<int, std::string> opened;  // descriptors opened from the folder's paths, and from which
  // The sum of bytes read from descriptors in `opened`; compared with plan.read_limit.
  std::size_t bytes_read = 0;
  bool past_limit = false;
  int looks = 0;  // at plan.look_error_path
};

// Constant-initialized, so that calls made before main() find the seam unarmed.
std::atomic<bool> armed{false};
std::mutex guard;
SeamState* state = nullptr;
// Set while the plan's swap runs, whose own calls are not the code's.
thread_local bool swapping = false;

// Only the thread running the swap sees the seam unarmed, so calls from other threads are still
// seen during a swap.
bool is_armed() { return armed.load(std::memory_order_acquire) && !swapping; }

// The path relative to the folder, or nothing when it is elsewhere.
std::optional<std::string> in_folder(const std::string& folder, const char* path) {
  const std::string p = path;
  // With folder "/t/d": "/t/d/a/b" gives "a/b", while "/t/dx" and "/t/d/" give nothing.
  if (p == folder) return ".";
  if (p.size() > folder.size() + 1 && p.compare(0, folder.size(), folder) == 0 && p[folder.size()] == '/')
    return p.substr(folder.size() + 1);
  return std::nullopt;
}

// Records only when `path` is in the folder; a `to` outside it is kept as given.
void record(const char* what, const char* path, const char* to = nullptr) {
  if (!is_armed()) return;
  std::lock_guard lock(guard);
  const auto p = in_folder(state->plan.folder, path);
  if (!p) return;
  std::string call = std::string(what) + " " + *p;
  if (to) {
    const auto q = in_folder(state->plan.folder, to);
    call += " " + (q ? *q : std::string(to));
  }
  state->calls.push_back(call);
}

}  // namespace

ArmedSeam::ArmedSeam(SeamPlan plan) {
  std::lock_guard lock(guard);
  // The state exists before the release store, so a hook that sees `armed` with its acquire load
  // also sees the state.
  state = new SeamState{std::move(plan), {}, {}, 0, false, 0};
  armed.store(true, std::memory_order_release);
}

ArmedSeam::~ArmedSeam() {
  std::lock_guard lock(guard);
  // The flag is cleared before the state is deleted, so hooks that check it afterwards return
  // early.
  armed.store(false, std::memory_order_release);
  delete state;
  state = nullptr;
}

std::vector<std::string> ArmedSeam::calls() const {
  std::lock_guard lock(guard);
  return state->calls;
}

bool ArmedSeam::read_past_limit() const {
  std::lock_guard lock(guard);
  return state->past_limit;
}

}  // namespace nk::test

using nk::test::guard;
using nk::test::is_armed;
using nk::test::state;

extern "C" void nk_seam_opening(const char* path) {
  if (!is_armed()) return;
  std::function<void()> swap;
  {
    std::lock_guard lock(guard);
    // The plain string comparison needs swap_path spelled exactly as the path passed to open.
    if (state->plan.swap && state->plan.swap_path == path) swap = std::exchange(state->plan.swap, nullptr);
  }
  if (!swap) return;
  // Marks this thread so that the swap's own opens and renames are neither recorded nor given
  // errors.
  nk::test::swapping = true;
  swap();
  nk::test::swapping = false;
}

extern "C" void nk_seam_opened(const char* path, int fd) {
  if (!is_armed() || fd < 0) return;
  std::function<void()> after;
  {
    std::lock_guard lock(guard);
    // A descriptor number is reused after a close: the latest open says what it stands for.
    state->opened.erase(fd);
    const auto p = nk::test::in_folder(state->plan.folder, path);
    if (!p) return;
    state->opened[fd] = *p;
    state->calls.push_back("open " + *p);
    const std::string& prefix = state->plan.opened_prefix;
    // The prefix is matched against the full path, not the folder-relative one.
    if (state->plan.after_open && !prefix.empty() && std::string_view(path).starts_with(prefix))
      after = std::exchange(state->plan.after_open, nullptr);
  }
  if (after) after();
}

extern "C" int nk_seam_reading(int fd, size_t* most) {
  if (!is_armed()) return 0;
  std::lock_guard lock(guard);
  if (!state->opened.contains(fd)) return 0;
  if (state->plan.eagain_when_nonblocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    // EAGAIN is answered before any byte counting, so such reads never use up the limit.
    if (flags >= 0 && (flags & O_NONBLOCK)) return EAGAIN;
  }
  // With a limit of 1000, 900 bytes read and a request of 4096, left is 100 and the read is cut to
  // 100. On the next read left is 0 and past_limit is set.
  const std::size_t left = state->plan.read_limit - std::min(state->bytes_read, state->plan.read_limit);
  if (left == 0 && *most > 0) state->past_limit = true;
  *most = std::min(*most, left);
  return 0;
}

extern "C" void nk_seam_read(int fd, size_t bytes) {
  if (!is_armed()) return;
  std::lock_guard lock(guard);
  if (state->opened.contains(fd)) state->bytes_read += bytes;
}

extern "C" void nk_seam_synced(int fd) {
  if (!is_armed()) return;
  std::lock_guard lock(guard);
  if (const auto it = state->opened.find(fd); it != state->opened.end()) state->calls.push_back("sync " + it->second);
}

extern "C" int nk_seam_renaming(const char* from, const char* to, int exclusive) {
  if (!is_armed()) return 0;
  std::function<void()> before;
  {
    std::lock_guard lock(guard);
    const bool here = nk::test::in_folder(state->plan.folder, from) || nk::test::in_folder(state->plan.folder, to);
    if (here) before = std::exchange(state->plan.before_rename, nullptr);
  }
  if (before) before();
  // The mutex was released while the callback ran, so the folder test is made again under it.
  // rename_error takes precedence over exclusive_rename_error.
  std::lock_guard lock(guard);
  const bool here = nk::test::in_folder(state->plan.folder, from) || nk::test::in_folder(state->plan.folder, to);
  if (!here) return 0;
  if (state->plan.rename_error) return state->plan.rename_error;
  return exclusive ? state->plan.exclusive_rename_error : 0;
}

extern "C" void nk_seam_renamed(const char* from, const char* to, int exclusive) {
  // The call is recorded before after_rename runs, so the callback's own calls follow it.
  nk::test::record(exclusive ? "rename-exclusive" : "rename", from, to);
  if (!is_armed()) return;
  std::function<void()> after;
  {
    std::lock_guard lock(guard);
    const bool here = nk::test::in_folder(state->plan.folder, from) || nk::test::in_folder(state->plan.folder, to);
    if (here) after = std::exchange(state->plan.after_rename, nullptr);
  }
  if (after) after();
}

extern "C" int nk_seam_linking(const char* from, const char* to) {
  if (!is_armed()) return 0;
  std::lock_guard lock(guard);
  const bool here = nk::test::in_folder(state->plan.folder, from) || nk::test::in_folder(state->plan.folder, to);
  return here ? state->plan.link_error : 0;
}

extern "C" void nk_seam_linked(const char* from, const char* to) { nk::test::record("link", from, to); }

extern "C" int nk_seam_closing(int fd) {
  if (!is_armed()) return 0;
  std::lock_guard lock(guard);
  const auto it = state->opened.find(fd);
  // close_path is made folder-relative to match the path this descriptor was opened from.
  if (it == state->opened.end() || state->plan.close_path.empty()) return 0;
  const auto p = nk::test::in_folder(state->plan.folder, state->plan.close_path.c_str());
  return p && *p == it->second ? state->plan.close_error : 0;
}

extern "C" int nk_seam_unlinking(const char* path) {
  if (!is_armed()) return 0;
  std::lock_guard lock(guard);
  // unlink_path is compared with the full path as given.
  return !state->plan.unlink_path.empty() && state->plan.unlink_path == path ? state->plan.unlink_error : 0;
}

extern "C" void nk_seam_unlinked(const char* path) { nk::test::record("unlink", path); }

extern "C" int nk_seam_locking(int fd) {
  if (!is_armed()) return 0;
  std::lock_guard lock(guard);
  return state->opened.contains(fd) ? state->plan.lock_error : 0;
}

extern "C" const char* nk_seam_looking(const char* path) {
  if (!is_armed()) return nullptr;
  std::lock_guard lock(guard);
  const bool other = !state->plan.other_device_path.empty() && state->plan.other_device_path == path;
  // The pointer refers into the plan and stays valid only while the seam is armed.
  return other ? state->plan.other_device_like.c_str() : nullptr;
}

extern "C" int nk_seam_look_error(const char* path) {
  if (!is_armed()) return 0;
  std::lock_guard lock(guard);
  if (state->plan.look_error_path.empty() || state->plan.look_error_path != path) return 0;
  // Only lstats of this path are counted. With look_error_at 2, the second one answers look_error
  // and all later ones answer 0.
  return ++state->looks == state->plan.look_error_at ? state->plan.look_error : 0;
}
