// The tick in which nothing happens, ten times a second while the program runs: a focus interval
// running, input recent, no sample due, the status text unchanged. Its peer is the least such a
// tick must do: the local date and the remaining-time text. The same quiet tick during an automatic
// pause also finds where the pause's date ends in the zone in force.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "clock.hpp"
#include "data_lock.hpp"
#include "datafile.hpp"
#include "engine.hpp"
#include "probe.hpp"
#include "tick.hpp"

namespace {

struct QuietProbe : nk::Probe {
  double seconds_since_input() override { return 0.2; }
  std::optional<nk::FrontApp> frontmost_app() override { return std::nullopt; }
  std::int64_t own_pid() override { return 1; }
  std::vector<nk::WindowInfo> window_list() override { return {}; }
  bool screen_capture_allowed() override { return true; }
};

constexpr double kNow = 1714557600.25;  // 2024-05-01 12:00:00.25 in Berlin

void use_real_zone() {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}

nk::App quiet_app() {
  nk::App app;
  app.data_path = "/nonexistent/nuvelara-kwint-bench/data.json";  // a save would show as an error
  app.engine.phase = nk::Phase::focus;
  app.engine.run_state = nk::TimerState{nk::Run::running, kNow + 900, 0};
  app.engine.running_since = kNow - 600;
  app.last_sample_at = kNow - 0.5;
  app.last_save_at = kNow - 30;
  app.open_span = nk::OpenSpan{nk::SpanKind::focus, kNow - 30, kNow - 0.1};
  app.status_text = nk::remaining_text(nk::remaining_secs(app.engine, kNow));
  return app;
}

void quiet_tick(benchmark::State& state) {
  use_real_zone();
  nk::App app = quiet_app();
  QuietProbe probe;
  *nk::LAST_DAY.borrow_mut() = nk::local_from_unix_secs(kNow).date;
  for (auto _ : state) {
    const nk::TickEffects effects = nk::tick(app, nk::ClockReading{kNow, kNow}, probe);
    if (effects.refresh_status || effects.date_changed || effects.chime != nk::Sound::none) {
      state.SkipWithError("the tick was not quiet");
      break;
    }
    benchmark::DoNotOptimize(app);
  }
}
BENCHMARK(quiet_tick);

struct AwayProbe : QuietProbe {
  double seconds_since_input() override { return 600; }
};

void quiet_tick_in_an_automatic_pause(benchmark::State& state) {
  use_real_zone();
  nk::App app = quiet_app();
  app.engine.run_state = nk::TimerState{nk::Run::paused, 0, 900};
  app.auto_paused = true;
  app.auto_pause_date = nk::local_from_unix_secs(kNow - 600).date;
  app.last_sample_at = 0;
  app.open_span = nk::OpenSpan{nk::SpanKind::idle, kNow - 30, kNow - 0.1};
  app.status_text = nk::remaining_text(nk::remaining_secs(app.engine, kNow));
  AwayProbe probe;
  *nk::LAST_DAY.borrow_mut() = nk::local_from_unix_secs(kNow).date;
  for (auto _ : state) {
    const nk::TickEffects effects = nk::tick(app, nk::ClockReading{kNow, kNow}, probe);
    if (effects.refresh_status || effects.date_changed || !app.auto_paused) {
      state.SkipWithError("the tick was not quiet");
      break;
    }
    benchmark::DoNotOptimize(app);
  }
}
BENCHMARK(quiet_tick_in_an_automatic_pause);

// The look a tick takes once a second while the lock is held: one look at the lock file's name.
// A tick pays a tenth of it on average.
void lock_watch(benchmark::State& state) {
  char folder[] = "/tmp/nuvelara-kwint-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no folder for the lock");
    return;
  }
  nk::App app = quiet_app();
  app.data_path = std::string(folder) + "/data.json";
  app.data_lock = nk::lock_data_file(app.data_path);
  if (app.data_lock.state != nk::LockState::held) state.SkipWithError("no lock held");
  double now = kNow;
  for (auto _ : state) {
    now += 1;
    nk::watch_data_lock(app, now);
  }
  if (app.data_lock.state != nk::LockState::held) state.SkipWithError("the lock was lost");
  app.data_lock = nk::DataLock{};
  std::filesystem::remove_all(folder);
}
BENCHMARK(lock_watch);

void least_tick_work(benchmark::State& state) {
  use_real_zone();
  const nk::App app = quiet_app();
  for (auto _ : state) {
    benchmark::DoNotOptimize(nk::date_of(nk::local_date_time(kNow)));
    std::string text = nk::remaining_text(nk::remaining_secs(app.engine, kNow));
    benchmark::DoNotOptimize(text == app.status_text);
  }
}
BENCHMARK(least_tick_work);

}  // namespace

BENCHMARK_MAIN();
