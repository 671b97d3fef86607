#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "in_child.hpp"
#include "support.hpp"
#include "unprivileged.hpp"

namespace nk {
namespace {

// Root started from a login or sudo belongs to root's group besides its own: the user nobody that
// the tests become must not keep it, or a file only that group may read would pass as readable.
TEST(AsUnprivilegedUser, KeepsNoGroupOfTheSuperuser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can become another user";
  test::ScratchDir dir;
  const std::string only_root_group = dir / "only-root-group";
  test::write_file(only_root_group, "x");
  ASSERT_EQ(::chown(only_root_group.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(only_root_group.c_str(), 0060), 0);
  test::run_in_child("in root's group", [&] {
    const gid_t root_group = 0;
    ASSERT_EQ(::setgroups(1, &root_group), 0);
    test::as_unprivileged_user(dir.path(), [&] {
      EXPECT_EQ(::getgroups(0, nullptr), 0);
      EXPECT_NE(::access(only_root_group.c_str(), R_OK), 0);
    });
  });
}

}  // namespace
}  // namespace nk
