// Files at the user's paths: bounded reads of regular files only, atomic replacement through links,
// folder creation, free names, and the text of operating-system errors.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace nk {

// How an operation on a file ended.
enum class FileStatus {
  ok,
  failed,       // the system refused: `err` holds the errno value
  not_regular,  // something other than a regular file is there: `type` says what (S_IFIFO, S_IFCHR, ...)
  too_large,    // a regular file longer than `limit`: `size` holds its size; it was not read
};

struct FileResult {
  FileStatus status = FileStatus::ok;
  int err = 0;
  mode_t type = 0;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;
};

inline FileResult file_ok() { return {}; }
inline FileResult file_failed(int err) { return {FileStatus::failed, err, 0, 0}; }
inline bool is_ok(const FileResult& result) { return result.status == FileStatus::ok; }

// The system's description of an errno value followed by " (os error N)".
std::string os_error(int err);
// "a FIFO, not a regular file" and the like, for a file type other than a regular file.
std::string not_regular_text(mode_t type);
// The text of a result that is not ok: os_error, not_regular_text, or the size over the limit.
std::string file_error_text(const FileResult& result);

// The folder part of a path: "" without a slash, "/" for a file at the root.
std::string parent_of(const std::string& path);
// The path with its file name's extension (after the last dot) replaced, or added when it has none.
std::string with_extension(const std::string& path, std::string_view extension);

// Opens `path` with `flags` when a regular file stands there, checked before opening and again on
// the opened descriptor; opening never blocks and the descriptor is closed on exec. With O_CREAT a
// missing file is made 0600. Without `follow_links` a link at the name is refused, never followed.
// When ok, `fd` is the descriptor (still non-blocking) and the result's `size` the file's size.
FileResult open_regular_file(const std::string& path, int flags, bool follow_links, int& fd);
// The whole file into `out` when it is a regular file (links followed) of at most `limit` bytes,
// checked before opening and again on the opened descriptor; opening never blocks. Nothing other
// than a regular file is ever read, and never more than `limit` bytes are kept, whatever the file
// system says of the size. `out` is left empty unless the result is ok.
FileResult read_regular_file(const std::string& path, std::uint64_t limit, std::string& out);

// Follows the links at `path` to the path of their final target, which need not exist; `path`
// itself when it is no link. Fails with ELOOP for links that loop.
FileResult final_target(const std::string& path, std::string& out);
// True when the path names a folder ("" is the working folder).
bool is_folder(const std::string& path);

// Replaces the final target of `path`'s links with `bytes` in one step: only a regular file is
// replaced (a folder fails with EISDIR, anything else is not_regular), and a missing one is made
// only in a folder that exists. The bytes go to a temporary file beside the target, named with
// `tmp_extension`, made new after whatever had that name is removed; it gets the replaced file's
// permission bits (0600 when new), is synced and renamed over the target, and the folder is synced.
// On failure the target is as it was and no temporary file is left.
FileResult replace_file(const std::string& path, std::string_view bytes, std::string_view tmp_extension);
// Writes a new file of mode 0600, synced: fails with EEXIST when anything, a link included, is there.
FileResult create_new_file(const std::string& path, std::string_view bytes);
// Renames a file within its folder to a name that is free: fails with EEXIST when the name is taken.
FileResult move_to_free_name(const std::string& from, const std::string& to);
// The folder and every missing folder above it; an existing folder is no error.
FileResult create_folders(const std::string& folder);
// Makes a rename in the folder durable; failures are ignored.
void sync_folder(const std::string& folder);

}  // namespace nk
