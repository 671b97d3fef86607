// Running part of a test in a child process, for limits that must not bind the test program itself.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace nk::test {

inline int failures_so_far() {
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

// `body` runs in a forked child process and the test waits for it; its failures are printed there
// and fail the test here, as "the part run <as_what> failed".
template <class Body>
void run_in_child(const char* as_what, Body body) {
  const int failed_before = failures_so_far();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    ::_exit(failures_so_far() > failed_before ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the part run " << as_what << " failed (wait status " << status << ")";
}

// `body` runs in a child process; its failures are printed there and fail the test here.
template <class Body>
void in_child_process(Body body) {
  run_in_child("in a child process", body);
}

// From here on a write that would make a file longer than `bytes` fails with EFBIG, as on a full
// disk, instead of ending the process. Only for a child process.
inline void limit_file_size(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

}  // namespace nk::test
