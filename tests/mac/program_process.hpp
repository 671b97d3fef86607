// The real program started as a process of its own on macsim, with its own HOME and script.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../core/unprivileged.hpp"

extern char** environ;

namespace nk::test {

// How the program is started, beyond its files.
struct ProgramStart {
  bool stderr_closed = false;  // standard error closed, as by `2>&-`; `err` is then not used
  bool unprivileged = false;   // as the user "nobody" when the tests run as root, so that file
                               // permissions bind it
};

// What the child did last before it failed to become the program.
enum class StartStep : int { open_output, open_errors, drop_to_nobody, execve };

inline const char* start_step_name(StartStep step) {
  switch (step) {
    case StartStep::open_output: return "open its standard output";
    case StartStep::open_errors: return "open its standard error";
    case StartStep::drop_to_nobody: return "become the user nobody";
    case StartStep::execve: return "execve";
  }
  return "?";
}

// The program as the user nobody may run it: a copy in `home`, which the test gives to that user,
// since the build may lie in a folder only root may enter. Empty, with a failure that says why,
// when that user cannot reach it all the same.
inline std::string program_for_unprivileged_user(const std::string& home) {
  const std::string copy = home + "/nuvelara-kwint";
  std::error_code error;
  std::filesystem::copy_file(NK_PROGRAM, copy, std::filesystem::copy_options::skip_existing, error);
  if (error) {
    ADD_FAILURE() << "cannot copy " << NK_PROGRAM << " to " << copy << ": " << error.message();
    return {};
  }
  if (::chmod(copy.c_str(), 0755) != 0) {
    ADD_FAILURE() << "cannot make " << copy << " executable: " << std::strerror(errno);
    return {};
  }
  if (const auto why = why_unprivileged_user_cannot_reach(copy, true)) {
    ADD_FAILURE() << "cannot start the program as nobody: " << *why;
    return {};
  }
  return copy;
}

// Starts NK_PROGRAM with HOME, the script, TZ=UTC (unless `extra` names a zone) and the `extra`
// variables, and none of the test's own macsim or program switches; standard output and error are
// appended to the files given. -1 when it cannot start, with a failure that says why.
inline pid_t spawn_program(const std::string& home, const std::string& script, const std::string& transcript,
                           const std::string& out, const std::string& err, std::vector<std::string> extra = {},
                           ProgramStart how = {}) {
  std::vector<std::string> env = {"HOME=" + home, "MACSIM_SCRIPT=" + script, "MACSIM_TRANSCRIPT=" + transcript};
  bool zone = false;
  for (const std::string& v : extra) zone = zone || v.rfind("TZ=", 0) == 0;
  if (!zone) env.push_back("TZ=UTC");
  env.insert(env.end(), extra.begin(), extra.end());
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("HOME=", 0) && v.rfind("MACSIM_", 0) && v.rfind("TZ=", 0) && v.rfind("NUVELARA_KWINT_", 0))
      env.push_back(v);
  }
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  const bool drop = how.unprivileged && ::getuid() == 0;
  const std::string program = drop ? program_for_unprivileged_user(home) : NK_PROGRAM;
  if (program.empty()) return -1;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // The child tells through this pipe where it failed; the pipe closes by itself at its execve.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    // Only calls that are safe between fork and exec in a program with threads follow.
    const auto fail = [&](StartStep step) {
      const int failure[2] = {static_cast<int>(step), errno};
      [[maybe_unused]] const ssize_t written = ::write(report[1], failure, sizeof failure);
      ::_exit(127);
    };
    ::close(report[0]);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out_fd < 0 || ::dup2(out_fd, 1) < 0) fail(StartStep::open_output);
    if (how.stderr_closed) {
      ::close(2);
    } else {
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err_fd < 0 || ::dup2(err_fd, 2) < 0) fail(StartStep::open_errors);
      if (err_fd > 2) ::close(err_fd);
    }
    if (out_fd > 2) ::close(out_fd);
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      fail(StartStep::drop_to_nobody);
    ::execve(program.c_str(), argv, envp.data());
    fail(StartStep::execve);
  }
  ::close(report[1]);
  int failure[2] = {0, 0};
  ssize_t got = 0;
  do got = ::read(report[0], failure, sizeof failure);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == 0) return pid;
  ::waitpid(pid, nullptr, 0);
  if (got != static_cast<ssize_t>(sizeof failure)) {
    ADD_FAILURE() << "cannot start " << program << ": the child ended without a word";
    return -1;
  }
  ADD_FAILURE() << "cannot start " << program << (drop ? " as nobody" : "") << ": "
                << start_step_name(static_cast<StartStep>(failure[0])) << ": " << std::strerror(failure[1]);
  return -1;
}

// Kills the program when a failed check leaves the test early.
struct KillOnExit {
  pid_t pid;
  ~KillOnExit() {
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }
};

}  // namespace nk::test
