#include "datafile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "clock.hpp"
#include "engine.hpp"
#include "files.hpp"

namespace nk {

namespace {

// The path with its file name's extension (after the last dot) replaced.
std::string with_extension(const std::string& path, std::string_view extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) dot = path.size();
  return path.substr(0, dot) + "." + std::string(extension);
}

// Nothing there to lose: no file, or a folder in its place, which no save replaces either.
bool nothing_to_keep(int err) { return err == ENOENT || err == ENOTDIR || err == EISDIR; }

bool is_link(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Why a save cannot go to `target`, the final target of `path`'s links; nothing when it can. Only
// a regular file is replaced, or a missing one created: through a link only in a folder that
// exists, else in folders made for it.
std::optional<std::string> cannot_save_to(const std::string& path, const std::string& target) {
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    return not_regular_text(st.st_mode);
  }
  if (errno != ENOENT) return os_error(errno);
  if (target != path) {
    if (!is_folder(parent_of(target))) return os_error(ENOENT);
    return std::nullopt;
  }
  if (const int err = create_folders(parent_of(path)); err) return os_error(err);
  return std::nullopt;
}

}  // namespace

std::string data_file_path() {
  const char* home = std::getenv("HOME");
  std::string path = home ? home : ".";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "Library/Application Support/Nuvelara Kwint/data.json";
}

namespace {

// Tries `attempt` on data.corrupt-{secs}.json, then data.corrupt-{secs}-1.json, -2, ... while the
// name is taken, so that an older set-aside file is never replaced. `used` is the last name tried.
template <class Attempt>
int at_free_aside_name(const std::string& path, long long secs, Attempt attempt, std::string& used) {
  const std::string stem = "corrupt-" + std::to_string(secs);
  for (unsigned n = 0;; ++n) {
    used = with_extension(path, (n == 0 ? stem : stem + "-" + std::to_string(n)) + ".json");
    if (const int err = attempt(used); err != EEXIST) return err;
  }
}

// Moves a file that could not be read (`bytes` absent) or parsed aside: a move, or a copy of its
// bytes when it cannot be moved or is a link (moving a link would leave its target behind, and the
// next save would put a plain file in the link's place). When neither works, this run keeps its
// hands off the file.
LoadedData set_aside(const std::string& path, bool link, const std::string* bytes, const std::string& error,
                     double now) {
  const long long secs = now > 0 ? static_cast<long long>(now) : 0;
  std::string aside;
  const char* p = path.c_str();
  std::string not_moved = "it is a link";
  if (!link) {
    const int err = at_free_aside_name(
        path, secs, [&](const std::string& name) { return move_to_free_name(path, name); }, aside);
    if (err == 0) {
      // The new name made durable, as after a save.
      sync_folder(parent_of(path));
      std::fprintf(stderr, "nuvelara-kwint: %s unreadable (%s), moved to %s\n", p, error.c_str(), aside.c_str());
      return {};
    }
    not_moved = os_error(err);
  }
  const int copy_err =
      bytes ? at_free_aside_name(path, secs, [&](const std::string& name) { return create_new_file(name, *bytes); },
                                 aside)
            : 0;
  if (bytes && copy_err == 0) {
    sync_folder(parent_of(path));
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
  const char* left = link ? "a link left as it is" : "left as it is";
  if (std::string target; link) {
    int err = final_target(path, target);
    // A dangling link into a folder that exists is a file not made yet: the first save makes it.
    if (err == 0 && !is_folder(parent_of(target))) err = ENOENT;
    if (err) {
      // Saves fail on such a link too, so it is never replaced; said once here.
      std::fprintf(stderr, "nuvelara-kwint: %s unreadable (%s), %s\n", path.c_str(), os_error(err).c_str(), left);
      return {};
    }
  }
  std::string bytes;
  mode_t type = 0;
  if (const int err = read_regular_file(path, bytes, type)) {
    if (err == kNotRegular && !S_ISDIR(type)) {
      // Never read, moved or written over: each save says why it does not write.
      std::fprintf(stderr, "nuvelara-kwint: %s unreadable (%s), %s\n", path.c_str(), not_regular_text(type).c_str(),
                   left);
      return {};
    }
    if (err == kNotRegular || nothing_to_keep(err)) return {};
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
  if (const int err = final_target(path, target)) return os_error(err);
  if (auto why = cannot_save_to(path, target)) return why;
  const std::string tmp = with_extension(target, "json.tmp");
  const std::string text = write_data(data);
  // Whatever is at the temporary name goes first, a link planted there or a file left by a killed
  // save; unlinking a link leaves what it points to alone.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  // Synced before the rename, so that after a power loss the file is either the old one or the new one.
  if (const int err = create_new_file(tmp, text); err) return os_error(err);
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
