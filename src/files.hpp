// Files at the user's paths: every call the program makes on them goes through here. Bounded reads
// of regular files only, atomic replacement through links, folder creation, free names, removal,
// advisory locks and the small reads and writes of a lock file, and the text of operating-system
// errors. A routine that makes, moves or removes a name syncs the
// folder that holds it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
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

// Made only through the makers below, so that each field means what its status says.
struct FileResult {
  FileStatus status = FileStatus::ok;
  int err = 0;              // failed
  mode_t type = 0;          // not_regular
  std::uint64_t size = 0;   // ok after an open: the file's size; too_large: its size
  std::uint64_t limit = 0;  // too_large
  // failed, not_regular: the file the system refused when it is not the one the caller named (the
  // temporary file of a replacement, the final target of a link); empty otherwise.
  std::string refused{};
};

inline FileResult file_ok() { return {}; }
inline FileResult file_opened(std::uint64_t size) { return {.size = size}; }
inline FileResult file_failed(int err) { return {.status = FileStatus::failed, .err = err}; }
inline FileResult file_failed(int err, std::string refused) {
  return {.status = FileStatus::failed, .err = err, .refused = std::move(refused)};
}
FileResult file_not_regular(mode_t mode);
inline FileResult file_too_large(std::uint64_t size, std::uint64_t limit) {
  return {.status = FileStatus::too_large, .size = size, .limit = limit};
}
inline bool is_ok(const FileResult& result) { return result.status == FileStatus::ok; }

// The system's description of an errno value followed by " (os error N)".
std::string os_error(int err);
// "a FIFO, not a regular file" and the like, for a file type other than a regular file.
std::string not_regular_text(mode_t type);
// The text of a result that is not ok: os_error, not_regular_text, or the size over the limit;
// preceded by "{refused}: ", escaped as every path in a message, when another file than the one
// named was refused.
std::string file_error_text(const FileResult& result);

// The folder part of a path: "" without a slash, "/" for a file at the root.
std::string parent_of(const std::string& path);
// The path with its file name's extension (after the last dot) replaced, or added when it has none.
std::string with_extension(const std::string& path, std::string_view extension);

// An open descriptor, closed when it goes (or by close()). Not copyable.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { (void)close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // 0 or an errno value. A close interrupted by a signal has let go of the descriptor all the same
  // and the data written stays written: that is no failure.
  int close();

 private:
  int fd_ = -1;
};

enum class Access { read, read_write };
// Opening: a link at the name is followed, or refused (the open fails).
enum class Links { follow, refuse };
// Looking: at what the links at the name reach, or at the name itself (a link is seen as a link).
enum class LookAt { target, name };
enum class Missing { fail, create };

// What stands at a name.
struct FileFacts {
  mode_t type = 0;  // S_IFREG, S_IFDIR, S_IFLNK, ...
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;  // the names the file has
  std::int64_t modified_secs = 0;  // the last change of its content, as its writer may have set it
  long modified_nanos = 0;
  std::int64_t changed_secs = 0;  // the last change of the file's content or facts, set by the system alone
  long changed_nanos = 0;
};
// What is at `path`; failed with ENOENT when nothing is there.
FileResult look_at(const std::string& path, LookAt at, FileFacts& out);
// What an open descriptor stands for.
FileResult look_at(const FileDescriptor& fd, FileFacts& out);
// True when something is at the path (with LookAt::target: something the links reach).
bool exists(const std::string& path, LookAt at);
bool is_link(const std::string& path);
// True when the path names a folder ("" is the working folder), links followed.
bool is_folder(const std::string& path);

// Opens `path` when a regular file stands there, checked before opening and again on the opened
// descriptor; opening never blocks and the descriptor is closed on exec. With Missing::create a
// missing file is made 0600 whatever the umask; a dangling link is no missing file, and nothing is
// made through it. With Links::refuse a link at the name is refused, never followed.
// When ok, `fd` holds the descriptor (still non-blocking) and the result's `size` the file's size.
FileResult open_regular_file(const std::string& path, Access access, Links links, Missing missing,
                             FileDescriptor& fd);
// The whole file into `out` when it is a regular file (links followed) of at most `limit` bytes,
// checked before opening and again on the opened descriptor; opening never blocks. Nothing other
// than a regular file is ever read, and never more than `limit` bytes are kept, whatever the file
// system says of the size. `out` is left empty unless the result is ok.
FileResult read_regular_file(const std::string& path, std::uint64_t limit, std::string& out);
// The same, and when ok, `read` holds what was read as the opened descriptor told.
FileResult read_regular_file(const std::string& path, std::uint64_t limit, std::string& out, FileFacts& read);

// Takes an exclusive advisory lock on the open file without waiting; the system drops it when the
// last descriptor of that opening closes. Failed with EWOULDBLOCK while another opening holds it,
// or with the system's reason when the volume has no such locks (ENOLCK and the like).
FileResult lock_exclusive(const FileDescriptor& fd);
// Up to `most` bytes from `offset` into `out`; fewer at the end of the file.
FileResult read_at(const FileDescriptor& fd, std::uint64_t offset, std::size_t most, std::string& out);
// The open file's content becomes `bytes`: written over from its start and then cut, so that a
// reader never finds it empty.
FileResult overwrite(const FileDescriptor& fd, std::string_view bytes);

// Follows the links at `path` to the path of their final target, which need not exist; `path`
// itself when it is no link. Fails with ELOOP for links that loop.
FileResult final_target(const std::string& path, std::string& out);

// Replaces the final target of `path`'s links with `bytes` in one step: only a regular file is
// replaced (a folder fails with EISDIR, anything else is not_regular), and a missing one is made
// only in a folder that exists. The bytes go to a temporary file beside the target, named with
// `tmp_extension`, made new after whatever had that name is removed; it gets the replaced file's
// permission bits (0600 when new), is synced and renamed over the target, and the folder is synced.
// On failure the target is as it was and no temporary file is left; a failure on the temporary
// file names it, and so does a rename that found it gone.
FileResult replace_file(const std::string& path, std::string_view bytes, std::string_view tmp_extension);
// The temporary file of a replacement: the one name beside the target (whatever stands there is
// removed first), for a writer that knows itself the only one; or a name of this process's own,
// `{tmp_extension}-{process id}-{n}` with the first n whose name is free, made new and never
// removed by another writer, for writers that may run side by side.
enum class TempName { fixed, own };
// replace_file on `target`, the final target of `path`'s links found before, never followed again:
// a link re-pointed since cannot move the write. A link found at `target` now is not replaced (it
// is not_regular). `path` only decides which failures name the file refused. When ok, `written`
// holds the new file as its descriptor told once it was written and synced, before the rename. `last_look`, when given, runs just
// before the rename: give_up removes the temporary file and leaves the target as it is (the result
// is ok and `written` means nothing then; the caller knows why it gave up).
enum class LastLook { rename, give_up };
FileResult replace_final_target(const std::string& path, const std::string& target, std::string_view bytes,
                                std::string_view tmp_extension, FileFacts& written,
                                TempName temp_name = TempName::fixed,
                                const std::function<LastLook()>& last_look = {});
// Removes a regular file left at the temporary name of replace_file(path, ..., tmp_extension) by a
// replacement that was killed; nothing there is no error.
FileResult remove_temporary_file(const std::string& path, std::string_view tmp_extension);
// Writes a new file of mode 0600, synced: fails with EEXIST when anything, a link included, is there.
FileResult create_new_file(const std::string& path, std::string_view bytes);
// Renames a file within its folder to a name that is free, never replacing what has that name:
// fails with EEXIST when the name is taken. By an exclusive rename, or where the volume lacks one by
// a hard link and the removal of the old name (gone already, it is no failure: the new name stays);
// with neither on the volume it fails and the file stays where it was.
FileResult move_to_free_name(const std::string& from, const std::string& to);
// The folder and every missing folder above it, each made 0700 whatever the umask; an existing
// folder is no error and keeps its mode.
FileResult create_folders(const std::string& folder);
// Removes what is at the name, a link itself and not what it reaches, unless it is a folder
// (EISDIR); nothing there is no error.
FileResult remove_file(const std::string& path);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on `null_device`, so that no
// file opened later takes its number. False when one could not be opened.
bool open_standard_descriptors(const std::string& null_device);

}  // namespace nk
