#include "datafile.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <variant>

#include "clock.hpp"
#include "engine.hpp"
#include "files.hpp"
#include "messages.hpp"

namespace nk {

namespace {

// How often the tick looks at the lock file's name.
constexpr double kLockWatchSecs = 1;

// Nothing there to lose: no file, or a folder in its place, which no save replaces either.
bool nothing_to_keep(const FileResult& r) {
  return r.status == FileStatus::failed && (r.err == ENOENT || r.err == ENOTDIR || r.err == EISDIR);
}

}  // namespace

std::string data_file_path() {
  const char* home = std::getenv("HOME");
  std::string path = home ? home : ".";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "Library/Application Support/Nuvelara Kwint/data.json";
}

namespace {

// Tries `attempt` on data.{kind}-{secs}.json, then data.{kind}-{secs}-1.json, -2, ... while the
// name is taken, so that an older file set aside is never replaced. `used` is the last name tried.
template <class Attempt>
FileResult at_free_aside_name(const std::string& path, const char* kind, long long secs, Attempt attempt,
                              std::string& used) {
  const std::string stem = kind + ("-" + std::to_string(secs));
  for (unsigned n = 0;; ++n) {
    used = with_extension(path, (n == 0 ? stem : stem + "-" + std::to_string(n)) + ".json");
    if (FileResult r = attempt(used); r.status != FileStatus::failed || r.err != EEXIST) return r;
  }
}

// Whole seconds since the epoch for the name of a file set aside; 0 before the epoch.
long long aside_secs(double now) { return now > 0 ? static_cast<long long>(now) : 0; }

// Moves a file that could not be read (`bytes` absent) or parsed aside: a move, or a copy of its
// bytes when it cannot be moved or is a link (moving a link would leave its target behind, and the
// next save would put a plain file in the link's place). When neither works, this run keeps its
// hands off the file. `read` is the file as its `bytes` were read.
LoadedData set_aside(const std::string& path, bool link, const std::string* bytes, const FileFacts& read,
                     const std::string& error, double now) {
  const long long secs = aside_secs(now);
  std::string aside;
  const std::string shown = shown_path(path);
  std::string not_moved = "it is a link";
  if (!link) {
    const FileResult moved = at_free_aside_name(
        path, "corrupt", secs, [&](const std::string& name) { return move_to_free_name(path, name); }, aside);
    if (is_ok(moved)) {
      say(shown + " unreadable (" + error + "), moved to " + shown_path(aside));
      return {};
    }
    not_moved = file_error_text(moved);
  }
  const FileResult copied =
      bytes ? at_free_aside_name(
                  path, "corrupt", secs, [&](const std::string& name) { return create_new_file(name, *bytes); }, aside)
            : file_ok();
  if (bytes && is_ok(copied)) {
    const std::string shown_aside = shown_path(aside);
    if (link) say(shown + " unreadable (" + error + "), copied to " + shown_aside);
    else say(shown + " unreadable (" + error + "), cannot move it (" + not_moved + "), copied to " + shown_aside);
    // The file stays where it was, as it was read.
    LoadedData out;
    out.seen = {.present = true, .facts = read, .digest = digest_of(*bytes)};
    return out;
  }
  const std::string why = bytes && link ? file_error_text(copied) : not_moved;
  say(shown + " unreadable (" + error + "), cannot move it aside: " + why);
  return {Data{}, "it could not be read and could not be set aside, so it is left as it is", false, {}};
}

}  // namespace

LoadedData load_data_file(const std::string& path, double now) {
  const bool link = is_link(path);
  const char* left = link ? "a link left as it is" : "left as it is";
  if (std::string target; link) {
    FileResult r = final_target(path, target);
    // A dangling link into a folder that exists is a file not made yet: the first save makes it.
    if (is_ok(r) && !is_folder(parent_of(target))) r = file_failed(ENOENT);
    if (!is_ok(r)) {
      // Saves fail on such a link too, so it is never replaced; said once here.
      say(shown_path(path) + " unreadable (" + file_error_text(r) + "), " + left);
      return {};
    }
  }
  std::string bytes;
  FileResult r;
  FileFacts read;
  std::variant<Data, ParseError> parsed;
  try {
    r = read_regular_file(path, kDataFileLimit, bytes, read);
    if (is_ok(r)) parsed = parse_data(bytes);
  } catch (const std::bad_alloc&) {
    // Not the file's fault: it stays as it is, and start-up ends the program.
    LoadedData out;
    out.out_of_memory = true;
    return out;
  }
  if (!is_ok(r)) {
    if (r.status == FileStatus::not_regular && !S_ISDIR(r.type)) {
      // Never read, moved or written over: each save says why it does not write.
      say(shown_path(path) + " unreadable (" + not_regular_text(r.type) + "), " + left);
      return {};
    }
    if (r.status == FileStatus::not_regular || nothing_to_keep(r)) return {};
    return set_aside(path, link, nullptr, read, file_error_text(r), now);
  }
  if (auto* data = std::get_if<Data>(&parsed))
    return {std::move(*data), std::nullopt, false, {.present = true, .facts = read, .digest = digest_of(bytes)}};
  return set_aside(path, link, &bytes, read, std::get<ParseError>(parsed).text, now);
}

Data load_data(const std::string& path, double now) { return load_data_file(path, now).data; }

Data load_data(const std::string& path) { return load_data(path, unix_now()); }

void prune_old_entries(Data& data, double now) {
  const Date cutoff = add_days(local_from_unix_secs(now).date, -120);
  std::erase_if(data.usage, [&](const Usage& u) { return u.date < cutoff; });
  std::erase_if(data.spans, [&](const Span& s) { return s.date < cutoff; });
}

namespace {

// write_data_file onto `target`, the final target of the path's links as found before, through a
// temporary file named as `temp_name` says; `written` gets the new file.
std::optional<std::string> write_data_at(const std::string& path, const std::string& target, const Data& data,
                                         std::uint64_t limit, DataVersion& written, TempName temp_name,
                                         const std::function<LastLook()>& last_look = {}) {
  std::string text;
  try {
    // The text stops growing once it is over the limit: it is refused anyway.
    text = write_data(data, limit);
  } catch (const std::bad_alloc&) {
    // Nothing written: the file on disk stays as it was, and a later save tries again.
    return "out of memory";
  }
  // A file over the read limit would be set aside at the next start: the one on disk stays instead.
  if (text.size() > limit) return file_error_text(file_too_large(text.size(), limit));
  // Folders are made only for the data file's own path; a link's target must have its folder.
  if (target == path) {
    if (const FileResult r = create_folders(parent_of(path)); !is_ok(r)) return file_error_text(r);
  }
  if (const FileResult r = replace_final_target(path, target, text, "json.tmp", written.facts, temp_name, last_look);
      !is_ok(r))
    return file_error_text(r);
  written.present = true;
  written.digest = digest_of(text);
  return std::nullopt;
}

void say_cannot_save(const std::string& path, const std::string& why) {
  say("cannot save " + shown_path(path) + ": " + why);
}

// Says how the lock turned, unless it gives way: that is said as the copy quits (step_aside).
void say_lock_turned(const App& app) {
  if (!may_save(app)) return;
  if (auto line = lock_message(app.data_lock, app.data_path)) say(*line);
}

// Whether the data file at `target` is still the one this copy last read or wrote, so that a save
// may replace it. A failed look is said; a file another program changed marks the copy, which lets
// go of its lock and says so as it quits (step_aside).
bool still_as_seen(App& app, const std::string& target) {
  if (!app.data_seen) return true;
  bool changed = false;
  if (FileResult r = check_data_version(*app.data_seen, target, kDataFileLimit, changed); !is_ok(r)) {
    say_cannot_save(app.data_path, file_error_text(r));
    return false;
  }
  if (changed) {
    app.data_changed = true;
    let_go_of_lock(app.data_lock);
    return false;
  }
  return true;
}

// The write of a save, once the snapshot is in the data: one final target from the lock's check
// to the write, so that a link re-pointed in between cannot move the write beside a lock this copy
// does not hold.
void save_data_file(App& app) {
  if (!may_save(app)) return;
  DataLock& lock = app.data_lock;
  std::string target;
  if (FileResult r = final_target(app.data_path, target); !is_ok(r)) {
    // The lock stays as it is: nothing is written, and the next save looks again.
    say_cannot_save(app.data_path, file_error_text(r));
    return;
  }
  // Another copy that took the data file's lock since is the one that writes it now.
  const LockState locked = lock.state;
  keep_data_lock(lock, app.data_path, target);
  if (lock.state != locked) say_lock_turned(app);
  if (!may_save(app)) return;
  if (app.keep_data_file) {
    say_cannot_save(app.data_path, *app.keep_data_file);
    return;
  }
  if (!still_as_seen(app, target)) return;
  // Without the lock another copy may be saving too: neither may take the other's temporary file.
  const TempName temp_name = lock.state == LockState::held ? TempName::fixed : TempName::own;
  DataVersion written;
  // Looked at again once the temporary file is written: another copy without the lock, or another
  // program, may have saved meanwhile.
  bool gave_up = false;
  const auto last_look = [&] {
    gave_up = !still_as_seen(app, target);
    return gave_up ? LastLook::give_up : LastLook::rename;
  };
  if (auto err = write_data_at(app.data_path, target, app.data, kDataFileLimit, written, temp_name, last_look)) {
    say_cannot_save(app.data_path, *err);
    return;
  }
  if (!gave_up) app.data_seen = written;
}

}  // namespace

bool may_save(const App& app) { return app.data_lock.state != LockState::taken && !app.data_changed; }

std::string changed_file_message(const std::string& path) {
  return shown_path(path) + " was changed by another program since this copy last read or saved it, quitting without saving";
}

std::optional<std::string> write_data_file(const std::string& path, const Data& data, std::uint64_t limit) {
  std::string target;
  if (FileResult r = final_target(path, target); !is_ok(r)) return file_error_text(r);
  DataVersion written;
  return write_data_at(path, target, data, limit, written, TempName::fixed);
}

namespace {

// The timer snapshot in the data, rebuilt from the live state (not in demo mode). Without a date
// the saved timer, not yet taken up, stays as it was.
void take_snapshot(App& app, double now) {
  if (app.demo || app.wall_clock_unread) return;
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

void snapshot_and_save(App& app, double now) {
  take_snapshot(app, now);
  save_data_file(app);
}

// The end of the quitting line: where the unsaved state went, or why it could not go there.
std::string set_unsaved_aside(App& app, double now) {
  take_snapshot(app, now);
  const std::string text = write_data(app.data);
  // Before the wall clock was first read `now` is no instant: the name takes the clock as it
  // reads now (0 still when it cannot be read; a taken name is never replaced).
  const double named = app.wall_clock_unread ? unix_now() : now;
  std::string unsaved;
  const FileResult r = at_free_aside_name(
      app.data_path, "unsaved", aside_secs(named), [&](const std::string& name) { return create_new_file(name, text); },
      unsaved);
  if (is_ok(r)) return "unsaved state written to " + shown_path(unsaved);
  return "cannot write the unsaved state to " + shown_path(unsaved) + ": " + file_error_text(r);
}

}  // namespace

void save_state(App& app, double now) {
  // Memory can run out anywhere here, in a caller that cannot take an exception: the save fails
  // then, with nothing written.
  try {
    snapshot_and_save(app, now);
  } catch (const std::bad_alloc&) {
    try {
      say_cannot_save(app.data_path, "out of memory");
    } catch (const std::bad_alloc&) {
      say("cannot save the data file: out of memory");
    }
  }
}

void watch_data_lock(App& app, double now) {
  DataLock& lock = app.data_lock;
  // A held lock only: one not held is tried again before each save.
  if (lock.state != LockState::held || std::abs(now - lock.watched_at) < kLockWatchSecs) return;
  lock.watched_at = now;
  if (lock_file_in_place(lock)) return;
  try {
    // A data file whose links cannot be followed now leaves the lock as it is; the next save says why.
    std::string target;
    if (!is_ok(final_target(app.data_path, target))) return;
    keep_data_lock(lock, app.data_path, target);
    if (lock.state != LockState::held) say_lock_turned(app);
  } catch (const std::bad_alloc&) {
    // Tried again at the next watch, or before the next save.
  }
}

void step_aside(App& app, double now) {
  if (may_save(app)) return;
  try {
    const std::string why = app.data_changed ? changed_file_message(app.data_path)
                                              : lock_message(app.data_lock, app.data_path).value_or("quitting");
    say(why + ", " + set_unsaved_aside(app, now));
  } catch (const std::bad_alloc&) {
    say("quitting, cannot write the unsaved state: out of memory");
  }
}

void follow_clock_and_save(App& app, ClockReading clock) { save_state(app, follow_clock(app, clock)); }

}  // namespace nk
