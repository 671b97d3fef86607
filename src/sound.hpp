// Chime requests from the main thread, the chime queue, and the audio thread that synthesises
// and plays each requested chime through a platform player.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "cell.hpp"
#include "engine.hpp"
#include "sound_kind.hpp"

namespace nk {

inline constexpr float chime_volume = 0.7f;
inline constexpr float silent_clip_volume = 0.0f;

// ---- The chime queue: unbounded, first in first out, one receiver, any number of senders.

struct ChimeQueueState {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Sound> kinds;
  int senders = 0;
  bool receiver_alive = true;
};

// A sending end; every copy is another sending end. Sending never waits.
class ChimeSender {
 public:
  explicit ChimeSender(std::shared_ptr<ChimeQueueState> queue);
  ChimeSender(const ChimeSender& other);
  ChimeSender(ChimeSender&& other) noexcept = default;
  ChimeSender& operator=(const ChimeSender&) = delete;
  ChimeSender& operator=(ChimeSender&&) = delete;
  ~ChimeSender();
  // False when the receiving end is gone.
  bool send(Sound kind) const;

 private:
  std::shared_ptr<ChimeQueueState> queue_;
};

// The receiving end.
class ChimeReceiver {
 public:
  explicit ChimeReceiver(std::shared_ptr<ChimeQueueState> queue);
  ChimeReceiver(ChimeReceiver&& other) noexcept = default;
  ChimeReceiver(const ChimeReceiver&) = delete;
  ChimeReceiver& operator=(const ChimeReceiver&) = delete;
  ChimeReceiver& operator=(ChimeReceiver&&) = delete;
  ~ChimeReceiver();
  // Waits for the next kind; none once every sender is gone and nothing is left queued.
  std::optional<Sound> receive() const;

 private:
  std::shared_ptr<ChimeQueueState> queue_;
};

struct ChimeQueue {
  ChimeSender sender;
  ChimeReceiver receiver;
};

ChimeQueue make_chime_queue();

// ---- The slot through which the main thread reaches the audio thread.

// Holds one sending end behind a mutex; filled at most once and never emptied while it lives.
class SenderSlot {
 public:
  SenderSlot() = default;
  SenderSlot(const SenderSlot&) = delete;
  SenderSlot& operator=(const SenderSlot&) = delete;
  // False, dropping `sender`, when the slot already holds one.
  bool fill(ChimeSender sender);
  bool is_filled() const { return filled_.load(std::memory_order_acquire); }
  // Sends under the mutex; false when the slot is empty or the receiver is gone.
  bool send(Sound kind);

 private:
  std::atomic<bool> filled_{false};
  std::mutex lock_;
  std::optional<ChimeSender> sender_;
};

// The process's slot. Never destroyed: the queue must not close while the process ends.
inline SenderSlot& SOUND_SENDER = *new SenderSlot();

// ---- The player seam, implemented by the platform.

// A sound that the player started (an NSSound on macOS); the audio thread only passes it back.
using PlayedSound = void*;

// The seam to the platform: the audio thread hands it WAV bytes and a volume, and keeps what still sounds.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Bracket every other call (an autorelease pool on macOS).
  virtual void open_pool() = 0;
  virtual void close_pool() = 0;
  // Plays the WAV data once at the volume; none when the data cannot be decoded.
  virtual std::optional<PlayedSound> start(std::span<const std::uint8_t> wav, float volume) = 0;
  virtual bool is_playing(PlayedSound sound) = 0;
  // Lets go of a sound returned by `start`.
  virtual void release(PlayedSound sound) = 0;
};

// Sounds started and not yet seen finished, in the order they were played.
using KeptSounds = std::vector<PlayedSound>;

// ---- Operations.

// Queues a chime (kinds 0 to 3) when there is application state with sound on and the slot is
// filled; any other kind is dropped. Main thread only, with the state not borrowed; never waits
// for the audio thread.
void play_sound(Sound kind);
void play_sound(Sound kind, MainCell<std::optional<App>>& app, SenderSlot& slot);

// Starts the detached thread "audio" with the player and fills the slot; when the thread cannot
// be started the slot stays empty and every request does nothing.
void start_audio_thread(std::unique_ptr<SoundPlayer> player);
void start_audio_thread(SenderSlot& slot, std::unique_ptr<SoundPlayer> player);

// The audio thread's body: the silent clip, then one chime per received kind until the queue
// closes; then lets go of every kept sound.
void sound_thread_main(ChimeReceiver receiver, SoundPlayer& player);

// Releases the kept sounds that finished, then plays the data and keeps it while it sounds.
void play_wav(SoundPlayer& player, KeptSounds& kept_sounds, std::span<const std::uint8_t> wav, float volume);

}  // namespace nk
