// The data file: where it lives, loading with set-aside of an unparsable file, pruning and saving.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clock.hpp"
#include "data.hpp"
#include "data_lock.hpp"
#include "data_version.hpp"

namespace nk {

struct App;

// The most a data file may hold to be read: ten years of heavy use are about 15 MB.
inline constexpr std::uint64_t kDataFileLimit = std::uint64_t{256} << 20;

// "Library/Application Support/Nuvelara Kwint/data.json" under HOME (or ".").
std::string data_file_path();

// What start-up found at the data file's path.
struct LoadedData {
  Data data;
  // Set when a file there could be neither read nor set aside: this run must not write over it,
  // and each save says why instead.
  std::optional<std::string> keep_file;
  // Set when memory ran out while the file was read or parsed: the file is left untouched and
  // not set aside, and start-up ends the program.
  bool out_of_memory = false;
  // The file that stays at the path as it was read; not present when none stays there.
  DataVersion seen{};
};

// Never fails: a missing file gives the defaults silently. A file that cannot be read or parsed, or
// is over 256 MiB (never read), gives the defaults too, and is set aside (moved, or copied when it
// cannot be moved or is reached through a link) under a name no file has yet, with one line saying
// where it went. Anything but a regular file or a folder (a FIFO, a device, a socket), a looping
// link and a link into a missing folder are reported in one line and left alone.
LoadedData load_data_file(const std::string& path, double now);
Data load_data(const std::string& path, double now);
Data load_data(const std::string& path);

// Drops usage entries and spans dated more than 120 days before the local date of `now`.
void prune_old_entries(Data& data, double now);

// Whether this copy may still save: no other copy holds the data file's lock, and no other program
// changed the file since this copy last read or wrote it. Once not, the copy quits.
bool may_save(const App& app);

// The quitting line of a copy that found the data file changed by another program.
std::string changed_file_message(const std::string& path);

// Rebuilds the timer snapshot (not in demo mode, nor while the wall clock was never read) and
// writes the file; a failure is printed, running out of memory included, and then nothing is
// written. Nothing is written once this copy may not save, nor over a data file another program
// changed since this copy last read or wrote it: the copy then lets go of its lock and may save no
// more (step_aside says so as it quits). Without a held lock the temporary file has a name of this
// process's own (TempName::own).
void save_state(App& app, double now);

// Called by every tick; once a second, while the lock is held, one look at the lock file's name:
// when the file there is not the one held (deleted, replaced), the lock is taken again as before a
// save. A lock that turns unavailable is said in one line; one taken by another copy gives way.
void watch_data_lock(App& app, double now);

// For a copy that quits because it may not save: its whole state, the timer snapshot rebuilt, is
// written beside the data file as data.unsaved-{secs}.json (then -1, -2, ... when the name is
// taken; never replacing a file), and the line that says why it quits names that file, or says why
// it could not be written. Nothing while the copy may save.
void step_aside(App& app, double now);
// The same for a save the user drives, after the clocks are followed (follow_clock).
void follow_clock_and_save(App& app, ClockReading clock);

// Nothing on success, else the error's text. The temporary file and the folder are synced; the
// file keeps the permission bits of the one it replaces, and a new one is 0600. Missing folders of
// the path are made. A link at the path is followed: its final target is replaced when it is a
// regular file, or made when its folder exists, and the link stays. Nothing else is ever written over.
// A text over `limit` (the read limit), or one that memory cannot hold, is not written at all; the
// size it names is how far the text had grown when it was stopped.
std::optional<std::string> write_data_file(const std::string& path, const Data& data,
                                           std::uint64_t limit = kDataFileLimit);

}  // namespace nk
