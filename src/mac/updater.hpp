// The bridge to the software-update framework loaded at run time from the application bundle.
#pragma once

#include <optional>
#include <string>

#include "cell.hpp"
#include "objc.hpp"

namespace nk {

// The framework's bundle folder name and standard updater controller class.
inline constexpr const char* update_framework_name = "Sparkle";
inline constexpr const char* updater_controller_class = "SPUStandardUpdaterController";

struct Updater {
  objc::Owned controller;
  objc::Owned driver_delegate;  // the controller does not keep its delegate alive
};

// Filled at most once, at start-up outside demo mode, when the framework loads.
inline MainCell<std::optional<Updater>> UPDATER_SLOT{"UPDATER_SLOT"};
// The display version of an update that a scheduled check found and the framework is about to show.
inline MainCell<std::optional<std::string>> PENDING_UPDATE{"PENDING_UPDATE"};

// NKUpdaterDriverDelegate, registered once.
inline objc::ClassSlot UPDATER_DELEGATE_CLASS;
void register_updater_delegate_class();

// Loads the framework from the bundle's private frameworks folder and makes its controller; no
// framework is silent, a bundle that does not load or lacks the class prints one line.
void load_updater();

void set_pending_update_version(std::optional<std::string> version);

// The menu's check for updates: only with an updater.
void check_for_updates();

}  // namespace nk
