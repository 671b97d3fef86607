// The data file as this copy last read or wrote it, and whether what stands at its path now is
// still that file: no copy writes over what another program wrote since.
#pragma once

#include <string>

#include "files.hpp"

namespace nk {

// The data file as this copy last read or wrote it.
struct DataVersion {
  bool present = false;  // false: there was no file
  FileFacts facts{};     // present: that file
};

// The same file with the same content as far as the system tells: the same device and inode (a
// replacement gets another, or reuses the number on another device) and the same modification
// time (a change in place moves it, and so does a new file that reuses the inode number).
bool same_facts(const FileFacts& a, const FileFacts& b);

// Before a save: whether what stands at `target` (the final target of the data file's links) is
// another file than `seen`, or `seen` changed since; `changed` tells. A missing file, or anything
// but a regular file or a link, is no change: a save writes the one and refuses the other as
// before. Failed when what is at `target` cannot be looked at: the save must not write then.
FileResult check_data_version(const DataVersion& seen, const std::string& target, bool& changed);

}  // namespace nk
