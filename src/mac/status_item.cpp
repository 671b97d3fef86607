// The status item and the status menu.
#include "status_item.hpp"

#include "activity.hpp"
#include "app.hpp"
#include "nk/appkit_values.hpp"
#include "datafile.hpp"
#include "disc_drawing.hpp"
#include "engine.hpp"
#include "hotkey.hpp"
#include "login_item.hpp"
#include "settings_window.hpp"
#include "sound.hpp"
#include "stats_window.hpp"
#include "updater.hpp"
#include "wall_and_steady.hpp"

namespace nk {
namespace {

constexpr const char* login_title = "Запуск при входе в систему";

// Menu tags by action; hot-key and material choices have one tag per value.
constexpr long toggle_tag = 1, reset_tag = 2, skip_tag = 3, stats_tag = 4, sound_tag = 5, autostart_tag = 6,
               disc_tag = 7, quit_tag = 8, settings_tag = 9, updates_tag = 10;
constexpr long hotkey_tag_base = 20000, kwint_tag_base = 21000;

// Hot-key tags follow the menu order.
constexpr long hotkey_tag_count = static_cast<long>(hotkey_menu_order.size());

bool on_main_thread() { return pthread_main_np() == 1; }

}  // namespace

objc::Owned create_status_item(id delegate) {
  id bar = objc::require(objc::send<id>(objc::cls("NSStatusBar"), "systemStatusBar"), "systemStatusBar");
  id item = objc::require(objc::send<id>(bar, "statusItemWithLength:", NSVariableStatusItemLength),
                          "statusItemWithLength:");
  objc::Owned status_item = objc::Owned::retain(item);
  if (id button = objc::send<id>(item, "button")) {
    id font = objc::require(objc::send<id>(objc::cls("NSFont"), "monospacedDigitSystemFontOfSize:weight:",
                                           CGFloat(13.0), CGFloat(0.0)),
                            "monospacedDigitSystemFontOfSize:weight:");
    objc::send(button, "setFont:", font);
    objc::send(button, "setImagePosition:", NSImageLeading);
  }
  objc::Owned menu = objc::Owned::adopt(
      objc::require(objc::send<id>(objc::alloc("NSMenu"), "init"), "NSMenu init"));
  objc::send(menu.get(), "setDelegate:", delegate);
  objc::send(item, "setMenu:", menu.get());
  return status_item;
}

StatusLook status_look(Phase phase, Run run, bool show_disc, std::string_view remaining) {
  const char* symbol = run == Run::paused ? "pause.circle" : phase == Phase::focus ? "timer" : "cup.and.saucer";
  // The disc shows the time of an idle focus phase; the menu bar then needs the symbol only.
  bool symbol_only = phase == Phase::focus && run == Run::idle && show_disc;
  std::string title;
  if (!symbol_only) {
    // Appended rather than `" " + std::string(...)`: GCC 12 at -O3 misreads that insert as an
    // overlapping copy (-Wrestrict).
    title.reserve(1 + remaining.size());
    title += ' ';
    title += remaining;
  }
  return StatusLook{symbol, std::move(title)};
}

void refresh_status_item() {
  if (!on_main_thread()) return;
  StatusLook look{"", ""};
  {
    auto cell = APP.borrow();
    if (!*cell) return;
    const App& app = **cell;
    std::string text = remaining_text(remaining_secs(app.engine, app.followed_now));
    look = status_look(app.engine.phase, app.engine.run_state.run, app.data.settings.show_disc, text);
  }
  auto ui = UI.borrow();
  if (!*ui) return;
  objc::send((*ui)->disc_view.get(), "setNeedsDisplay:", BOOL(YES));
  id button = objc::send<id>((*ui)->status_item.get(), "button");
  if (!button) return;
  objc::AutoreleasePool pool;
  objc::Owned name = objc::ns_string(look.symbol);
  id image = objc::send<id>(objc::cls("NSImage"), "imageWithSystemSymbolName:accessibilityDescription:", name.get(),
                            static_cast<id>(nullptr));
  if (image) {
    objc::send(image, "setTemplate:", BOOL(YES));
    objc::send(button, "setImage:", image);
  }
  objc::Owned title = objc::ns_string(look.title);
  objc::send(button, "setTitle:", title.get());
}

void on_menu_needs_update(id menu, id delegate) {
  objc::send(menu, "removeAllItems");
  build_app_menu(menu, delegate);
}

void build_app_menu(id menu, id target) {
  MenuContext context;
  context.login_enabled = login_item_installed();
  {
    auto error = HOTKEY_ERROR.borrow();
    context.hotkey_status = !*error                           ? HotkeyStatus::ok
                            : **error == eventHotKeyExistsErr ? HotkeyStatus::taken
                                                              : HotkeyStatus::failed;
  }
  {
    auto updater = UPDATER_SLOT.borrow();
    if (*updater) {
      auto pending = PENDING_UPDATE.borrow();
      context.update = *pending ? UpdateOffer{UpdateOfferKind::install, **pending} : UpdateOffer{UpdateOfferKind::check, {}};
    }
  }
  context.login_title = login_title;
  std::optional<MenuModel> model = build_menu_model(context);
  if (!model) return;
  populate_menu(menu, model->items, model->hotkey, target);
}

long menu_tag(MenuAction action, std::uint8_t arg) {
  switch (action) {
    case MenuAction::toggle: return toggle_tag;
    case MenuAction::reset: return reset_tag;
    case MenuAction::skip: return skip_tag;
    case MenuAction::stats: return stats_tag;
    case MenuAction::settings: return settings_tag;
    case MenuAction::hotkey:
      for (long i = 0; i < hotkey_tag_count; ++i)
        if (static_cast<std::uint8_t>(hotkey_menu_order[i]) == arg) return hotkey_tag_base + i;
      return 0;
    case MenuAction::sound: return sound_tag;
    case MenuAction::autostart: return autostart_tag;
    case MenuAction::kwint: return arg <= 2 ? kwint_tag_base + arg : 0;
    case MenuAction::disc: return disc_tag;
    case MenuAction::updates: return updates_tag;
    case MenuAction::quit: return quit_tag;
    case MenuAction::none: return 0;
  }
  return 0;
}

std::optional<KeyEquivalent> hotkey_key_equivalent(Hotkey hotkey) {
  switch (hotkey) {
    case Hotkey::ctrl_opt_p: return KeyEquivalent{"p", NSEventModifierFlagControl | NSEventModifierFlagOption};
    case Hotkey::opt_cmd_p: return KeyEquivalent{"p", NSEventModifierFlagOption | NSEventModifierFlagCommand};
    case Hotkey::ctrl_opt_cmd_p:
      return KeyEquivalent{"p", NSEventModifierFlagControl | NSEventModifierFlagOption | NSEventModifierFlagCommand};
    case Hotkey::ctrl_opt_space: return KeyEquivalent{" ", NSEventModifierFlagControl | NSEventModifierFlagOption};
    case Hotkey::off: return std::nullopt;
  }
  return std::nullopt;
}

objc::Owned make_menu_item(std::string_view title, bool has_action, std::string_view key, id target) {
  objc::Owned title_text = objc::ns_string(title);
  objc::Owned key_text = objc::ns_string(key);
  id item = objc::alloc("NSMenuItem");
  SEL action = has_action ? objc::sel("menuCommand:") : nullptr;
  item = objc::require(
      objc::send<id>(item, "initWithTitle:action:keyEquivalent:", title_text.get(), action, key_text.get()),
      "initWithTitle:action:keyEquivalent:");
  objc::Owned owned = objc::Owned::adopt(item);
  if (has_action) objc::send(item, "setTarget:", target);
  return owned;
}

void populate_menu(id menu, const std::vector<MenuItem>& items, Hotkey hotkey, id target) {
  objc::send(menu, "setAutoenablesItems:", BOOL(NO));
  for (const MenuItem& entry : items) {
    switch (entry.kind) {
      case MenuItemKind::separator:
        objc::send(menu, "addItem:", objc::send<id>(objc::cls("NSMenuItem"), "separatorItem"));
        break;
      case MenuItemKind::submenu: {
        objc::Owned item = make_menu_item(entry.title, false, "", target);
        objc::send(item.get(), "setEnabled:", BOOL(YES));
        objc::Owned title = objc::ns_string(entry.title);
        objc::Owned submenu = objc::Owned::adopt(objc::require(
            objc::send<id>(objc::alloc("NSMenu"), "initWithTitle:", title.get()),
            "NSMenu initWithTitle:"));
        populate_menu(submenu.get(), entry.items, hotkey, target);
        objc::send(item.get(), "setSubmenu:", submenu.get());
        objc::send(menu, "addItem:", item.get());
        break;
      }
      case MenuItemKind::item: {
        bool has_action = entry.action != MenuAction::none;
        objc::Owned item = make_menu_item(entry.title, has_action, entry.key, target);
        if (has_action) objc::send(item.get(), "setTag:", menu_tag(entry.action, entry.arg));
        objc::send(item.get(), "setEnabled:", BOOL(entry.enabled ? YES : NO));
        objc::send(item.get(), "setState:", entry.checked ? NSControlStateValueOn : NSControlStateValueOff);
        if (entry.show_hotkey) {
          if (auto shortcut = hotkey_key_equivalent(hotkey)) {
            objc::Owned key = objc::ns_string(shortcut->key);
            objc::send(item.get(), "setKeyEquivalent:", key.get());
            objc::send(item.get(), "setKeyEquivalentModifierMask:", shortcut->modifiers);
          }
        }
        objc::send(menu, "addItem:", item.get());
        break;
      }
    }
  }
}

void menu_command(id sender) { run_menu_command(objc::send<long>(sender, "tag")); }

void run_menu_command(long tag) {
  switch (tag) {
    case toggle_tag: {
      Sound chime = toggle_timer(read_clocks());
      follow_timer_activity();
      refresh_status_item();
      if (chime != Sound::none) play_sound(chime);
      return;
    }
    case reset_tag:
      reset_timer(read_clocks());
      follow_timer_activity();
      refresh_status_item();
      return;
    case skip_tag:
      if (skip_break(read_clocks())) play_sound(Sound::break_end);
      follow_timer_activity();
      refresh_status_item();
      return;
    case stats_tag: {
      {
        auto cell = APP.borrow_mut();
        if (*cell) follow_clock_and_save(**cell, read_clocks());
      }
      show_stats_window();
      return;
    }
    case sound_tag:
      apply_menu_setting(static_cast<std::uint8_t>(MenuAction::sound), 0, read_clocks());
      refresh_status_item();
      return;
    case autostart_tag:
      toggle_login_item();
      return;
    case disc_tag: {
      apply_menu_setting(static_cast<std::uint8_t>(MenuAction::disc), 0, read_clocks());
      std::optional<bool> show;
      {
        auto cell = APP.borrow();
        if (*cell) show = (*cell)->data.settings.show_disc;
      }
      {
        auto ui = UI.borrow();
        if (*ui) {
          if (!show || *show) objc::send((*ui)->panel.get(), "orderFrontRegardless");
          else objc::send((*ui)->panel.get(), "orderOut:", static_cast<id>(nullptr));
        }
      }
      refresh_status_item();
      return;
    }
    case quit_tag:
      objc::send(objc::send<id>(objc::cls("NSApplication"), "sharedApplication"), "terminate:",
                 static_cast<id>(nullptr));
      return;
    case updates_tag:
      check_for_updates();
      return;
    case settings_tag:
      show_settings_window();
      return;
    default:
      break;
  }
  if (tag >= hotkey_tag_base && tag < hotkey_tag_base + hotkey_tag_count) {
    Hotkey value = hotkey_menu_order[tag - hotkey_tag_base];
    apply_menu_setting(static_cast<std::uint8_t>(MenuAction::hotkey), static_cast<std::uint8_t>(value),
                       read_clocks());
    register_hotkey(value);
    return;
  }
  if (tag >= kwint_tag_base && tag <= kwint_tag_base + 2) {
    apply_menu_setting(static_cast<std::uint8_t>(MenuAction::kwint), static_cast<std::uint8_t>(tag - kwint_tag_base),
                       read_clocks());
    auto ui = UI.borrow();
    if (*ui) {
      if (id container = objc::send<id>((*ui)->panel.get(), "contentView"))
        install_disc_backdrop(container, (*ui)->disc_view.get(), static_cast<Kwint>(tag - kwint_tag_base));
      objc::send((*ui)->disc_view.get(), "setNeedsDisplay:", BOOL(YES));
      objc::send((*ui)->panel.get(), "invalidateShadow");
    }
  }
}

}  // namespace nk
