// The real program on macsim, killed with SIGKILL at random moments while it saves many times a
// second: after every kill the data file must read back whole and hold every history record that
// was in it before the kill. The kill count and the seed are printed; NK_CRASH_SEED and
// NK_CRASH_KILLS replay or lengthen a run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "../core/support.hpp"
#include "clock.hpp"
#include "data.hpp"
#include "program_process.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

unsigned long from_env(const char* name, unsigned long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

// Pause and resume as fast as the menu allows, each a save, after the first tick has ended the
// armed focus interval (a history record and two saves).
std::string saving_script() {
  std::string s = "wait 0.3\n";
  for (int i = 0; i < 400; ++i) s += "pick Пауза\nwait 0.002\npick Продолжить\nwait 0.002\n";
  return s + "wait 600\n";
}

// A history long enough that each save takes a while to write.
Data seeded_data() {
  Data d;
  const Date first = Date{std::chrono::year{2020}, std::chrono::January, std::chrono::day{1}};
  for (int i = 0; i < 400; ++i)
    d.history.push_back({add_days(first, i / 8), "09:00", "09:25", 25, {{"Editor", 1200}, {"Почта", 300}}, 7});
  return d;
}

// A focus interval that ends at the program's first tick, so that every run adds a record.
void arm(Data& d) {
  d.timer = TimerSnapshot{date_of(local_date_time(unix_now())), {Phase::focus, Run::running, 0.05, 0}, false,
                          std::nullopt, {}, 0};
}

bool starts_with(const std::vector<Record>& all, const std::vector<Record>& head) {
  return all.size() >= head.size() && std::equal(head.begin(), head.end(), all.begin());
}

struct LaneResult {
  std::size_t records_added = 0;
  std::size_t reads_while_running = 0;
};

// One program's folder, killed `kills` times. Each kill comes a random time after the run's first
// save was seen (start-up writes nothing, and takes longer than the saves on a busy machine).
void run_lane(const std::string& home, std::uint64_t seed, unsigned long kills, LaneResult& result) {
  const std::string folder = home + "/Library/Application Support/Nuvelara Kwint";
  const std::string path = folder + "/data.json";
  const std::string script = home + "/save-often.macsim";
  const std::string log = home + "/stderr.txt";
  fs::create_directories(folder);
  test::write_file(script, saving_script());

  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> kill_after(0.0, 0.1);
  Data data = seeded_data();
  const std::size_t seeded = data.history.size();
  for (unsigned long round = 1; round <= kills; ++round) {
    arm(data);
    const std::string armed = write_data(data);
    test::write_file(path, armed);
    std::vector<Record> known = data.history;  // in the file: no kill may take one away
    const double delay = kill_after(rng);
    SCOPED_TRACE(home + ": kill " + std::to_string(round) + ", " + std::to_string(delay) +
                 " s after the first save");

    const pid_t pid = test::spawn_program(home, script, home + "/transcript.txt", home + "/stdout.txt", log);
    ASSERT_GT(pid, 0) << "cannot start " << NK_PROGRAM;
    test::KillOnExit guard{pid};
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    std::optional<Clock::time_point> kill_at;
    // Read the file while it runs: each read sees a whole file, and what it shows was saved.
    while (!kill_at || Clock::now() < *kill_at) {
      const std::string bytes = test::read_file(path);
      auto read = parse_data(bytes);
      ASSERT_TRUE(std::holds_alternative<Data>(read)) << "read while running: " << std::get<ParseError>(read).text;
      const auto& history = std::get<Data>(read).history;
      ASSERT_TRUE(starts_with(history, known)) << "a record went missing while running";
      known = history;
      ++result.reads_while_running;
      if (!kill_at && bytes != armed) kill_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
      ASSERT_LT(Clock::now(), give_up) << "the program saved nothing:\n" << test::read_file(log);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    guard.pid = 0;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the program ended by itself (wait status " << status << "):\n" << test::read_file(log);

    auto after = parse_data(test::read_file(path));
    ASSERT_TRUE(std::holds_alternative<Data>(after)) << "after the kill: " << std::get<ParseError>(after).text;
    data = std::get<Data>(std::move(after));
    ASSERT_TRUE(starts_with(data.history, known))
        << "after the kill " << data.history.size() << " records, " << known.size() << " saved before it";
  }
  EXPECT_EQ(test::read_file(log), "") << home << ": the program reported problems";
  result.records_added = data.history.size() - seeded;
}

// The sanitizer build starts the program and reads the file several times slower; there the test
// looks for memory errors around the kills, and fewer of them do.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned long kDefaultKills = 45;
#else
constexpr unsigned long kDefaultKills = 300;
#endif

TEST(CrashTest, KilledWhileSavingLosesNoSavedRecord) {
  const unsigned long kills = from_env("NK_CRASH_KILLS", kDefaultKills);
  const unsigned long seed = from_env("NK_CRASH_SEED", 20261216);
  std::printf("crash test: %lu kills, seed %lu (replay with NK_CRASH_SEED=%lu NK_CRASH_KILLS=%lu)\n", kills, seed,
              seed, kills);
  std::fflush(stdout);
  RecordProperty("kills", std::to_string(kills));
  RecordProperty("seed", std::to_string(seed));

  // Three programs at once, each in its own folder, to keep the test short.
  constexpr unsigned kLanes = 3;
  test::ScratchDir dir;
  std::vector<LaneResult> results(kLanes);
  std::vector<std::thread> lanes;
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const unsigned long share = kills / kLanes + (lane < kills % kLanes ? 1 : 0);
    lanes.emplace_back(run_lane, dir / ("lane" + std::to_string(lane)), seed + lane, share, std::ref(results[lane]));
  }
  for (auto& t : lanes) t.join();

  std::size_t added = 0, reads = 0;
  for (const LaneResult& r : results) added += r.records_added, reads += r.reads_while_running;
  // Runs are killed after their first save, which normally holds the new record (on a busy machine
  // a pause may come before the first tick ends the armed interval); without records added, the
  // test would prove nothing.
  EXPECT_GE(added, kills / 2);
  std::printf("crash test: %lu kills, seed %lu: %zu records added, %zu reads while running, none lost\n", kills,
              seed, added, reads);
}

}  // namespace
}  // namespace nk
