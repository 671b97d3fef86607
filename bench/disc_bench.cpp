// One drawing of the disc into macsim's recording context, in its busiest state: a running focus
// auto-paused with its caption, the pulse, eight dots and the overflow count. It runs on every
// status refresh, so its peer is that refresh (symbol image and title). A third measure isolates one
// line of centred text, the part of the drawing that measures glyphs.
// Counters: simulated objects made per draw (all of them let go by its end).
// Every deallocated macsim object stays as a zombie, so each benchmark runs a fixed count.
#include <benchmark/benchmark.h>

#include "app.hpp"
#include "clock.hpp"
#include "disc_drawing.hpp"
#include "engine.hpp"
#include "macsim/desk.hpp"
#include "status_item.hpp"

namespace {

constexpr double kNow = 1714557600.25;
constexpr int kIterations = 20000;

void install_state() {
  if (*nk::APP.borrow()) return;
  nk::objc::AutoreleasePool pool;
  nk::App app;
  app.data_path = "/nonexistent/nuvelara-kwint-bench/data.json";
  app.engine.phase = nk::Phase::focus;
  app.engine.run_state = nk::TimerState{nk::Run::paused, 0, 900.4};
  app.auto_paused = true;
  app.phase_ended_at = kNow - 1.3;
  app.followed_now = kNow;
  for (int i = 0; i < 11; ++i)
    app.data.history.push_back(nk::Record{nk::date_of(nk::local_date_time(kNow)), "09:00", "09:25", 25, {}, 0});
  *nk::APP.borrow_mut() = std::move(app);
  nk::objc::Owned item = nk::create_status_item(nullptr);
  *nk::UI.borrow_mut() = nk::UiHandles{{}, {}, std::move(item), {}, {}};
}

void disc_draw(benchmark::State& state) {
  install_state();
  long made = 0, ops = 0;
  for (auto _ : state) {
    const long before = macsim::made_objects();
    macsim::DisplayList list = macsim::record_drawing([] { nk::draw_disc(136, 68, 68); });
    made += macsim::made_objects() - before;
    ops += static_cast<long>(list.size());
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["objects_per_draw"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  state.counters["ops_per_draw"] = benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kAvgIterations);
}
BENCHMARK(disc_draw)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

void status_refresh_peer(benchmark::State& state) {
  install_state();
  long made = 0;
  for (auto _ : state) {
    const long before = macsim::made_objects();
    nk::refresh_status_item();
    made += macsim::made_objects() - before;
  }
  state.counters["objects_per_refresh"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
}
BENCHMARK(status_refresh_peer)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

void centred_text(benchmark::State& state) {
  install_state();
  for (auto _ : state) {
    macsim::DisplayList list = macsim::record_drawing([] {
      nk::objc::AutoreleasePool pool;
      id font = nk::objc::send<id>(nk::objc::cls("NSFont"), "monospacedDigitSystemFontOfSize:weight:", 31.0,
                                   NSFontWeightLight);
      id color = nk::objc::send<id>(nk::objc::cls("NSColor"), "whiteColor");
      nk::draw_centered_text("15:00", font, color, 68, 72);
    });
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(centred_text)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
