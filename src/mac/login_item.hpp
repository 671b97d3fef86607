// Launch at login: the per-user LaunchAgents property list that names the running executable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nk {

// The label, also the identifier in the program's code signature.
inline constexpr std::string_view login_item_label = "local.nuvelara-kwint";

// HOME (or ".") / Library/LaunchAgents / local.nuvelara-kwint.plist
std::string login_item_path();
// Something exists at the path (stat follows symbolic links): launch at login is on.
bool login_item_installed();
// The file's text for an executable path.
std::string login_item_plist(std::string_view executable);
// The path as text for the file: ill-formed UTF-8 becomes U+FFFD, then &, <, > and " are escaped,
// and a carriage return is written as a character reference so that it reads back unchanged.
std::string escape_plist_text(std::string_view path);

// The running executable's path; nothing when the system cannot say.
std::optional<std::string> running_executable_path();

// Start-up: an existing regular file (links followed) is replaced for the running executable when
// it differs, only when the program runs from an application bundle and the path can be written
// into the file. Anything else there is never opened or written. Silent.
void refresh_login_item();
// The menu command: removes the file (or the link to it) when it exists, else writes it atomically,
// through links only to a regular file or a missing one in a folder that exists; failures are
// printed. Anything but a regular file there is left as it is, with one line. A path with a
// character a property list cannot carry is refused before anything is made.
void toggle_login_item();

}  // namespace nk
