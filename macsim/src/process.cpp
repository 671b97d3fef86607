// Starting programs: the simulated system has only the executables a test or a script lists. A
// program that exists is recorded and stands in as a real child (/bin/true), so that the caller's
// reaping is real; any other path fails as a missing file does.
#include <cerrno>

#include "macsim/system.hpp"
#include "state.hpp"

using namespace macsim;

extern "C" int macsim_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                                  const posix_spawnattr_t* attrs, char* const argv[], char* const envp[]) {
  SpawnedProcess record{path, {}, 0};
  for (char* const* a = argv; *a; ++a) record.args.emplace_back(*a);
  if (!desk().programs.count(path)) {
    desk().spawned.push_back(record);
    note(std::string("spawn ") + path + ": no such program");
    return ENOENT;
  }
  char* stand_in[] = {const_cast<char*>("/bin/true"), nullptr};
  pid_t child = 0;
  int rc = ::posix_spawn(&child, "/bin/true", actions, attrs, stand_in, envp);
  if (rc == 0 && pid) *pid = child;
  record.pid = rc == 0 ? child : 0;
  desk().spawned.push_back(record);
  note(std::string("spawn ") + path);
  return rc;
}
