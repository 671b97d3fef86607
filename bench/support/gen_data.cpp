/*
 * Generates a fixed synthetic data set: 3651 days of history records ending on the local date of
 * now, 120 days of usage entries and timeline spans, a disc origin and a running timer snapshot.
 * The generator is seeded with 42 and drawn from in a fixed order, so equal arguments give equal
 * data. The app and title tables mix scripts, quotes, dashes and an empty title, so writers must
 * encode and escape them.
 */
#include "gen_data.hpp"

#include <random>

#include "clock.hpp"

namespace nk {

namespace {

const char* const kApps[] = {"Xcode", "Safari", "Терминал", "Slack", "Figma", "Notes", "Mail", "Музыка",
                             "Preview", "Telegram", "Visual Studio Code", "Finder"};
const char* const kTitles[] = {"main.cpp — kwint", "Inbox (3)", "Документ без названия", "design review",
                               "README.md", "Pull request #418: \"fix\" the tick", "", "notes/2024 — план",
                               "Bug 1234 – crash on wake", "Статистика"};

// Formats minutes since midnight as two-digit hours and minutes: 545 gives 545/600 = 0, 545/60%10
// = 9, 545%60/10 = 0 and 545%10 = 5, so "09:05".
std::string hh_mm(int minutes) {
  return {char('0' + minutes / 600), char('0' + minutes / 60 % 10), ':', char('0' + minutes % 60 / 10),
          char('0' + minutes % 10)};
}

}  // namespace

Data generate_ten_years(double now) {
  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const Date today = local_from_unix_secs(now).date;
  Data d;
  d.disc_origin = std::array<double, 2>{1272.5, 731.0};

  // About twelve finished focus intervals a day for ten years.
  for (int day = 3650; day >= 0; --day) {
    const Date date = add_days(today, -day);
    // Each day starts between 8:00 and 8:59 and holds 10 to 14 records of 25 minutes, 30 to 39
    // minutes apart. Past 22:00 the start wraps back to 8:00.
    int minute = 8 * 60 + pick(60);
    for (int n = 10 + pick(5); n > 0; --n) {
      Record r{date, hh_mm(minute), hh_mm(minute + 25), 25, {}, static_cast<std::uint32_t>(pick(300))};
      for (int a = 1 + pick(3); a > 0; --a)
        r.apps.push_back({kApps[pick(12)], static_cast<double>(60 + pick(1400))});
      d.history.push_back(std::move(r));
      minute += 30 + pick(10);
      if (minute > 22 * 60) minute = 8 * 60;
    }
  }

  // Heavy use in the kept 120 days: many applications and window titles, a busy timeline.
  for (int day = 119; day >= 0; --day) {
    const Date date = add_days(today, -day);
    for (int n = 0; n < 100; ++n) {
      // Apps and titles cycle by index, each title suffixed with n/10. Seconds run from 0.25 up to
      // 3600.15 in tenths.
      d.usage.push_back({date, kApps[n % 12], std::string(kTitles[n % 10]) + " " + std::to_string(n / 10),
                         pick(36000) / 10.0 + 0.25});
    }
    std::uint32_t t = 8 * 3600;
    for (int n = 0; n < 40; ++n) {
      const std::uint32_t len = 60 + static_cast<std::uint32_t>(pick(1500));
      // Kinds cycle through the first three enum values. Spans last 60 to 1559 seconds and are
      // separated by gaps of 0 to 119.
      d.spans.push_back({date, static_cast<SpanKind>(n % 3), t, t + len});
      t += len + static_cast<std::uint32_t>(pick(120));
    }
  }

  TimerSnapshot timer;
  timer.date = today;
  timer.state = {Phase::focus, Run::running, 812.25, 3};
  timer.focus_started = local_date_time(now - 600);
  timer.session_apps = {{"Xcode", 300.5}, {"Safari", 120}};
  timer.session_idle_secs = 12.5;
  d.timer = timer;
  return d;
}

}  // namespace nk
