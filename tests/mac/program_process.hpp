// The real program started as a process of its own on macsim, with its own HOME and script.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace nk::test {

// How the program is started, beyond its files.
struct ProgramStart {
  bool stderr_closed = false;  // standard error closed, as by `2>&-`; `err` is then not used
  bool unprivileged = false;   // as the user "nobody" when the tests run as root, so that file
                               // permissions bind it
};

// Starts NK_PROGRAM with HOME, the script, TZ=UTC (unless `extra` names a zone) and the `extra`
// variables, and none of the test's own macsim or program switches; standard output and error are
// appended to the files given. -1 when it cannot start.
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
  char* argv[] = {const_cast<char*>(NK_PROGRAM), nullptr};
  const bool drop = how.unprivileged && ::getuid() == 0;
  // Only calls that are safe between fork and exec in a program with threads follow.
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out_fd < 0 || ::dup2(out_fd, 1) < 0) ::_exit(127);
  if (how.stderr_closed) {
    ::close(2);
  } else {
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err_fd < 0 || ::dup2(err_fd, 2) < 0) ::_exit(127);
    if (err_fd > 2) ::close(err_fd);
  }
  if (out_fd > 2) ::close(out_fd);
  if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(127);
  ::execve(NK_PROGRAM, argv, envp.data());
  ::_exit(127);
}

// Kills the program when a failed check leaves the test early.
struct KillOnExit {
  pid_t pid;
  ~KillOnExit() {
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }
};

}  // namespace nk::test
