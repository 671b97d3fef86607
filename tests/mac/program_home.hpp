// A HOME of its own for a run of the real program, and waiting on what the program does.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../core/support.hpp"
#include "program_process.hpp"

namespace nk::test {

// One program's HOME and the files its run leaves.
struct Home {
  ScratchDir dir;
  std::string folder = dir / "Library/Application Support/Nuvelara Kwint";
  std::string data = folder + "/data.json";
  std::string lock = data + ".lock";

  Home() { std::filesystem::create_directories(folder); }

  // Starts a copy named `name` running `script`; its transcript, output and errors go to name.*.
  pid_t start(const std::string& name, const std::string& script, std::vector<std::string> env = {},
              ProgramStart how = {}) {
    write_file(dir / (name + ".macsim"), script);
    return spawn_program(dir.path(), dir / (name + ".macsim"), dir / (name + ".transcript"), dir / (name + ".out"),
                         dir / (name + ".err"), std::move(env), how);
  }
  // A script line that holds the copy until the test lets it go on with go(signal).
  std::string await(const std::string& signal) { return "await " + (dir / signal) + "\n"; }
  void go(const std::string& signal) { write_file(dir / signal, ""); }
  std::string file(const std::string& name) { return read_file(dir / name); }
  // The program's own lines on standard error; a sanitizer's closing summary left out.
  std::string lines(const std::string& name) {
    std::istringstream in(file(name + ".err"));
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("nuvelara-kwint: ", 0) == 0) out += line + "\n";
    return out;
  }
};

// Waits up to `seconds` for the process to end; its wait status, or none while it still runs.
inline std::optional<int> wait_for(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Polls `ready` up to 20 s while the program runs; false when it ended or never got there. An
// ended program is left to be waited for, so that its exit status can still be read.
template <class Ready>
bool runs_until(pid_t pid, Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

inline bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// Waits until the program ends (30 s at most); true when it quit by itself with status 0.
inline testing::AssertionResult quits_cleanly(pid_t pid, KillOnExit& guard, Home& home, const std::string& name) {
  const std::optional<int> status = wait_for(pid, 30);
  if (!status) return testing::AssertionFailure() << name << " did not quit:\n" << home.file(name + ".err");
  guard.pid = 0;
  if (!exited_with(status, 0))
    return testing::AssertionFailure() << name << " ended with wait status " << *status << ":\n"
                                       << home.file(name + ".err");
  return testing::AssertionSuccess();
}

// Starts a copy that should quit by itself at once, as a second copy does, and waits until it has.
inline testing::AssertionResult second_copy_quits(Home& home, const std::string& name,
                                                  const std::string& script = "quit\n",
                                                  std::vector<std::string> env = {}, ProgramStart how = {}) {
  const pid_t pid = home.start(name, script, std::move(env), how);
  if (pid <= 0) return testing::AssertionFailure() << name << " did not start";
  KillOnExit guard{pid};
  return quits_cleanly(pid, guard, home, name);
}

}  // namespace nk::test
