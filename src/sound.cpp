// Chime requests, the chime queue and the audio thread.
#include "sound.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

#include "chime.hpp"

namespace nk {
namespace {

// One C library names any thread by handle, the other only the calling thread; the overload
// that fits the declared function is the one that compiles.
template <class SetName>
auto name_this_thread(SetName set_name, const char* name) -> decltype(set_name(pthread_self(), name)) {
  return set_name(pthread_self(), name);
}
template <class SetName>
auto name_this_thread(SetName set_name, const char* name) -> decltype(set_name(name)) {
  return set_name(name);
}

// Every message to the player inside one pool, closed on every way out.
class PoolScope {
 public:
  explicit PoolScope(SoundPlayer& player) : player_(player) { player_.open_pool(); }
  PoolScope(const PoolScope&) = delete;
  PoolScope& operator=(const PoolScope&) = delete;
  ~PoolScope() { player_.close_pool(); }

 private:
  SoundPlayer& player_;
};

}  // namespace

ChimeSender::ChimeSender(std::shared_ptr<ChimeQueueState> queue) : queue_(std::move(queue)) {
  std::lock_guard guard(queue_->lock);
  ++queue_->senders;
}

ChimeSender::ChimeSender(const ChimeSender& other) : ChimeSender(other.queue_) {}

ChimeSender::~ChimeSender() {
  if (!queue_) return;
  {
    std::lock_guard guard(queue_->lock);
    if (--queue_->senders > 0) return;
  }
  queue_->ready.notify_all();
}

bool ChimeSender::send(Sound kind) const {
  {
    std::lock_guard guard(queue_->lock);
    if (!queue_->receiver_alive) return false;
    queue_->kinds.push_back(kind);
  }
  queue_->ready.notify_one();
  return true;
}

ChimeReceiver::ChimeReceiver(std::shared_ptr<ChimeQueueState> queue) : queue_(std::move(queue)) {}

ChimeReceiver::~ChimeReceiver() {
  if (!queue_) return;
  std::lock_guard guard(queue_->lock);
  queue_->receiver_alive = false;
  queue_->kinds.clear();
}

std::optional<Sound> ChimeReceiver::receive() const {
  std::unique_lock guard(queue_->lock);
  queue_->ready.wait(guard, [&] { return !queue_->kinds.empty() || queue_->senders == 0; });
  if (queue_->kinds.empty()) return std::nullopt;
  const Sound kind = queue_->kinds.front();
  queue_->kinds.pop_front();
  return kind;
}

ChimeQueue make_chime_queue() {
  auto state = std::make_shared<ChimeQueueState>();
  return ChimeQueue{ChimeSender(state), ChimeReceiver(state)};
}

bool SenderSlot::fill(ChimeSender sender) {
  std::lock_guard guard(lock_);
  if (sender_) return false;
  sender_.emplace(std::move(sender));
  filled_.store(true, std::memory_order_release);
  return true;
}

// The mutex of the standard library has no poisoned state: a send that fails by exception
// unlocks on the way out and leaves the queue as it was.
bool SenderSlot::send(Sound kind) {
  if (!is_filled()) return false;
  std::lock_guard guard(lock_);
  return sender_->send(kind);
}

void play_sound(Sound kind, MainCell<std::optional<App>>& app, SenderSlot& slot) {
  // Only the four chimes exist; "none" or a stray byte must not reach the audio thread.
  if (static_cast<std::uint8_t>(kind) > static_cast<std::uint8_t>(Sound::break_end)) return;
  {
    auto state = app.borrow_mut();
    if (!state->has_value() || !(*state)->data.settings.sound) return;
  }
  slot.send(kind);  // a closed queue means the audio thread has ended: nothing to do
}

void play_sound(Sound kind) { play_sound(kind, APP, SOUND_SENDER); }

void play_wav(SoundPlayer& player, KeptSounds& kept_sounds, std::span<const std::uint8_t> wav, float volume) {
  PoolScope pool(player);
  KeptSounds still_playing;
  for (PlayedSound sound : kept_sounds) {
    if (player.is_playing(sound)) {
      still_playing.push_back(sound);
    } else {
      player.release(sound);
    }
  }
  kept_sounds = std::move(still_playing);
  if (std::optional<PlayedSound> sound = player.start(wav, volume)) kept_sounds.push_back(*sound);
}

void sound_thread_main(ChimeReceiver receiver, SoundPlayer& player) {
  KeptSounds kept_sounds;
  play_wav(player, kept_sounds, encode_wav(silent_clip()), silent_clip_volume);
  while (std::optional<Sound> kind = receiver.receive()) {
    play_wav(player, kept_sounds, encode_wav(render_chime(chime_notes(*kind))), chime_volume);
  }
  PoolScope pool(player);
  for (PlayedSound sound : kept_sounds) player.release(sound);
}

void start_audio_thread(SenderSlot& slot, std::unique_ptr<SoundPlayer> player) {
  ChimeQueue queue = make_chime_queue();
  std::thread thread;
  try {
    thread = std::thread(
        [](ChimeReceiver receiver, std::unique_ptr<SoundPlayer> player) {
          name_this_thread(pthread_setname_np, "audio");
          sound_thread_main(std::move(receiver), *player);
        },
        std::move(queue.receiver), std::move(player));
  } catch (const std::system_error&) {
    return;  // the run goes on without chimes; the unstarted body and both ends are dropped
  }
  slot.fill(std::move(queue.sender));
  thread.detach();
}

void start_audio_thread(std::unique_ptr<SoundPlayer> player) {
  start_audio_thread(SOUND_SENDER, std::move(player));
}

}  // namespace nk
