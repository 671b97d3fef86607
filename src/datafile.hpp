// The data file: where it lives, loading with set-aside of an unparsable file, pruning and saving.
#pragma once

#include <optional>
#include <string>

#include "data.hpp"

namespace nk {

struct App;

// "Library/Application Support/Nuvelara Kwint/data.json" under HOME (or ".").
std::string data_file_path();

// Never fails: a missing or unreadable file gives the defaults; an unparsable one is set aside.
Data load_data(const std::string& path, double now);
Data load_data(const std::string& path);

// Drops usage entries and spans dated more than 120 days before the local date of `now`.
void prune_old_entries(Data& data, double now);

// Rebuilds the timer snapshot (not in demo mode) and writes the file; a failure is printed.
void save_state(App& app, double now);
void save_state(App& app);

// Nothing on success, else the error's text. The temporary file and the folder are synced.
std::optional<std::string> write_data_file(const std::string& path, const Data& data);

}  // namespace nk
