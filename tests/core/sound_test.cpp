// Chime requests, the chime queue and the audio thread, with a fake player in place of the
// platform's.
#include "sound.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chime.hpp"

namespace nk {
namespace {

using namespace std::chrono_literals;

// Long enough never to trip on a slow machine; only guards against a hang.
constexpr auto patience = 20s;

std::vector<std::uint8_t> wav_of(Sound kind) { return encode_wav(render_chime(chime_notes(kind))); }

PlayedSound sound_id(std::uintptr_t n) { return reinterpret_cast<PlayedSound>(n); }
std::uintptr_t id_of(PlayedSound s) { return reinterpret_cast<std::uintptr_t>(s); }

struct Played {
  std::vector<std::uint8_t> wav;
  float volume = 0;
};

// What a fake player saw and how it answers; shared with the test while the player lives on
// the audio thread.
struct PlayerLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<Played> played;
  std::set<std::uintptr_t> finished;  // is_playing answers NO for these
  std::uintptr_t next_id = 1;
  bool decodes = true;
  bool gate_open = true;  // while closed, start() waits
  bool at_gate = false;
  bool gate_timed_out = false;
  std::string thread_name;
  std::thread::id thread;
  bool destroyed = false;

  template <class Pred>
  bool wait_until(Pred pred) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, patience, pred);
  }
  void open_gate() {
    std::lock_guard guard(lock);
    gate_open = true;
    changed.notify_all();
  }
};

class FakePlayer : public SoundPlayer {
 public:
  explicit FakePlayer(std::shared_ptr<PlayerLog> log) : log_(std::move(log)) {}
  ~FakePlayer() override { note([&] { log_->destroyed = true; }); }

  void open_pool() override {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    note([&] {
      log_->thread_name = name;
      log_->thread = std::this_thread::get_id();
      log_->events.push_back("open");
    });
  }
  void close_pool() override { note([&] { log_->events.push_back("close"); }); }

  std::optional<PlayedSound> start(std::span<const std::uint8_t> wav, float volume) override {
    std::unique_lock guard(log_->lock);
    log_->at_gate = true;
    log_->changed.notify_all();
    if (!log_->changed.wait_for(guard, patience, [&] { return log_->gate_open; })) log_->gate_timed_out = true;
    log_->at_gate = false;
    std::optional<PlayedSound> sound;
    if (log_->decodes) {
      sound = sound_id(log_->next_id++);
      log_->events.push_back("start " + std::to_string(id_of(*sound)));
      log_->played.push_back({std::vector<std::uint8_t>(wav.begin(), wav.end()), volume});
    } else {
      log_->events.push_back("start fails");
    }
    log_->changed.notify_all();
    return sound;
  }
  bool is_playing(PlayedSound sound) override {
    bool playing = false;
    note([&] {
      log_->events.push_back("playing? " + std::to_string(id_of(sound)));
      playing = !log_->finished.contains(id_of(sound));
    });
    return playing;
  }
  void release(PlayedSound sound) override {
    note([&] { log_->events.push_back("release " + std::to_string(id_of(sound))); });
  }

 private:
  template <class F>
  void note(F f) {
    std::lock_guard guard(log_->lock);
    f();
    log_->changed.notify_all();
  }
  std::shared_ptr<PlayerLog> log_;
};

std::vector<Sound> drain(const ChimeReceiver& receiver) {
  std::vector<Sound> kinds;
  while (std::optional<Sound> kind = receiver.receive()) kinds.push_back(*kind);
  return kinds;
}

// ---- The queue and the slot

TEST(ChimeQueue, DeliversInOrderAndDrainsBeforeClosing) {
  ChimeQueue queue = make_chime_queue();
  EXPECT_TRUE(queue.sender.send(Sound::pause));
  EXPECT_TRUE(queue.sender.send(Sound::start));
  EXPECT_TRUE(queue.sender.send(Sound::pause));
  { ChimeSender gone = std::move(queue.sender); }
  EXPECT_EQ(drain(queue.receiver), (std::vector{Sound::pause, Sound::start, Sound::pause}));
  EXPECT_EQ(queue.receiver.receive(), std::nullopt);
}

TEST(ChimeQueue, ClosesOnlyWhenEverySenderIsGone) {
  ChimeQueue queue = make_chime_queue();
  auto second = std::make_unique<ChimeSender>(queue.sender);
  { ChimeSender gone = std::move(queue.sender); }
  // One sender is left: a receiver on another thread waits for its value rather than closing.
  std::optional<Sound> got;
  std::thread receiving([&] { got = queue.receiver.receive(); });
  EXPECT_TRUE(second->send(Sound::focus_end));
  receiving.join();
  EXPECT_EQ(got, Sound::focus_end);
  second.reset();
  EXPECT_EQ(queue.receiver.receive(), std::nullopt);
}

TEST(ChimeQueue, SendFailsOnceTheReceiverIsGone) {
  ChimeQueue queue = make_chime_queue();
  { ChimeReceiver gone = std::move(queue.receiver); }
  EXPECT_FALSE(queue.sender.send(Sound::start));
}

TEST(SenderSlot, KeepsTheFirstSender) {
  SenderSlot slot;
  EXPECT_FALSE(slot.send(Sound::start));
  ChimeQueue first = make_chime_queue();
  ChimeQueue second = make_chime_queue();
  EXPECT_TRUE(slot.fill(std::move(first.sender)));
  EXPECT_FALSE(slot.fill(std::move(second.sender)));
  // The refused sender was dropped, so its queue is closed.
  EXPECT_EQ(second.receiver.receive(), std::nullopt);
  EXPECT_TRUE(slot.send(Sound::break_end));
  EXPECT_EQ(first.receiver.receive(), Sound::break_end);
}

// ---- Requests

// An application state cell and a slot whose queue the test reads.
struct Requests {
  MainCell<std::optional<App>> app{"test APP"};
  std::unique_ptr<SenderSlot> slot = std::make_unique<SenderSlot>();
  ChimeQueue queue = make_chime_queue();

  void install_state(bool sound_on) {
    App state;
    state.data.settings.sound = sound_on;
    *app.borrow_mut() = std::move(state);
  }
  void set_sound(bool on) { (*app.borrow_mut())->data.settings.sound = on; }
  void fill_slot() { slot->fill(std::move(queue.sender)); }
  // Everything queued so far; closes the queue.
  std::vector<Sound> queued() {
    slot.reset();
    { ChimeSender gone = std::move(queue.sender); }
    return drain(queue.receiver);
  }
};

TEST(PlaySound, QueuesOnlyWithStateSoundOnAndAFilledSlot) {
  struct Case {
    const char* name;
    bool state, sound_on, filled;
    bool queued;
  };
  const Case cases[] = {
      {"all present", true, true, true, true},
      {"no application state", false, true, true, false},
      {"sound off", true, false, true, false},
      {"slot never filled", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Requests r;
    if (c.state) r.install_state(c.sound_on);
    if (c.filled) r.fill_slot();
    play_sound(Sound::focus_end, r.app, *r.slot);
    EXPECT_FALSE(r.app.is_borrowed());
    EXPECT_EQ(r.queued(), c.queued ? std::vector{Sound::focus_end} : std::vector<Sound>{});
  }
}

// "none" and bytes outside the enumeration are not chimes: nothing of them reaches the queue.
TEST(PlaySound, OnlyTheFourChimeKindsAreQueued) {
  const std::pair<std::uint8_t, bool> cases[] = {
      {0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {254, false}, {255, false},
  };
  for (const auto& [byte, queued] : cases) {
    SCOPED_TRACE(int(byte));
    Requests r;
    r.install_state(true);
    r.fill_slot();
    play_sound(static_cast<Sound>(byte), r.app, *r.slot);
    EXPECT_FALSE(r.app.is_borrowed());
    EXPECT_EQ(r.queued(), queued ? std::vector{static_cast<Sound>(byte)} : std::vector<Sound>{});
  }
}

TEST(PlaySound, ReadsTheSettingAtEachRequest) {
  Requests r;
  r.install_state(true);
  r.fill_slot();
  play_sound(Sound::start, r.app, *r.slot);
  r.set_sound(false);
  play_sound(Sound::pause, r.app, *r.slot);
  r.set_sound(true);  // the missed pause is not replayed
  play_sound(Sound::focus_end, r.app, *r.slot);
  play_sound(Sound::break_end, r.app, *r.slot);
  EXPECT_EQ(r.queued(), (std::vector{Sound::start, Sound::focus_end, Sound::break_end}));
}

TEST(PlaySoundDeathTest, StopsWhenTheStateIsStillLent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Requests r;
        r.install_state(true);
        r.fill_slot();
        auto reading = r.app.borrow();
        play_sound(Sound::start, r.app, *r.slot);
      },
      "APP already borrowed");
}

// ---- Playing and keeping sounds

TEST(PlayWav, ReleasesFinishedSoundsAndKeepsThePlayingInOrder) {
  auto log = std::make_shared<PlayerLog>();
  log->next_id = 4;
  log->finished = {2};
  FakePlayer player(log);
  KeptSounds kept = {sound_id(1), sound_id(2), sound_id(3)};
  const std::vector<std::uint8_t> wav = wav_of(Sound::start);

  play_wav(player, kept, wav, chime_volume);

  EXPECT_EQ(kept, (KeptSounds{sound_id(1), sound_id(3), sound_id(4)}));
  EXPECT_EQ(log->events, (std::vector<std::string>{"open", "playing? 1", "playing? 2", "release 2", "playing? 3",
                                                   "start 4", "close"}));
  ASSERT_EQ(log->played.size(), 1u);
  EXPECT_EQ(log->played[0].wav, wav);
  EXPECT_EQ(log->played[0].volume, 0.7f);
}

TEST(PlayWav, UndecodableDataChangesTheListOnlyByPruning) {
  auto log = std::make_shared<PlayerLog>();
  log->next_id = 3;
  log->finished = {1};
  log->decodes = false;
  FakePlayer player(log);
  KeptSounds kept = {sound_id(1), sound_id(2)};

  play_wav(player, kept, wav_of(Sound::pause), chime_volume);

  EXPECT_EQ(kept, KeptSounds{sound_id(2)});
  EXPECT_EQ(log->events,
            (std::vector<std::string>{"open", "playing? 1", "release 1", "playing? 2", "start fails", "close"}));
}

// The thread's body on the test's own thread: the queue is filled and closed beforehand.
TEST(SoundThread, SilentClipFirstThenEachChimeThenReleasesEverything) {
  auto log = std::make_shared<PlayerLog>();
  log->finished = {1};  // the silent clip is over by the first chime
  FakePlayer player(log);
  ChimeQueue queue = make_chime_queue();
  queue.sender.send(Sound::pause);
  queue.sender.send(Sound::break_end);
  { ChimeSender gone = std::move(queue.sender); }

  sound_thread_main(std::move(queue.receiver), player);

  EXPECT_EQ(log->events, (std::vector<std::string>{"open", "start 1", "close",                      //
                                                   "open", "playing? 1", "release 1", "start 2", "close",  //
                                                   "open", "playing? 2", "start 3", "close",               //
                                                   "open", "release 2", "release 3", "close"}));
  ASSERT_EQ(log->played.size(), 3u);
  EXPECT_EQ(log->played[0].wav, encode_wav(silent_clip()));
  EXPECT_EQ(log->played[0].volume, 0.0f);
  EXPECT_EQ(log->played[1].wav, wav_of(Sound::pause));
  EXPECT_EQ(log->played[1].volume, 0.7f);
  EXPECT_EQ(log->played[2].wav, wav_of(Sound::break_end));
  EXPECT_EQ(log->played[2].volume, 0.7f);
}

// ---- The audio thread

TEST(AudioThread, NamedAudioPlaysInRequestOrderWhileRequestsNeverWait) {
  Requests r;
  r.install_state(true);
  auto log = std::make_shared<PlayerLog>();
  log->gate_open = false;  // the player is stuck in the silent clip
  start_audio_thread(*r.slot, std::make_unique<FakePlayer>(log));
  ASSERT_TRUE(r.slot->is_filled());
  ASSERT_TRUE(log->wait_until([&] { return log->at_gate; }));

  play_sound(Sound::start, r.app, *r.slot);
  play_sound(Sound::pause, r.app, *r.slot);
  play_sound(Sound::focus_end, r.app, *r.slot);
  log->open_gate();
  ASSERT_TRUE(log->wait_until([&] { return log->played.size() == 4; }));

  {
    std::lock_guard guard(log->lock);
    EXPECT_FALSE(log->gate_timed_out) << "a request waited for the audio thread";
    EXPECT_EQ(log->thread_name, "audio");
    EXPECT_NE(log->thread, std::this_thread::get_id());
    const std::pair<std::vector<std::uint8_t>, float> want[] = {{encode_wav(silent_clip()), 0.0f},
                                                                {wav_of(Sound::start), 0.7f},
                                                                {wav_of(Sound::pause), 0.7f},
                                                                {wav_of(Sound::focus_end), 0.7f}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(log->played[i].wav, want[i].first) << i;
      EXPECT_EQ(log->played[i].volume, want[i].second) << i;
    }
  }

  // Dropping the only sender closes the queue: the thread lets go of every sound and ends.
  r.slot.reset();
  ASSERT_TRUE(log->wait_until([&] { return log->destroyed; }));
  std::lock_guard guard(log->lock);
  const std::vector<std::string> tail(log->events.end() - 6, log->events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"open", "release 1", "release 2", "release 3", "release 4", "close"}));
}

TEST(AudioThread, SecondStartKeepsTheFirstSender) {
  Requests r;
  r.install_state(true);
  auto first = std::make_shared<PlayerLog>();
  auto second = std::make_shared<PlayerLog>();
  start_audio_thread(*r.slot, std::make_unique<FakePlayer>(first));
  start_audio_thread(*r.slot, std::make_unique<FakePlayer>(second));

  // The second thread's queue had no sender left: it plays its silent clip and ends.
  ASSERT_TRUE(second->wait_until([&] { return second->destroyed; }));
  EXPECT_EQ(second->events, (std::vector<std::string>{"open", "start 1", "close", "open", "release 1", "close"}));

  play_sound(Sound::break_end, r.app, *r.slot);
  ASSERT_TRUE(first->wait_until([&] { return first->played.size() == 2; }));
  EXPECT_EQ(first->played[1].wav, wav_of(Sound::break_end));

  r.slot.reset();
  ASSERT_TRUE(first->wait_until([&] { return first->destroyed; }));
}

}  // namespace
}  // namespace nk
