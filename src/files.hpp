// Whole-file reading and writing, folder creation and the text of operating-system errors.
#pragma once

#include <string>
#include <string_view>

namespace nk {

// The system's description of an errno value followed by " (os error N)".
std::string os_error(int err);
// The folder part of a path: "" without a slash, "/" for a file at the root.
std::string parent_of(const std::string& path);
// The whole file into `out`; 0, or the errno value of the failed open or read.
int read_whole_file(const std::string& path, std::string& out);
// Creates or truncates the file and writes all bytes, synced before closing; an errno value or 0.
int write_whole_file(const std::string& path, std::string_view bytes);
// The folder and every missing folder above it; an existing folder is no error. An errno value or 0.
int create_folders(const std::string& folder);

}  // namespace nk
