// NSTimer and NSRunLoop, the application's event loop, the script that drives a run from outside,
// and the transcript of what the desktop showed.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "foundation.hpp"
#include "state.hpp"
#include "web_engine.hpp"
#include "views.hpp"

id NSRunLoopCommonModes = nullptr;
id NSDefaultRunLoopMode = nullptr;
id NSEventTrackingRunLoopMode = nullptr;

namespace macsim {
namespace {

std::mutex transcript_mutex;
bool transcript_on = false;
std::FILE* transcript_file = nullptr;
double transcript_start = 0;

TimerBody* timer_body(id t) { return body_of<TimerBody>(t); }

// How long a script's pick keeps the menu open before the action arrives.
constexpr double script_tracking_seconds = 0.3;

struct LoopClock {
  bool real = false;
  double virtual_now = 0;
  double real_origin = 0;  // steady seconds at the clock's 0
};
LoopClock& loop_clock() {
  static auto* c = new LoopClock;
  return *c;
}

// Whether the timer runs in the loop's current mode.
bool runs_now(const TimerBody* b) {
  return b->valid && (b->common_modes || (sim().tracking ? b->tracking_mode : b->default_mode));
}

id timer_scheduled(id, SEL, double interval, id target, SEL selector, id user_info, BOOL repeats) {
  auto* b = new TimerBody;
  b->interval = interval;
  b->target.set(target);
  b->selector = selector;
  b->user_info.set(user_info);
  b->repeats = repeats;
  b->next_fire = loop_now() + interval;
  b->default_mode = true;
  id t = make("NSTimer", b);
  log_call("timer scheduled");
  sim().timers.emplace_back(t);  // the run loop holds it, in the default mode
  return autorelease(t);
}
void timer_invalidate(id self, SEL) {
  auto* b = timer_body(self);
  b->valid = false;
  b->target.set(nullptr);
}
BOOL timer_valid(id self, SEL) { return timer_body(self)->valid; }
double timer_interval(id self, SEL) { return timer_body(self)->interval; }
id timer_user_info(id self, SEL) { return timer_body(self)->user_info.get(); }

id loop_main(id, SEL) {
  static id loop = make("NSRunLoop", nullptr);
  return loop;
}
void loop_add_timer(id, SEL, id timer, id mode) {
  auto* b = timer_body(timer);
  if (!b) fail("NSRunLoop addTimer:forMode: with no timer");
  if (msg<BOOL>(mode, "isEqual:", NSRunLoopCommonModes)) b->common_modes = true;
  else if (msg<BOOL>(mode, "isEqual:", NSDefaultRunLoopMode)) b->default_mode = true;
  else if (msg<BOOL>(mode, "isEqual:", NSEventTrackingRunLoopMode)) b->tracking_mode = true;
  else fail("NSRunLoop addTimer:forMode: with a mode macsim does not run: " + utf8(mode));
  for (auto& t : sim().timers)
    if (t.get() == timer) return;
  sim().timers.emplace_back(timer);
}

// Each fire runs in its own pool, as the run loop wraps each callout.
void fire(id timer) {
  Pool pool;
  Ref hold(timer);
  auto* b = timer_body(timer);
  if (!b->valid) return;
  Ref target = b->target;
  msg(target.get(), sel_getName(b->selector), timer);
  if (!b->repeats) timer_invalidate(timer, nullptr);
}

void drop_invalid_timers() {
  auto& ts = sim().timers;
  std::erase_if(ts, [](const Ref& t) { return !timer_body(t.get())->valid; });
}

// The timer that runs in the current mode and is due first; nil when none is due by `by`.
id next_due(double by) {
  id first = nullptr;
  for (auto& t : sim().timers) {
    auto* b = timer_body(t.get());
    if (runs_now(b) && b->next_fire <= by && (!first || b->next_fire < timer_body(first)->next_fire)) first = t.get();
  }
  return first;
}

// A repeating timer's next fire is a whole number of intervals after the last; missed ones are skipped.
void reschedule(id timer, double now) {
  auto* b = timer_body(timer);
  double interval = b->interval > 0 ? b->interval : 0.0001;
  b->next_fire += interval;
  if (b->next_fire <= now) b->next_fire += std::ceil((now - b->next_fire) / interval + 1e-9) * interval;
}

struct Script {
  std::vector<std::string> lines;
  std::size_t next = 0;
  double resume = 0;
};

// The file an "await" command waits for; empty when none. The event loop runs meanwhile.
std::string awaited_file;

// True while the script waits for a file that is not there yet.
bool awaiting() {
  if (awaited_file.empty()) return false;
  struct stat st{};
  if (::stat(awaited_file.c_str(), &st) != 0) return true;
  awaited_file.clear();
  return false;
}

Script load_script() {
  Script s;
  const char* path = std::getenv("MACSIM_SCRIPT");
  if (!path) return s;
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "macsim: cannot read script %s\n", path);
    std::exit(2);
  }
  for (std::string line; std::getline(in, line);) s.lines.push_back(line);
  return s;
}

std::string trim(std::string s) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

[[noreturn]] void bad_line(const std::string& line) {
  note("script: cannot understand \"" + line + "\"");
  std::fflush(stdout);
  std::exit(2);
}

double number(const std::string& text, const std::string& line) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0) bad_line(line);
  return v;
}

// Runs one command; returns the seconds to wait before the next one.
double run_command(const std::string& raw) {
  std::string line = trim(raw);
  if (line.empty() || line[0] == '#') return 0;
  std::string word = line.substr(0, line.find(' '));
  std::string rest = line.size() > word.size() ? trim(line.substr(word.size())) : "";
  note("> " + line);
  if (word == "wait") return number(rest, line);
  if (word == "await") {
    // await PATH: the next command runs once a file exists at PATH, so that a test can drive the
    // run by what it writes rather than by time.
    if (rest.empty()) bad_line(line);
    awaited_file = rest;
    return 0;
  }
  if (word == "menu") {
    open_status_menu();
  } else if (word == "pick") {
    std::vector<std::string> path;
    std::stringstream ss(rest);
    for (std::string part; std::getline(ss, part, '>');) path.push_back(trim(part));
    pick(path, script_tracking_seconds);
  } else if (word == "idle") {
    desk().idle_seconds = number(rest, line);
  } else if (word == "front") {
    if (rest == "none") {
      desk().frontmost.reset();
    } else {
      auto space = rest.rfind(' ');
      if (space == std::string::npos) bad_line(line);
      another_program_comes_forward(RunningApp{static_cast<std::int64_t>(number(rest.substr(space + 1), line)),
                                               trim(rest.substr(0, space))});
    }
  } else if (word == "press") {
    if (!press_hotkey(rest)) bad_line(line);
  } else if (word == "taken") {
    auto combo = key_combo(rest);
    if (!combo) bad_line(line);
    desk().hotkeys_taken.push_back(*combo);
  } else if (word == "exe") {
    if (rest.empty()) bad_line(line);
    desk().executable_path = rest;
  } else if (word == "zone") {
    // zone NAME: the system's time zone changes (the Mac travelled); the C library follows it.
    if (rest.empty()) bad_line(line);
    setenv("TZ", rest.c_str(), 1);
    tzset();
  } else if (auto pointer = run_pointer_command(word, rest); pointer != PointerCommand::not_mine) {
    if (pointer == PointerCommand::bad) bad_line(line);
  } else if (word == "page") {
    // page TITLE ACTION...: an action on the page of the window with that title.
    auto space = rest.find(' ');
    if (space == std::string::npos) bad_line(line);
    std::string error;
    if (!run_page_command(rest.substr(0, space), trim(rest.substr(space + 1)), error)) {
      note("script: " + error);
      std::fflush(stdout);
      std::exit(2);
    }
  } else if (word == "quit") {
    msg(msg<id>(class_id("NSApplication"), "sharedApplication"), "terminate:", static_cast<id>(nullptr));
  } else {
    bad_line(line);
  }
  return 0;
}

}  // namespace

Sim& sim() {
  static Sim* s = new Sim;  // lives to the end of the process, like the platform's objects
  return *s;
}

Desk& desk() {
  macsim_boot();
  static Desk* d = new Desk;
  return *d;
}

double steady_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double loop_now() {
  LoopClock& c = loop_clock();
  return c.real ? steady_now() - c.real_origin : c.virtual_now;
}

double run_loop_clock() { return loop_now(); }

int run_loop_until(double until) {
  LoopClock& c = loop_clock();
  int fired = 0;
  for (;;) {
    double now = loop_now();
    if (id timer = next_due(c.real ? now : until)) {
      auto* b = timer_body(timer);
      if (!c.real) c.virtual_now = std::max(c.virtual_now, b->next_fire);
      if (b->repeats) reschedule(timer, loop_now());
      fire(timer);
      ++fired;
      continue;
    }
    drop_invalid_timers();
    if (now >= until) return fired;
    if (!c.real) {
      c.virtual_now = until;
      return fired;
    }
    double next = until;
    for (auto& t : sim().timers)
      if (runs_now(timer_body(t.get()))) next = std::min(next, timer_body(t.get())->next_fire);
    if (next > now) std::this_thread::sleep_for(std::chrono::duration<double>(next - now));
  }
}

int run_loop_for(double seconds) {
  int fired = run_loop_until(loop_now() + seconds);
  Pool pool;  // drawing is a pass of its own, after the timers
  display_pending_views();
  return fired;
}

std::string run_loop_mode() { return sim().tracking ? "NSEventTrackingRunLoopMode" : "kCFRunLoopDefaultMode"; }

void note_input() { desk().idle_seconds = 0; }

MenuTracking::MenuTracking() : was_tracking_(sim().tracking) { sim().tracking = true; }
MenuTracking::~MenuTracking() { sim().tracking = was_tracking_; }

void boot_run_loop() {
  NSRunLoopCommonModes = make_string("kCFRunLoopCommonModes");
  NSDefaultRunLoopMode = make_string("kCFRunLoopDefaultMode");
  NSEventTrackingRunLoopMode = make_string("NSEventTrackingRunLoopMode");

  Class t = begin_class("NSTimer", "NSObject", []() -> Body* { return new TimerBody; });
  def_class(t, "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", timer_scheduled);
  def(t, "invalidate", timer_invalidate);
  def(t, "isValid", timer_valid);
  def(t, "timeInterval", timer_interval);
  def(t, "userInfo", timer_user_info);
  end_class(t);

  Class l = begin_class("NSRunLoop", "NSObject");
  def_class(l, "mainRunLoop", loop_main);
  def_class(l, "currentRunLoop", loop_main);
  def(l, "addTimer:forMode:", loop_add_timer);
  end_class(l);
}

int step_timers() {
  std::vector<Ref> now = sim().timers;
  int fired = 0;
  for (auto& t : now) {
    auto* b = timer_body(t.get());
    if (!runs_now(b)) continue;
    b->next_fire = loop_now() + b->interval;
    fire(t.get());
    ++fired;
  }
  drop_invalid_timers();
  {
    Pool pool;  // drawing is a pass of its own, after the timers
    display_pending_views();
  }
  return fired;
}

std::vector<TimerInfo> timers() {
  std::vector<TimerInfo> out;
  for (auto& t : sim().timers) {
    auto* b = timer_body(t.get());
    if (b->valid)
      out.push_back({b->interval, b->repeats != 0, b->common_modes, sel_getName(b->selector), b->target.get(),
                     b->next_fire});
  }
  return out;
}

void reset_desk() {
  sim().status_items.clear();
  for (auto& t : sim().timers) timer_invalidate(t.get(), nullptr);
  sim().timers.clear();
  sim().delegate = nullptr;
  sim().tracking = false;
  reset_carbon();
  Desk& d = desk();
  d = Desk{};
  d.terminate_exits = false;
  d.run_returns = true;
  forget_sounds();
  reset_events();
  reset_windows();
}

void set_transcript(bool on) {
  std::lock_guard lock(transcript_mutex);
  transcript_on = on;
  if (on && !transcript_file) {
    const char* path = std::getenv("MACSIM_TRANSCRIPT");
    transcript_file = path ? std::fopen(path, "w") : stdout;
    if (!transcript_file) transcript_file = stdout;
    transcript_start = steady_now();
  }
}

void note(const std::string& line) {
  std::lock_guard lock(transcript_mutex);
  if (!transcript_on) return;
  std::fprintf(transcript_file, "macsim %6.1fs  %s\n", steady_now() - transcript_start, line.c_str());
  std::fflush(transcript_file);
}

void run_application_loop() {
  set_transcript(true);
  LoopClock& c = loop_clock();
  if (!c.real) {
    c.real_origin = steady_now() - c.virtual_now;
    c.real = true;
  }
  Script script = load_script();
  script.resume = loop_now();
  for (;;) {
    while (script.next < script.lines.size() && loop_now() >= script.resume && !awaiting()) {
      double wait = 0;
      {
        Pool pool;  // each command is an event of its own
        wait = run_command(script.lines[script.next++]);
      }
      script.resume = loop_now() + wait;
      if (wait > 0 || !awaited_file.empty()) break;
    }
    double until = loop_now() + 0.05;
    if (script.next < script.lines.size()) until = std::min(until, script.resume);
    run_loop_until(until);
    {
      Pool pool;  // each hot-key press is an event of its own
      deliver_hotkey_presses();
    }
    {
      Pool pool;  // each page message is an event of its own
      deliver_page_messages();
    }
    {
      Pool pool;  // drawing is a pass of its own, after the events
      display_pending_views();
    }
  }
}

}  // namespace macsim
