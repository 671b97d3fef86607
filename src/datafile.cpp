#include "datafile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.hpp"
#include "engine.hpp"
#include "files.hpp"

namespace nk {

// The operating system's description of an error with its number.
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

namespace {

// The path with its file name's extension (after the last dot) replaced.
std::string with_extension(const std::string& path, std::string_view extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) dot = path.size();
  return path.substr(0, dot) + "." + std::string(extension);
}

}  // namespace

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

int read_whole_file(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  int err = 0;
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return err;
}

namespace {

// Nothing there to lose: no file, or a folder in its place, which no save replaces either.
bool nothing_to_keep(int err) { return err == ENOENT || err == ENOTDIR || err == EISDIR; }

bool is_link(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file a save replaces: the final target when the path is a link, else the path itself.
// 0, or the errno value of a link that dangles or loops.
int save_target(const std::string& path, std::string& out) {
  out = path;
  if (!is_link(path)) return 0;
  char* target = ::realpath(path.c_str(), nullptr);
  if (!target) return errno;
  out = target;
  std::free(target);
  return 0;
}

}  // namespace

// Writes all bytes and makes them durable before closing. An errno value on failure.
int write_whole_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

namespace {

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int create_folders(const std::string& folder) {
  if (folder.empty()) return 0;
  struct stat st{};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (const int err = create_folders(parent_of(folder)); err) return err;
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return 0;
}

std::string data_file_path() {
  const char* home = std::getenv("HOME");
  std::string path = home ? home : ".";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "Library/Application Support/Nuvelara Kwint/data.json";
}

namespace {

// Moves a file that could not be read (`bytes` absent) or parsed aside: a rename, or a copy of
// its bytes when it cannot be renamed or is a link (moving a link would leave its target behind,
// and the next save would put a plain file in the link's place). When neither works, this run
// keeps its hands off the file.
LoadedData set_aside(const std::string& path, bool link, const std::string* bytes, const std::string& error,
                     double now) {
  const long long secs = now > 0 ? static_cast<long long>(now) : 0;
  const std::string aside = with_extension(path, "corrupt-" + std::to_string(secs) + ".json");
  const char* p = path.c_str();
  std::string not_moved = "it is a link";
  if (!link) {
    if (std::rename(p, aside.c_str()) == 0) {
      std::fprintf(stderr, "nuvelara-kwint: %s unreadable (%s), moved to %s\n", p, error.c_str(), aside.c_str());
      return {};
    }
    not_moved = os_error(errno);
  }
  const int copy_err = bytes ? write_whole_file(aside, *bytes) : 0;
  if (bytes && copy_err == 0) {
    if (link) std::fprintf(stderr, "nuvelara-kwint: %s unreadable (%s), copied to %s\n", p, error.c_str(), aside.c_str());
    else
      std::fprintf(stderr, "nuvelara-kwint: %s unreadable (%s), cannot move it (%s), copied to %s\n", p,
                   error.c_str(), not_moved.c_str(), aside.c_str());
    return {};
  }
  const std::string why = bytes && link ? os_error(copy_err) : not_moved;
  std::fprintf(stderr, "nuvelara-kwint: %s unreadable (%s), cannot move it aside: %s\n", p, error.c_str(),
               why.c_str());
  return {Data{}, "it could not be read and could not be set aside, so it is left as it is"};
}

}  // namespace

LoadedData load_data_file(const std::string& path, double now) {
  const bool link = is_link(path);
  if (std::string target; link) {
    if (const int err = save_target(path, target)) {
      // Saves fail on such a link too, so it is never replaced; said once here.
      std::fprintf(stderr, "nuvelara-kwint: %s unreadable (%s), a link left as it is\n", path.c_str(),
                   os_error(err).c_str());
      return {};
    }
  }
  std::string bytes;
  if (const int err = read_whole_file(path, bytes)) {
    if (nothing_to_keep(err)) return {};
    return set_aside(path, link, nullptr, os_error(err), now);
  }
  auto parsed = parse_data(bytes);
  if (auto* data = std::get_if<Data>(&parsed)) return {std::move(*data), std::nullopt};
  return set_aside(path, link, &bytes, std::get<ParseError>(parsed).text, now);
}

Data load_data(const std::string& path, double now) { return load_data_file(path, now).data; }

Data load_data(const std::string& path) { return load_data(path, unix_now()); }

void prune_old_entries(Data& data, double now) {
  const Date cutoff = add_days(local_from_unix_secs(now).date, -120);
  std::erase_if(data.usage, [&](const Usage& u) { return u.date < cutoff; });
  std::erase_if(data.spans, [&](const Span& s) { return s.date < cutoff; });
}

std::optional<std::string> write_data_file(const std::string& path, const Data& data) {
  // Through a link, the temporary file goes beside the final target, so the rename stays in one
  // folder and replaces the target; the link itself is never written over.
  std::string target;
  if (const int err = save_target(path, target)) return os_error(err);
  if (const int err = create_folders(parent_of(target)); err) return os_error(err);
  const std::string tmp = with_extension(target, "json.tmp");
  const std::string text = write_data(data);
  // Synced before the rename, so that after a power loss the file is either the old one or the new one.
  if (const int err = write_whole_file(tmp, text); err) return os_error(err);
  if (std::rename(tmp.c_str(), target.c_str()) != 0) return os_error(errno);
  sync_folder(parent_of(target));
  return std::nullopt;
}

void save_state(App& app, double now) {
  if (!app.demo) {
    const Engine& e = app.engine;
    TimerSnapshot snap;
    snap.date = local_from_unix_secs(now).date;
    snap.state.phase = e.phase;
    snap.state.run = e.run_state.run;
    const double remaining = remaining_secs(e, now);
    snap.state.remaining = std::isfinite(remaining) ? remaining : phase_secs(e, e.phase);
    snap.state.streak = e.streak;
    snap.auto_paused = e.run_state.run == Run::paused && app.auto_paused;
    snap.focus_started = app.focus_started;
    snap.session_apps = app.session_apps;
    snap.session_idle_secs = app.session_idle_secs;
    app.data.timer = std::move(snap);
  }
  if (app.keep_data_file) {
    std::fprintf(stderr, "nuvelara-kwint: cannot save %s: %s\n", app.data_path.c_str(), app.keep_data_file->c_str());
    return;
  }
  if (auto err = write_data_file(app.data_path, app.data))
    std::fprintf(stderr, "nuvelara-kwint: cannot save %s: %s\n", app.data_path.c_str(), err->c_str());
}

void save_state(App& app) { save_state(app, unix_now()); }

}  // namespace nk
