// Running part of a test as a user whom file permissions bind.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "in_child.hpp"

namespace nk::test {

inline constexpr uid_t kNobody = 65534;

// Under root, gives everything inside `folder` (links themselves, not what they point to) to the
// user "nobody", so that what root made there is that user's own in as_unprivileged_user's body.
inline void give_to_unprivileged_user(const std::string& folder) {
  if (::geteuid() != 0) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
}

// The superuser reads and writes whatever the permissions say. Under root, `body` runs in a child
// process that owns `folder` and has dropped to the unprivileged user "nobody"; its failures are
// printed there and fail the test here. Under any other user it simply runs.
template <class Body>
void as_unprivileged_user(const std::string& folder, Body body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0) << folder;
  run_in_child("as an unprivileged user", [&] {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    body();
  });
}

}  // namespace nk::test
