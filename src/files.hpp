// Whole-file reading and writing, folder creation, links and the text of operating-system errors.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace nk {

// The system's description of an errno value followed by " (os error N)".
std::string os_error(int err);
// The folder part of a path: "" without a slash, "/" for a file at the root.
std::string parent_of(const std::string& path);
// The whole file into `out`; 0, or the errno value of the failed open or read.
int read_whole_file(const std::string& path, std::string& out);

// What read_regular_file answers when something other than a regular file is there.
inline constexpr int kNotRegular = -1;
// The whole file into `out` when it is a regular file (links followed), checked before opening and
// again on the opened descriptor; opening never blocks. 0, an errno value, or kNotRegular with
// `type` (S_IFIFO, S_IFCHR, S_IFDIR, ...) saying what is there; that is never read.
int read_regular_file(const std::string& path, std::string& out, mode_t& type);
// "a FIFO, not a regular file" and the like, for a file type other than a regular file.
std::string not_regular_text(mode_t type);

// Follows the links at `path` to the path of their final target, which need not exist; `path`
// itself when it is no link. 0, or an errno value (ELOOP for links that loop).
int final_target(const std::string& path, std::string& out);
// True when the path names a folder ("" is the working folder).
bool is_folder(const std::string& path);

// Creates or truncates the file and writes all bytes, synced before closing; an errno value or 0.
int write_whole_file(const std::string& path, std::string_view bytes);
// Like write_whole_file, but only into a new file: EEXIST when anything, a link included, is there.
int create_new_file(const std::string& path, std::string_view bytes);
// Renames a file within its folder to a name that is free: EEXIST when the new name is taken.
int move_to_free_name(const std::string& from, const std::string& to);
// The folder and every missing folder above it; an existing folder is no error. An errno value or 0.
int create_folders(const std::string& folder);
// Makes a rename in the folder durable; failures are ignored.
void sync_folder(const std::string& folder);

}  // namespace nk
