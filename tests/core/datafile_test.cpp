#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "datafile.hpp"
#include "engine.hpp"
#include "file_calls_seam.hpp"
#include "in_child.hpp"
#include "messages.hpp"
#include "support.hpp"
#include "unprivileged.hpp"

namespace nk {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

constexpr double kNow = 1714543500.25;  // 2024-05-01 06:05:00.25 UTC

TEST(DataFilePath, UnderHomeOrTheWorkingFolder) {
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  struct Case {
    const char* home;
    const char* path;
  };
  const Case cases[] = {
      {"/Users/ann", "/Users/ann/Library/Application Support/Nuvelara Kwint/data.json"},
      {"/Users/ann/", "/Users/ann/Library/Application Support/Nuvelara Kwint/data.json"},
      {"", "Library/Application Support/Nuvelara Kwint/data.json"},
      {nullptr, "./Library/Application Support/Nuvelara Kwint/data.json"},
  };
  for (const Case& c : cases) {
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    EXPECT_EQ(data_file_path(), c.path);
  }
  if (old) setenv("HOME", saved.c_str(), 1);
}

TEST(LoadData, MissingOrUnreadableGivesDefaultsSilently) {
  test::ScratchDir dir;
  fs::create_directory(dir / "folder.json");
  for (const std::string& path : {dir / "none.json", dir / "folder.json"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_data(path, kNow), Data{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(LoadData, UnparsableFileIsReportedAndSetAside) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}}", "trailing characters at line 1 column 3"},
  };
  for (const Case& c : cases) {
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    test::write_file(path, c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_data(path, kNow), Data{});
    const std::string aside = dir / "data.corrupt-1714543500.json";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvelara-kwint: " + path + " unreadable (" + c.error + "), moved to " + aside + "\n");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(test::read_file(aside), c.bytes);
  }
}

TEST(LoadData, ClockBeforeTheEpochNamesTheSetAsideFileWithZero) {
  test::ScratchDir dir;
  test::write_file(dir / "data.json", "x");
  testing::internal::CaptureStderr();
  load_data(dir / "data.json", -5);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(dir / "data.corrupt-0.json"));
}

// When the file cannot be renamed, its bytes are copied aside so the next save does not lose them,
// and the message says what happened instead of claiming a move.
TEST(LoadData, UnmovableFileIsCopiedAsideAndSaidSo) {
  test::ScratchDir dir;
  const std::string path = dir / "data.json";
  test::write_file(path, "{broken");
  if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no chattr here";
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_data(path, kNow), Data{});
  const std::string err = testing::internal::GetCapturedStderr();
  (void)std::system(("chattr -i '" + path + "'").c_str());
  const std::string aside = dir / "data.corrupt-1714543500.json";
  EXPECT_EQ(err, "nuvelara-kwint: " + path +
                     " unreadable (key must be a string at line 1 column 2), cannot move it (Operation not "
                     "permitted (os error 1)), copied to " + aside + "\n");
  EXPECT_EQ(test::read_file(aside), "{broken");
  EXPECT_EQ(test::read_file(path), "{broken");
}

// A data file name so long that the temporary name still fits in a folder entry and no set-aside
// name does: the file can be saved but not set aside.
std::string name_too_long_to_set_aside() { return std::string(240, 'd') + ".json"; }

TEST(LoadData, NeitherMovableNorCopyableIsSaidSo) {
  test::ScratchDir dir;
  const std::string path = dir / name_too_long_to_set_aside();
  test::write_file(path, "[1]");
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_data(path, kNow), Data{});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("nuvelara-kwint: " + path + " unreadable (invalid type: integer `1`, expected struct "
                      "Settings at line 1 column 2), cannot move it aside: ", 0), 0u) << err;
  EXPECT_EQ(err.find("moved to"), std::string::npos);
}

// The address space this process takes now, in bytes; 0 when the system does not say.
rlim_t memory_in_use() {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
  std::fclose(statm);
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

bool limit_memory(rlim_t bytes) {
  const rlimit limit{bytes, RLIM_INFINITY};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// A file that needs more memory than there is to read is not the file's fault: the loader says so
// as a value (start-up then ends the program), and the file stays where it was, untouched. A save
// that runs out of memory writes nothing.
TEST(LoadData, MemoryRunningOutLeavesTheFileAsItIs) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any limit that leaves room for the test";
#endif
  test::ScratchDir dir;
  const std::string path = dir / "data.json";
  // About 32 MiB of history records in the array form, which take three times that in memory and
  // more while their list grows.
  std::string text = "{\"history\": [";
  for (int i = 0; i < 1'000'000; ++i) text += "[\"2024-05-01\",\"09:00\",\"09:25\",25],";
  text.back() = ']';
  text += '}';
  test::write_file(path, text);
  ASSERT_TRUE(std::holds_alternative<Data>(parse_data(text)));

  test::in_child_process([&] {
    // Room for the bytes of the file and a little more, not for what they become (memory freed
    // earlier in this process is there too, some tens of MiB at most).
    const rlim_t room = memory_in_use() + text.size() + (32u << 20);
    ASSERT_TRUE(limit_memory(room));
    testing::internal::CaptureStderr();
    const LoadedData loaded = load_data_file(path, kNow);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded.out_of_memory);
    EXPECT_EQ(printed, "");

    // Nor is a save that runs out of memory: the file stays as it was.
    ASSERT_TRUE(limit_memory(RLIM_INFINITY));
    const Data data = load_data(path, kNow);
    ASSERT_EQ(data.history.size(), 1'000'000u);
    ASSERT_TRUE(limit_memory(room));
    EXPECT_EQ(write_data_file(path, data), "out of memory");
  });
  EXPECT_EQ(test::read_file(path), text);
  EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{"data.json"}));
  EXPECT_FALSE(load_data_file(path, kNow).out_of_memory);
}

TEST(PruneOldEntries, KeepsOneHundredTwentyDaysAndAllHistory) {
  test::ZoneGuard zone("Asia/Tokyo");
  const Date today = 2024y / May / 1;  // kNow is 15:05 in Tokyo
  Data d;
  for (int age : {0, 119, 120, 121, 400}) {
    d.usage.push_back({add_days(today, -age), "A", "", 1});
    d.spans.push_back({add_days(today, -age), SpanKind::focus, 0, 1});
    d.history.push_back({add_days(today, -age), "09:00", "09:25", 25, {}, 0});
  }
  prune_old_entries(d, kNow);
  ASSERT_EQ(d.usage.size(), 3u);
  EXPECT_EQ(d.usage.back().date, add_days(today, -120));
  ASSERT_EQ(d.spans.size(), 3u);
  EXPECT_EQ(d.spans.back().date, add_days(today, -120));
  EXPECT_EQ(d.history.size(), 5u);
}

TEST(WriteDataFile, CreatesFoldersAndReplacesTheFileWhole) {
  test::ScratchDir dir;
  const std::string path = dir / "Library/Application Support/Nuvelara Kwint/data.json";
  Data d;
  d.settings.sound = false;
  EXPECT_EQ(write_data_file(path, d), std::nullopt);
  EXPECT_EQ(test::read_file(path), write_data(d));
  d.settings.sound = true;
  EXPECT_EQ(write_data_file(path, d), std::nullopt);
  EXPECT_EQ(std::get<Data>(parse_data(test::read_file(path))), d);
  // The temporary file was renamed, not left beside the data file.
  EXPECT_FALSE(fs::exists(dir / "Library/Application Support/Nuvelara Kwint/data.json.tmp"));
}

// The file holds window titles: a save never makes it readable by more people than before, and a
// new one only by its owner, under a umask that would let everyone read it.
TEST(WriteDataFile, KeepsTheFilesModeAndMakesANewOnePrivate) {
  test::UmaskGuard umask(022);
  struct Case {
    const char* what;
    std::optional<mode_t> before;  // none: no file yet
    mode_t after;
  };
  const Case cases[] = {
      {"a new file", std::nullopt, 0600},
      {"a private file", 0600, 0600},
      {"a file the group may read", 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / "Nuvelara Kwint/data.json";
    if (c.before) {
      fs::create_directory(dir / "Nuvelara Kwint");
      test::write_file(path, "{}");
      ASSERT_EQ(::chmod(path.c_str(), *c.before), 0);
    }
    for (int save = 0; save < 2; ++save) {
      EXPECT_EQ(write_data_file(path, Data{}), std::nullopt);
      struct stat st{};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.after) << "save " << save;
    }
  }
}

App app_in(const std::string& path, bool demo = false) {
  Data d;
  return build_app_state(d, path, demo, test::clocks_at(kNow));
}

TEST(SaveState, SnapshotOfTheLiveTimer) {
  test::ZoneGuard zone("Europe/Moscow");
  test::ScratchDir dir;
  const std::string path = dir / "data.json";
  struct Case {
    TimerState run;
    bool auto_paused;
    Saved saved;
    bool saved_auto;
  };
  const Case cases[] = {
      {{Run::idle, 0, 0}, true, {Phase::focus, Run::idle, 1500, 0}, false},
      {{Run::running, kNow + 10.4, 0}, false, {Phase::focus, Run::running, 10.4, 0}, false},
      {{Run::running, kNow - 3, 0}, false, {Phase::focus, Run::running, 0, 0}, false},
      {{Run::paused, 0, 90.5}, true, {Phase::focus, Run::paused, 90.5, 0}, true},
      {{Run::paused, 0, 90.5}, false, {Phase::focus, Run::paused, 90.5, 0}, false},
  };
  for (const Case& c : cases) {
    App app = app_in(path);
    app.engine.run_state = c.run;
    app.auto_paused = c.auto_paused;
    app.focus_started = DateTime{1714543000, 0, 3 * 3600};
    app.session_apps = {{"Editor", 12.5}};
    app.session_idle_secs = 3;
    save_state(app, kNow);
    const Data back = std::get<Data>(parse_data(test::read_file(path)));
    ASSERT_TRUE(back.timer);
    EXPECT_EQ(back.timer->date, 2024y / May / 1);
    EXPECT_NEAR(back.timer->state.remaining, c.saved.remaining, 1e-6);
    EXPECT_EQ(back.timer->state.run, c.saved.run);
    EXPECT_EQ(back.timer->auto_paused, c.saved_auto);
    EXPECT_EQ(back.timer->focus_started, app.focus_started);
    EXPECT_EQ(back.timer->session_apps, app.session_apps);
    EXPECT_EQ(back.timer->session_idle_secs, 3);
  }
}

TEST(SaveState, DemoModeWritesTheLoadedTimerBack) {
  test::ScratchDir dir;
  Data loaded;
  loaded.timer = TimerSnapshot{2020y / January / 2, {Phase::long_break, Run::paused, 77, 9}, true, {}, {}, 0};
  App app = build_app_state(loaded, dir / "data.json", true, test::clocks_at(kNow));
  app.engine.run_state = {Run::running, kNow + 5, 0};
  app.data.history.push_back({2024y / May / 1, "09:00", "09:25", 25, {}, 0});
  save_state(app, kNow);
  const Data back = std::get<Data>(parse_data(test::read_file(dir / "data.json")));
  EXPECT_EQ(back.timer, loaded.timer);
  EXPECT_EQ(back.history.size(), 1u);
}

TEST(SaveState, FailureIsPrintedAndTheStateStays) {
  test::ScratchDir dir;
  test::write_file(dir / "file", "x");
  App app = app_in(dir / "file/data.json");
  app.engine.run_state = {Run::paused, 0, 12};
  testing::internal::CaptureStderr();
  save_state(app, kNow);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "nuvelara-kwint: cannot save " + dir / "file/data.json" + ": Not a directory (os error 20)\n");
  ASSERT_TRUE(app.data.timer);
  EXPECT_EQ(app.data.timer->state.remaining, 12);
}

// What a save writes, the next start reads: a text over the limit is not written and the file on
// disk stays; one of exactly the limit is. A long list, at the top or inside a record, stops
// growing once the text is over the limit instead of being built whole, and the message names how
// far it had grown.
TEST(WriteDataFile, TextOverTheLimitIsRefusedWithoutBeingBuiltWhole) {
  Data many_usages;
  for (int i = 0; i < 200; ++i) many_usages.usage.push_back(Usage{2024y / May / 1, "Editor", "notes", 1});
  Data many_apps;
  many_apps.history.push_back(Record{2024y / May / 1, "09:00", "09:25", 25, {}, 0});
  for (int i = 0; i < 200; ++i) many_apps.history[0].apps.push_back(AppTime{"Editor", 1});
  const std::size_t small = write_data(Data{}).size();
  // Past the limit, at most one element of a list and the closing keys are written.
  constexpr std::size_t kSlack = 200;
  struct Case {
    const char* what;
    const Data& data;
    std::size_t limit;
  };
  const Case cases[] = {
      {"exactly the limit", many_usages, write_data(many_usages).size()},
      {"one byte over", many_usages, write_data(many_usages).size() - 1},
      {"a long list", many_usages, small + 500},
      {"a long list in a record", many_apps, small + 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    test::write_file(path, "before");
    const std::string whole = write_data(c.data);
    const std::optional<std::string> error = write_data_file(path, c.data, c.limit);
    if (whole.size() <= c.limit) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(test::read_file(path), whole);
      continue;
    }
    ASSERT_TRUE(error);
    const std::string tail = " bytes, over the limit of " + std::to_string(c.limit) + " bytes";
    ASSERT_TRUE(error->ends_with(tail)) << *error;
    const std::size_t grown = std::stoull(error->substr(0, error->size() - tail.size()));
    EXPECT_GT(grown, c.limit);
    EXPECT_LE(grown, std::min(whole.size(), c.limit + kSlack));
    EXPECT_EQ(test::read_file(path), "before");
    EXPECT_FALSE(fs::exists(dir / "data.json.tmp"));
  }
}

// The same through a save at the real read limit, and the next save, back under it, is written.
TEST(SaveState, TextOverTheReadLimitIsRefusedWithBothSizes) {
  constexpr std::size_t kLimit = std::size_t{256} << 20;
  test::ScratchDir dir;
  const std::string path = dir / "data.json";
  App app = app_in(path);
  app.demo = true;  // the snapshot is not rebuilt, so the text's size is known beforehand
  app.data.usage.push_back(Usage{2024y / May / 1, "Editor", "", 1});
  const std::size_t rest = write_data(app.data).size();
  ASSERT_EQ(write_data_file(path, Data{}), std::nullopt);
  const std::string before = test::read_file(path);

  app.data.usage[0].title.assign(kLimit + 1 - rest, 'a');
  testing::internal::CaptureStderr();
  save_state(app, kNow);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "nuvelara-kwint: cannot save " + path + ": 268435457 bytes, over the limit of 268435456 bytes\n");
  EXPECT_EQ(test::read_file(path), before);
  EXPECT_FALSE(fs::exists(dir / "data.json.tmp"));

  app.data.usage[0].title = "notes";
  testing::internal::CaptureStderr();
  save_state(app, kNow);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::get<Data>(parse_data(test::read_file(path))), app.data);
}

TEST(SaveState, ReadOnlyFolderKeepsTheOldFile) {
  test::ScratchDir dir;
  test::as_unprivileged_user(dir.path(), [&] {
    App app = app_in(dir / "data.json");
    save_state(app, kNow);
    const std::string before = test::read_file(dir / "data.json");
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    app.data.settings.sound = false;
    testing::internal::CaptureStderr();
    save_state(app, kNow);
    // The file the system refused is named: the temporary file could not be made.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: cannot save " + dir / "data.json" + ": " +
                                                          dir / "data.json.tmp" + ": Permission denied (os error 13)\n");
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(test::read_file(dir / "data.json"), before);
  });
}

std::string filled(std::string text, const std::string& path, const std::string& aside) {
  for (auto [mark, value] : {std::pair<std::string, std::string>{"{path}", path}, {"{aside}", aside}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  return text;
}

// A data file that start-up cannot take is never lost: it is set aside with one line saying where,
// or, when that is impossible, this run does not write over it and each save says so. A link is
// saved through.
TEST(LoadData, FileThatCannotBeTakenIsNeverWrittenOver) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;  // puts something at the given data file path
    bool settable_aside = true;                      // false: its name is too long for any set-aside
    std::string load_line;                               // {path} and {aside} filled in
    std::string save_line;                               // empty when the save writes
    std::string at_path_after_save;                      // empty: the saved data
    std::string aside;                                   // what the set-aside file holds; empty: none
  };
  const std::string keep = "it could not be read and could not be set aside, so it is left as it is";
  auto unreadable = [](const std::string& path) {
    test::write_file(path, "{}");
    chmod(path.c_str(), 0200);
  };
  const std::string too_long = "cannot move it aside: File name too long (os error 36)";
  const Case cases[] = {
      {"a file without read permission is moved aside", unreadable, true,
       "{path} unreadable (Permission denied (os error 13)), moved to {aside}", "", "", "{}"},
      {"a file without read permission that cannot be moved aside stays", unreadable, false,
       "{path} unreadable (Permission denied (os error 13)), " + too_long, "cannot save {path}: " + keep, "{}", ""},
      {"an unparsable file that can be neither moved nor copied stays",
       [](const std::string& path) { test::write_file(path, "[1]"); }, false,
       "{path} unreadable (invalid type: integer `1`, expected struct Settings at line 1 column 2), " + too_long,
       "cannot save {path}: " + keep, "[1]", ""},
      {"an unparsable file behind a link is copied aside and saved through the link",
       [](const std::string& path) {
         const fs::path dir = fs::path(path).parent_path();
         fs::create_directory(dir / "synced");
         test::write_file(dir / "synced/real.json", "{");
         fs::create_symlink(dir / "synced/real.json", path);
       },
       true, "{path} unreadable (EOF while parsing an object at line 1 column 1), copied to {aside}", "", "", "{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / (c.settable_aside ? "data.json" : name_too_long_to_set_aside());
    const std::string aside = dir / "data.corrupt-1714543500.json";
    test::as_unprivileged_user(dir.path(), [&] {
      c.make(path);
      const bool link = fs::is_symlink(path);
      const std::string link_to = link ? fs::read_symlink(path).string() : "";
      testing::internal::CaptureStderr();
      LoadedData loaded = load_data_file(path, kNow);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: " + filled(c.load_line, path, aside) + "\n");
      EXPECT_EQ(loaded.data, Data{});

      App app = build_app_state(loaded.data, path, false, test::clocks_at(kNow));
      app.keep_data_file = loaded.keep_file;
      app.data.settings.sound = false;
      testing::internal::CaptureStderr();
      save_state(app, kNow);
      const std::string saved = testing::internal::GetCapturedStderr();
      if (c.save_line.empty()) {
        EXPECT_EQ(saved, "");
        EXPECT_EQ(load_data(path, kNow), app.data);
      } else {
        EXPECT_EQ(saved, "nuvelara-kwint: " + filled(c.save_line, path, aside) + "\n");
        if (!c.at_path_after_save.empty()) {
          chmod(path.c_str(), 0600);
          EXPECT_EQ(test::read_file(path), c.at_path_after_save);
        }
      }
      if (link) {
        ASSERT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), link_to);
      }
      if (c.aside.empty()) EXPECT_FALSE(fs::is_regular_file(aside));
      else EXPECT_EQ((chmod(aside.c_str(), 0600), test::read_file(aside)), c.aside);
    });
  }
}

// Saving through links (a chain of them, into another folder) replaces the final target; the
// temporary file is made beside it, and no link is written over.
TEST(WriteDataFile, SavesThroughLinksIntoTheirFinalTarget) {
  test::ScratchDir dir;
  fs::create_directories(dir / "home/Nuvelara Kwint");
  fs::create_directories(dir / "synced");
  test::write_file(dir / "synced/kwint.json", "{}");
  fs::create_symlink(dir / "synced/kwint.json", dir / "synced/current");
  fs::create_symlink("../../synced/current", dir / "home/Nuvelara Kwint/data.json");
  Data d;
  d.settings.kwint = Kwint::frosted;
  ASSERT_EQ(write_data_file(dir / "home/Nuvelara Kwint/data.json", d), std::nullopt);
  EXPECT_EQ(test::read_file(dir / "synced/kwint.json"), write_data(d));
  EXPECT_TRUE(fs::is_symlink(dir / "home/Nuvelara Kwint/data.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "synced/current"));
  const std::vector<fs::path> left = {fs::directory_iterator(dir / "synced"), fs::directory_iterator()};
  EXPECT_EQ(left.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "home/Nuvelara Kwint/data.json.tmp"));
}

// The file system's clock for status-change times moves in steps: waits until a change made now
// gets another time than `path` has, so that a change in place cannot pass for the file as it was.
void wait_until_change_times_move_past(const std::string& path) {
  struct stat seen{};
  ASSERT_EQ(::lstat(path.c_str(), &seen), 0);
  const std::string probe = path + ".probe";
  for (;;) {
    test::write_file(probe, "");
    struct stat now{};
    ASSERT_EQ(::lstat(probe.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != seen.st_ctim.tv_sec || now.st_ctim.tv_nsec != seen.st_ctim.tv_nsec) break;
  }
  fs::remove(probe);
}

// Writes `bytes` into the file in place, the same inode, and sets its modification time back to
// what it was, to the nanosecond: only the status-change time tells.
void edit_in_place_keeping_the_time(const std::string& path, const std::string& bytes) {
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  wait_until_change_times_move_past(path);
  {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    out << bytes;
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A copy never writes over what another program wrote since it last read or wrote the data file:
// it writes nothing then or later, and gives way as to another copy, saying so as it quits. Its own
// saves, a file gone from the path, and a file with other facts but the same bytes (touched, put
// back whole, moved to another volume behind a link) are written as before: nothing is lost either way.
TEST(SaveState, AFileAnotherProgramChangedIsNeverWrittenOver) {
  struct Case {
    const char* what;
    bool file_at_start;
    std::function<void(const std::string& data)> change;
    bool gives_way;
    // The file's place after the change, where lstat tells of another device.
    std::string on_another_device{};
  };
  const auto set_mtime = [](const std::string& path, long secs) {
    const timeval times[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
  };
  const Case cases[] = {
      {"nothing changed", true, [](const std::string&) {}, false},
      {"the file deleted", true, [](const std::string& data) { fs::remove(data); }, false},
      {"another file put in its place", true,
       [](const std::string& data) {
         test::write_file(data + ".other", write_data(Data{}));
         fs::rename(data + ".other", data);
       },
       true},
      {"the file changed in place", true,
       [&](const std::string& data) {
         test::write_file(data, write_data(Data{}));
         set_mtime(data, 1000);
       },
       true},
      {"the file changed in place, its modification time set back to the nanosecond", true,
       [](const std::string& data) { edit_in_place_keeping_the_time(data, write_data(Data{})); }, true},
      {"a file made where there was none", false,
       [](const std::string& data) { test::write_file(data, write_data(Data{})); }, true},
      {"the file touched", true,
       [&](const std::string& data) {
         wait_until_change_times_move_past(data);
         ASSERT_EQ(::utimensat(AT_FDCWD, data.c_str(), nullptr, 0), 0);
       },
       false},
      {"the same bytes put back by a copy renamed over it", true,
       [](const std::string& data) {
         fs::copy_file(data, data + ".restored");
         fs::rename(data + ".restored", data);
       },
       false},
      {"the same bytes written in place, the time set back", true,
       [](const std::string& data) { edit_in_place_keeping_the_time(data, test::read_file(data)); }, false},
      {"moved to another volume, a link left in its place", true,
       [](const std::string& data) {
         fs::create_directory(data + ".volume");
         fs::copy_file(data, data + ".volume/data.json");
         fs::remove(data);
         fs::create_symlink(data + ".volume/data.json", data);
       },
       false, ".volume/data.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    Data kept;
    kept.history.push_back({Date{year{2024}, May, day{1}}, "09:00", "09:25", 25, {}, 1});
    if (c.file_at_start) test::write_file(data, write_data(kept));
    LoadedData loaded = load_data_file(data, kNow);
    App app = app_in(data);
    app.data = loaded.data;
    app.data_lock = lock_data_file(data);
    app.data_seen = loaded.seen;
    // Saves of its own come and go.
    for (int save = 0; save < 2; ++save) {
      testing::internal::CaptureStderr();
      save_state(app, kNow);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    c.change(data);
    const std::string before = fs::exists(data) ? test::read_file(data) : "";
    const std::size_t records_before = c.file_at_start ? 1 : 0;
    // A record made since, which a save that writes keeps.
    app.data.history.push_back({Date{year{2024}, May, day{1}}, "10:00", "10:25", 25, {}, 1});
    std::optional<test::ArmedSeam> seam;
    if (!c.on_another_device.empty())
      seam.emplace(test::SeamPlan{.folder = dir.path(),
                                  .other_device_path = data + c.on_another_device,
                                  .other_device_like = data + c.on_another_device});
    for (int save = 0; save < 2; ++save) {
      testing::internal::CaptureStderr();
      save_state(app, kNow);
      const std::string printed = testing::internal::GetCapturedStderr();
      EXPECT_EQ(printed, "");
      if (c.gives_way) {
        EXPECT_FALSE(may_save(app));
        EXPECT_FALSE(app.data_lock.fd.is_open()) << "the lock was held on";
        EXPECT_EQ(test::read_file(data), before);
      } else {
        EXPECT_TRUE(may_save(app));
        EXPECT_EQ(app.data_lock.state, LockState::held);
        EXPECT_EQ(load_data(data, kNow).history.size(), records_before + 1) << "the save was not written";
      }
    }
    seam.reset();
    if (!c.on_another_device.empty()) {
      EXPECT_TRUE(fs::is_symlink(data)) << "the link was replaced";
    }
    for (const std::string& name : test::names_in(dir.path()))
      EXPECT_TRUE(name == "data.json" || name == "data.json.lock" || name == "data.json.volume") << name;
    if (c.gives_way) {
      testing::internal::CaptureStderr();
      step_aside(app, kNow);
      const std::string unsaved = dir / ("data.unsaved-" + std::to_string(static_cast<long long>(kNow)) + ".json");
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "nuvelara-kwint: " + changed_file_message(data) + ", unsaved state written to " + unsaved + "\n");
      EXPECT_EQ(load_data(unsaved, kNow).history.size(), records_before + 1);
      EXPECT_EQ(test::read_file(data), before);
    }
  }
}

// Another program writes the data file in place the moment this copy's rename has put it there,
// before the copy looks at what it wrote: what it sees then is not what it wrote, and the next
// save finds the change.
TEST(SaveState, AnEditInPlaceJustAfterTheCopysOwnRenameIsSeen) {
  struct Case {
    const char* what;
    void (*edit)(const std::string& data);
  };
  const Case cases[] = {
      {"the modification time moved", [](const std::string& data) { test::write_file(data, write_data(Data{})); }},
      {"the modification time set back to the nanosecond",
       [](const std::string& data) { edit_in_place_keeping_the_time(data, write_data(Data{})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    App app = app_in(data);
    app.data_lock = lock_data_file(data);
    app.data_seen = load_data_file(data, kNow).seen;
    app.data.history.push_back({Date{year{2024}, May, day{1}}, "09:00", "09:25", 25, {}, 1});
    {
      test::ArmedSeam seam({.folder = dir.path(), .after_rename = [&] { c.edit(data); }});
      save_state(app, kNow);
    }
    ASSERT_EQ(test::read_file(data), write_data(Data{}));
    testing::internal::CaptureStderr();
    save_state(app, kNow);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(may_save(app));
    EXPECT_EQ(test::read_file(data), write_data(Data{})) << "the other program's file was written over";
  }
}

// The message of a copy that finds the data file changed says what is true whether it read the
// file or saved it last, and whoever wrote it.
TEST(SaveState, TheChangedFileMessageSaysSinceThisCopyLastReadOrSavedIt) {
  EXPECT_EQ(changed_file_message("/a/data.json"),
            "/a/data.json was changed by another program since this copy last read or saved it, quitting without saving");
}

// A broken data file copied aside stays where it was (a link's target, or a file that cannot be
// moved), and the copy remembers it as read: its first save writes over it, with no alarm, and the
// copy aside keeps the broken bytes.
TEST(SaveState, ASaveAfterACopyAsideWrites) {
  struct Case {
    const char* what;
    bool link;  // data.json a link to real.json; else a file that cannot be moved
  };
  for (const Case& c : {Case{"a link to a broken file", true}, Case{"a broken file that cannot be moved", false}}) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    const std::string target = c.link ? dir / "real.json" : data;
    test::write_file(target, "{broken");
    if (c.link) fs::create_symlink("real.json", data);
    testing::internal::CaptureStderr();
    LoadedData loaded;
    {
      // Across volumes, where a rename and a hard link fail alike.
      std::optional<test::ArmedSeam> seam;
      if (!c.link) seam.emplace(test::SeamPlan{.folder = dir.path(), .link_error = EXDEV, .rename_error = EXDEV});
      loaded = load_data_file(data, kNow);
    }
    const std::string aside = dir / "data.corrupt-1714543500.json";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("copied to " + aside), std::string::npos);
    App app = app_in(data);
    app.data = loaded.data;
    app.data_lock = lock_data_file(data);
    app.data_seen = loaded.seen;
    app.data.history.push_back({Date{year{2024}, May, day{1}}, "10:00", "10:25", 25, {}, 1});
    testing::internal::CaptureStderr();
    save_state(app, kNow);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(may_save(app));
    EXPECT_EQ(load_data(target, kNow).history.size(), 1u) << "the save was not written";
    EXPECT_EQ(fs::is_symlink(data), c.link);
    EXPECT_EQ(test::read_file(aside), "{broken");
  }
}

// A look at the data file before a save that fails (here the system answers EIO) is no sign that
// nothing is there: the save writes nothing and says why, and the next one writes.
TEST(SaveState, AFailedLookAtTheDataFileBeforeASaveWritesNothing) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  test::write_file(data, write_data(Data{}));
  LoadedData loaded = load_data_file(data, kNow);
  App app = app_in(data);
  app.data_lock = lock_data_file(data);
  app.data_seen = loaded.seen;
  app.data.history.push_back({Date{year{2024}, May, day{1}}, "10:00", "10:25", 25, {}, 1});
  const std::string before = test::read_file(data);
  {
    // The first look follows the links to the final target; the second is the check before the write.
    test::ArmedSeam seam({.folder = dir.path(), .look_error_path = data, .look_error = EIO, .look_error_at = 2});
    testing::internal::CaptureStderr();
    save_state(app, kNow);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: cannot save " + data + ": " + os_error(EIO) + "\n");
  }
  EXPECT_EQ(test::read_file(data), before);
  EXPECT_TRUE(may_save(app));
  testing::internal::CaptureStderr();
  save_state(app, kNow);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(load_data(data, kNow).history.size(), 1u);
}

// Every path in a message is shown escaped, as values read from the file are: a link target with
// an escape sequence, a line of its own and a reversing mark cannot drive the terminal or forge a
// line.
TEST(SaveState, PathsInMessagesAreEscaped) {
  test::ScratchDir dir;
  const std::string evil = "t\x1b]0;owned\x07\x1b[2J\nnuvelara-kwint: all saved\xe2\x80\xae\xff";
  const std::string shown = "t\\u{1b}]0;owned\\u{7}\\u{1b}[2J\\nnuvelara-kwint: all saved\\u{202e}\\xff";
  const std::string home = dir / ("home" + evil);
  fs::create_directories(home);
  fs::create_directories(dir / evil);
  const std::string data = home + "/data.json";
  // The data file is a link to a FIFO, and the lock file beside it is a FIFO too.
  const std::string target = dir / (evil + "/data.json");
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((target + ".lock").c_str(), 0600), 0);
  fs::create_symlink(target, data);
  const std::string shown_home = dir / ("home" + shown);
  const std::string shown_target = dir / (shown + "/data.json");

  testing::internal::CaptureStderr();
  LoadedData loaded = load_data_file(data, kNow);
  App app = app_in(data);
  app.data_lock = lock_data_file(data);
  say(*lock_message(app.data_lock, data));
  save_state(app, kNow);
  app.data_lock.state = LockState::taken;
  say(*lock_message(app.data_lock, data));
  say(changed_file_message(data));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed,
            "nuvelara-kwint: " + shown_home + "/data.json unreadable (a FIFO, not a regular file), a link left as it is\n"
            "nuvelara-kwint: cannot lock " + shown_target + ".lock (a FIFO, not a regular file), a second copy will not be kept out\n"
            "nuvelara-kwint: cannot save " + shown_home + "/data.json: " + shown_target + ": a FIFO, not a regular file\n"
            "nuvelara-kwint: another copy of the program uses " + shown_home + "/data.json, quitting\n"
            "nuvelara-kwint: " + shown_home + "/data.json was changed by another program since this copy last read or saved it, quitting without saving\n");
}

// Memory can run out before the text is built too (the copy of the session's apps into the
// snapshot): the save says so in its one line, writes nothing, leaves no temporary file, and the
// next save writes.
TEST(SaveState, MemoryRunningOutAnywhereInASaveWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any limit that leaves room for the test";
#endif
  test::ScratchDir dir;
  const std::string path = dir / "data.json";
  test::write_file(path, "old");
  test::in_child_process([&] {
    App app = app_in(path);
    app.session_apps.assign(300'000, AppTime{std::string(200, 'a'), 1});
    testing::internal::CaptureStderr();
    const rlim_t room = memory_in_use() + (16u << 20);
    ASSERT_TRUE(limit_memory(room));
    save_state(app, kNow);
    ASSERT_TRUE(limit_memory(RLIM_INFINITY));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: cannot save " + path + ": out of memory\n");
    EXPECT_EQ(test::read_file(path), "old");
    EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"data.json"});
    app.session_apps.resize(1);
    testing::internal::CaptureStderr();
    save_state(app, kNow);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(test::read_file(path), "old");
  });
}

}  // namespace
}  // namespace nk
