// The data file as this copy last read or wrote it, and whether what stands at its path now is
// still that file: no copy writes over what another program wrote since.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files.hpp"

namespace nk {

// A 128-bit digest of a file's bytes: two files with the same digest are taken to hold the same
// bytes. Not proof against a forger, only against chance.
struct Digest {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const Digest&, const Digest&) = default;
};
Digest digest_of(std::string_view bytes);

// The data file as this copy last read or wrote it.
struct DataVersion {
  bool present = false;  // false: there was no file
  FileFacts facts{};     // present: that file
  Digest digest{};       // present: its bytes
};

// The same file, unchanged, as far as the system tells: the same device and inode (a replacement
// gets another, or reuses the number on another device) and the same modification and
// status-change times (a change in place moves both; a writer may set the first back, never the
// second).
bool same_facts(const FileFacts& a, const FileFacts& b);

// Before a save: whether what stands at `target` (the final target of the data file's links) holds
// other bytes than `seen`; `changed` tells. Other facts with the same bytes (a file touched, put
// back whole by a copy, moved behind a link) are no change, and `seen` takes the new facts. A file
// made where there was none, a link put in the target's place, and a file over `limit` are changes.
// A missing file, or anything but a regular file or a link, is no change: a save writes the one and
// refuses the other as before. Failed when what is at `target` cannot be looked at or read: the
// save must not write then.
FileResult check_data_version(DataVersion& seen, const std::string& target, std::uint64_t limit, bool& changed);

}  // namespace nk
