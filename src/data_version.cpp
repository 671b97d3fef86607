#include "data_version.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace nk {

bool same_facts(const FileFacts& a, const FileFacts& b) {
  return a.device == b.device && a.inode == b.inode && a.modified_secs == b.modified_secs &&
         a.modified_nanos == b.modified_nanos;
}

FileResult check_data_version(const DataVersion& seen, const std::string& target, bool& changed) {
  changed = false;
  FileFacts now;
  if (FileResult r = look_at(target, LookAt::name, now); !is_ok(r)) return r.err == ENOENT ? file_ok() : r;
  if (!S_ISREG(now.type) && !S_ISLNK(now.type)) return file_ok();
  changed = !seen.present || !same_facts(seen.facts, now);
  return file_ok();
}

}  // namespace nk
