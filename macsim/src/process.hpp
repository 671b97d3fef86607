// The C library's own posix_spawn, for what macsim itself starts (the browser).
#pragma once

#include <spawn.h>

namespace macsim {

int real_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                     const posix_spawnattr_t* attrs, char* const argv[], char* const envp[]);

}  // namespace macsim
