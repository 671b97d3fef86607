// Start-up and shutdown (the delegate's launch and terminate methods) and the tick timer's handler.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "activity.hpp"
#include "app.hpp"
#include "clock.hpp"
#include "data_lock.hpp"
#include "datafile.hpp"
#include "disc.hpp"
#include "engine.hpp"
#include "hotkey.hpp"
#include "login_item.hpp"
#include "messages.hpp"
#include "probe.hpp"
#include "settings_window.hpp"
#include "sound_player.hpp"
#include "stats.hpp"
#include "stats_window.hpp"
#include "status_item.hpp"
#include "tick.hpp"
#include "updater.hpp"
#include "wall_and_steady.hpp"

namespace nk {

Switches read_switches() {
  // Presence alone counts: the empty value turns a switch on too.
  return Switches{std::getenv("NUVELARA_KWINT_DEMO") != nullptr,
                  std::getenv("NUVELARA_KWINT_OPEN_STATS") != nullptr,
                  std::getenv("NUVELARA_KWINT_OPEN_SETTINGS") != nullptr};
}

namespace {
// The lock claimed before the event loop, until start-up hands it to the application state.
DataLock claimed_lock;

// Being started is the detached thread's whole work.
void do_nothing(id, SEL, id) {}

objc::ClassSlot THREAD_STARTER_CLASS;

void register_thread_starter_class() {
  objc::ClassBuilder("NKThreadStarter", "NSObject").method("run:", do_nothing).register_into(THREAD_STARTER_CLASS);
}

}  // namespace

void make_cocoa_multithreaded() {
  // NSThread retains its target until the thread ends.
  objc::Owned starter = objc::make_instance(THREAD_STARTER_CLASS, register_thread_starter_class, "init");
  objc::send(objc::cls("NSThread"), "detachNewThreadSelector:toTarget:withObject:", objc::sel("run:"), starter.get(),
             static_cast<id>(nullptr));
}

bool claim_data_file() {
  const std::string path = data_file_path();
  // A held lock's descriptor stays open to the end: the system lets go of it with the process.
  claimed_lock = lock_data_file(path);
  if (auto line = lock_message(claimed_lock, path)) say(*line);
  return claimed_lock.state != LockState::taken;
}

objc::Owned schedule_tick_timer(id delegate) {
  id timer = objc::send<id>(objc::cls("NSTimer"), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:",
                            0.1, delegate, objc::sel("tick:"), static_cast<id>(nullptr), BOOL(YES));
  objc::require(timer, "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:");
  id loop = objc::require(objc::send<id>(objc::cls("NSRunLoop"), "mainRunLoop"), "mainRunLoop");
  objc::send(loop, "addTimer:forMode:", timer, NSRunLoopCommonModes);
  return objc::Owned::retain(timer);
}

void start_up(id delegate) {
  make_cocoa_multithreaded();
  start_audio_thread(std::make_unique<NSSoundPlayer>());
  std::string path = data_file_path();
  // One reading of the clocks for the whole start-up: the state follows it.
  const ClockReading clock = read_clocks();
  LoadedData loaded = load_data_file(path, clock.wall);
  if (loaded.out_of_memory) {
    // Going on with the defaults would write them over the file at the first save.
    say(shown_path(path) + " unreadable (out of memory), left as it is");
    // No static destructors: the audio thread is already running.
    std::_Exit(EXIT_FAILURE);
  }
  Switches switches = read_switches();
  // The disc's place is found before the state is built; the saved origin stays as loaded.
  CGPoint disc_origin = disc_start_origin(loaded.data.disc_origin);
  const Kwint kwint = loaded.data.settings.kwint;
  const bool show_disc = loaded.data.settings.show_disc;
  // Clock changes are measured from here on.
  App app = build_app_state(std::move(loaded.data), path, switches.demo, clock);
  app.keep_data_file = std::move(loaded.keep_file);
  app.data_lock = std::move(claimed_lock);
  // What was read is what a save may replace.
  app.data_seen = loaded.seen;
  // Without a date nothing is old: what this run cannot date waits for the next start-up.
  if (followed_date(app)) prune_old_entries(app.data, app.followed_now);
  {
    auto cell = APP.borrow_mut();
    *cell = std::move(app);
  }
  refresh_login_item();
  DiscPanel disc = make_disc_panel(disc_origin, kwint, show_disc);
  objc::Owned status_item = create_status_item(delegate);
  objc::Owned timer = schedule_tick_timer(delegate);
  {
    auto ui = UI.borrow_mut();
    *ui = UiHandles{std::move(disc.panel), std::move(disc.disc_view), std::move(status_item),
                    objc::Owned::retain(delegate), std::move(timer)};
  }
  // A timer saved running runs on from here.
  follow_timer_activity();
  refresh_status_item();
  {
    // The panel's shadow follows the drawn disc.
    auto ui = UI.borrow();
    if (*ui) objc::send((*ui)->panel.get(), "invalidateShadow");
  }
  std::optional<Hotkey> hotkey;
  {
    auto cell = APP.borrow();
    if (*cell) hotkey = (*cell)->data.settings.hotkey;
  }
  if (hotkey) register_hotkey(*hotkey);
  if (switches.demo) {
    Sound chime = toggle_timer(read_clocks());
    follow_timer_activity();
    refresh_status_item();
    if (chime != Sound::none) play_sound(chime);
  } else {
    load_updater();
  }
  if (switches.open_stats) show_stats_window();
  if (switches.open_settings) show_settings_window();
}

void shut_down() {
  auto cell = APP.borrow_mut();
  if (!*cell) return;
  App& app = **cell;
  // A clock changed since the last tick must not cut the open span short nor stretch it.
  const double now = follow_clock(app, read_clocks());
  drain_pending_samples(app);
  close_open_span(app, now, now);
  save_state(app, now);
  // A copy that gives way saves nothing: what it holds goes beside the data file.
  step_aside(app, now);
}

void on_tick() {
  TickEffects effects;
  std::optional<Date> today;
  bool data_file_taken = false;
  {
    auto cell = APP.borrow_mut();
    if (!*cell) return;
    MacProbe probe;
    effects = tick_state(**cell, read_clocks(), probe);
    today = followed_date(**cell);
    data_file_taken = !may_save(**cell);
  }
  // A save or the lock's watch found another copy holding the data file, or a save found the file
  // changed by another program: this copy quits, and its shutdown sets its state aside and says so.
  if (data_file_taken) {
    objc::send(objc::send<id>(objc::cls("NSApplication"), "sharedApplication"), "terminate:", static_cast<id>(nullptr));
    return;
  }
  if (effects.chime != Sound::none) play_sound(effects.chime);
  // A phase that ended, or an automatic pause that began or ended, shows in the refresh.
  if (effects.refresh_status) {
    follow_timer_activity();
    refresh_status_item();
  }
  // The day check comes last, on the date of the tick's instant; a new date moves the statistics
  // page's "today".
  if (today && note_local_date(*today)) refresh_stats_window();
}

}  // namespace nk
