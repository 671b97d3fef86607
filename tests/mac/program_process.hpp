// The real program started as a process of its own on macsim, with its own HOME and script.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace nk::test {

// Starts NK_PROGRAM with HOME, the script, TZ=UTC and the `extra` variables, and none of the test's
// own macsim or program switches; standard output and error are appended to the files given. -1 when
// it cannot start.
inline pid_t spawn_program(const std::string& home, const std::string& script, const std::string& transcript,
                           const std::string& out, const std::string& err, std::vector<std::string> extra = {}) {
  std::vector<std::string> env = {"HOME=" + home, "MACSIM_SCRIPT=" + script, "MACSIM_TRANSCRIPT=" + transcript,
                                  "TZ=UTC"};
  env.insert(env.end(), extra.begin(), extra.end());
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("HOME=", 0) && v.rfind("MACSIM_", 0) && v.rfind("TZ=", 0) && v.rfind("NUVELARA_KWINT_", 0))
      env.push_back(v);
  }
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  char* argv[] = {const_cast<char*>(NK_PROGRAM), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, NK_PROGRAM, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Kills the program when a failed check leaves the test early.
struct KillOnExit {
  pid_t pid;
  ~KillOnExit() {
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }
};

}  // namespace nk::test
