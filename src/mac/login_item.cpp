// The launch-at-login file: its path, its text, the start-up refresh and the menu's toggle.
#include "login_item.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files.hpp"
#include "messages.hpp"
#include "system.hpp"
#include "utf8.hpp"

namespace nk {
namespace {

constexpr std::string_view bundle_marker = ".app/Contents/MacOS/";

// The length of the ill-formed piece at i: the lead byte and the continuation bytes that could
// still have begun a well-formed sequence with it.
std::size_t ill_formed_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4;
  else return 1;
  unsigned char low = 0x80, high = 0xBF;
  if (b0 == 0xE0) low = 0xA0;
  else if (b0 == 0xED) high = 0x9F;
  else if (b0 == 0xF0) low = 0x90;
  else if (b0 == 0xF4) high = 0x8F;
  std::size_t n = 1;
  for (; n < len && i + n < s.size(); ++n) {
    const auto b = static_cast<unsigned char>(s[i + n]);
    if (b < low || b > high) break;
    low = 0x80, high = 0xBF;
  }
  return n;
}

// Each maximal ill-formed piece becomes one U+FFFD, as a lossy UTF-8 conversion does.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    char32_t cp;
    if (std::size_t len = utf8_sequence(bytes, i, cp)) {
      out.append(bytes.substr(i, len));
      i += len;
      continue;
    }
    out += "\xEF\xBF\xBD";
    i += ill_formed_length(bytes, i);
  }
  return out;
}

// The first character of the text that XML 1.0 cannot hold, which launchd would then refuse to read:
// C0 controls other than tab, line feed and carriage return, and U+FFFE and U+FFFF. The text is
// already well-formed UTF-8, so surrogates cannot occur.
std::optional<char32_t> first_unwritable_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (cp >= 0x80) len = std::max<std::size_t>(utf8_sequence(text, i, cp), 1);
    if ((cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE || cp == 0xFFFF) return cp;
    i += len;
  }
  return std::nullopt;
}

std::string code_point_name(char32_t cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  return name;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
}

void report(const std::string& error) { say("autostart: " + error); }

}  // namespace

std::string login_item_path() {
  const char* home = std::getenv("HOME");
  std::string path = home ? home : ".";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "Library/LaunchAgents/" + std::string(login_item_label) + ".plist";
}

bool login_item_installed() { return exists(login_item_path(), LookAt::target); }

std::string escape_plist_text(std::string_view path) {
  std::string text = valid_utf8(path);
  // The ampersand first, so that the entities written after it are not escaped again.
  replace_all(text, "&", "&amp;");
  replace_all(text, "<", "&lt;");
  replace_all(text, ">", "&gt;");
  replace_all(text, "\"", "&quot;");
  // An XML reader turns a raw carriage return into a line feed; a character reference it keeps.
  replace_all(text, "\r", "&#13;");
  return text;
}

std::string login_item_plist(std::string_view executable) {
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  text += "<plist version=\"1.0\">\n";
  text += "<dict>\n";
  text += "  <key>Label</key><string>" + std::string(login_item_label) + "</string>\n";
  text += "  <key>ProgramArguments</key>\n";
  text += "  <array>\n";
  text += "    <string>" + escape_plist_text(executable) + "</string>\n";
  text += "  </array>\n";
  text += "  <key>RunAtLoad</key><true/>\n";
  text += "  <key>KeepAlive</key><false/>\n";
  text += "  <key>ProcessType</key><string>Interactive</string>\n";
  text += "  <key>LimitLoadToSessionType</key><string>Aqua</string>\n";
  text += "</dict>\n";
  text += "</plist>\n";
  return text;
}

std::optional<std::string> running_executable_path() {
  std::vector<char> buf(1024);
  auto size = static_cast<std::uint32_t>(buf.size());
  if (_NSGetExecutablePath(buf.data(), &size) != 0) {
    // Too small: size now holds the length needed.
    buf.resize(size);
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::nullopt;
  }
  return std::string(buf.data());
}

void refresh_login_item() {
  // A toggle killed between its write and its rename left its temporary file: it is no setting.
  (void)remove_temporary_file(login_item_path(), "plist.tmp");
  if (!login_item_installed()) return;
  auto executable = running_executable_path();
  if (!executable || executable->find(bundle_marker) == std::string::npos) return;
  // The file would not load; the one there may still be what the user wants.
  if (first_unwritable_character(valid_utf8(*executable))) return;
  const std::string text = login_item_plist(*executable);
  const std::string path = login_item_path();
  // A file longer than the text differs from it, so no more than that is read.
  std::string current;
  const FileResult read = read_regular_file(path, text.size(), current);
  // Only a regular file is replaced; anything else there is left as it is.
  if (read.status == FileStatus::not_regular) return;
  if (is_ok(read) && current == text) return;
  // Errors here are not the user's business: the next start-up tries again.
  (void)replace_file(path, text, "plist.tmp");
}

void toggle_login_item() {
  const std::string path = login_item_path();
  if (login_item_installed()) {
    // Whatever stands at the name goes, a link and not what it reaches, so that launch at login
    // can always be turned off; only a folder is refused. Gone in between counts as removed.
    if (const FileResult r = remove_file(path); !is_ok(r)) report(file_error_text(r));
    return;
  }
  auto executable = running_executable_path();
  if (!executable) {
    report("cannot find the running executable");
    return;
  }
  if (auto cp = first_unwritable_character(valid_utf8(*executable))) {
    report("the executable's path holds " + code_point_name(*cp) +
           ", a character a property list cannot carry, so launchd could not read the file");
    return;
  }
  if (const FileResult r = create_folders(parent_of(path)); !is_ok(r)) {
    report(file_error_text(r));
    return;
  }
  // Written whole or not at all: an empty file would turn launch at login on and start nothing.
  if (const FileResult r = replace_file(path, login_item_plist(*executable), "plist.tmp"); !is_ok(r))
    report(file_error_text(r));
}

}  // namespace nk
