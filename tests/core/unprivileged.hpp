// Running part of a test as a user whom file permissions bind.
#pragma once

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "in_child.hpp"

namespace nk::test {

inline constexpr uid_t kNobody = 65534;

// Why the user "nobody" (with the group of the same number and no other) cannot reach `path`: the
// first folder on the way it may not pass, or the path itself when it may not execute it
// (`executable`) or may not stat it. Nothing when it can.
inline std::optional<std::string> why_unprivileged_user_cannot_reach(const std::string& path, bool executable = false) {
  const auto may = [](const struct stat& st, mode_t user, mode_t group, mode_t others) {
    if (st.st_uid == kNobody) return (st.st_mode & user) != 0;
    if (st.st_gid == kNobody) return (st.st_mode & group) != 0;
    return (st.st_mode & others) != 0;
  };
  const auto described = [](const std::string& where, const struct stat& st) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return where + " (mode " + mode + ", owner " + std::to_string(st.st_uid) + ", group " + std::to_string(st.st_gid) +
           ")";
  };
  const std::filesystem::path whole = std::filesystem::absolute(path);
  std::filesystem::path folder;
  for (const auto& part : whole.parent_path()) {
    folder /= part;
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return "cannot stat " + folder.string();
    if (!may(st, S_IXUSR, S_IXGRP, S_IXOTH)) return "the user nobody may not pass " + described(folder.string(), st);
  }
  struct stat st{};
  if (::stat(whole.c_str(), &st) != 0) return "cannot stat " + whole.string();
  if (executable && !may(st, S_IXUSR, S_IXGRP, S_IXOTH))
    return "the user nobody may not execute " + described(whole.string(), st);
  return std::nullopt;
}

// Under root, gives everything inside `folder` (links themselves, not what they point to) to the
// user "nobody", so that what root made there is that user's own in as_unprivileged_user's body.
inline void give_to_unprivileged_user(const std::string& folder) {
  if (::geteuid() != 0) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
}

// The superuser reads and writes whatever the permissions say. Under root, `body` runs in a child
// process that owns `folder` and has dropped to the unprivileged user "nobody", in that user's group
// alone; its failures are printed there and fail the test here. Under any other user it simply runs.
template <class Body>
void as_unprivileged_user(const std::string& folder, Body body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0) << folder;
  // A folder inside one only its owner may enter (a temporary folder under root's home, say) would
  // fail every step of the body for a reason that is not the test's.
  if (const auto why = why_unprivileged_user_cannot_reach(folder)) FAIL() << "cannot run as nobody in " << folder << ": " << *why;
  run_in_child("as an unprivileged user", [&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    body();
  });
}

}  // namespace nk::test
