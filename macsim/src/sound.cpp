// NSSound that plays nothing: it accepts WAV data, records what would be heard and answers
// isPlaying for as long as the WAV data lasts.
#include <cstring>

#include "foundation.hpp"
#include "state.hpp"

namespace macsim {
namespace {

struct SoundBody : Body {
  std::vector<std::uint8_t> wav;
  double seconds = 0;
  float volume = 1;
  double started = -1;  // steady seconds; -1 before play
  std::uint64_t generation = 0;
};

// What was heard. Never destroyed: the audio thread may still play while the process exits.
struct Heard {
  std::mutex lock;
  std::vector<PlayedSound> played;
  std::uint64_t finished_generation = 0;  // sounds played before this have finished
  std::size_t shown_from = 0;             // sounds before this were dropped from the desk
};
Heard& heard() {
  static auto* h = new Heard;
  return *h;
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Seconds of sound in a RIFF/WAVE file; nothing when it is not one.
std::optional<double> wav_seconds(const std::vector<std::uint8_t>& w) {
  if (w.size() < 12 || std::memcmp(w.data(), "RIFF", 4) != 0 || std::memcmp(w.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::uint32_t byte_rate = 0;
  std::size_t pos = 12;
  while (pos + 8 <= w.size()) {
    std::uint32_t size = le32(w.data() + pos + 4);
    const std::uint8_t* chunk = w.data() + pos + 8;
    if (std::memcmp(w.data() + pos, "fmt ", 4) == 0 && size >= 16 && pos + 8 + 16 <= w.size())
      byte_rate = le32(chunk + 8);
    if (std::memcmp(w.data() + pos, "data", 4) == 0) {
      if (byte_rate == 0) return std::nullopt;
      std::size_t available = std::min<std::size_t>(size, w.size() - pos - 8);
      return static_cast<double>(available) / byte_rate;
    }
    pos += 8 + size + (size & 1);
  }
  return std::nullopt;
}

id sound_init_data(id self, SEL, id data) {
  require_cocoa_threads("NSSound");
  auto* b = body_of<SoundBody>(self);
  b->wav = data_bytes_of(data);
  auto secs = wav_seconds(b->wav);
  if (!secs) {
    release(self);
    return nullptr;
  }
  b->seconds = *secs;
  return self;
}
void sound_set_volume(id self, SEL, float v) { body_of<SoundBody>(self)->volume = v; }
float sound_volume(id self, SEL) { return body_of<SoundBody>(self)->volume; }
BOOL sound_play(id self, SEL) {
  require_cocoa_threads("NSSound");
  auto* b = body_of<SoundBody>(self);
  // AppKit's play autoreleases objects of its own: the thread that plays needs a pool.
  autorelease(retain(self));
  char line[96];
  {
    Heard& h = heard();
    std::lock_guard lock(h.lock);
    b->started = steady_now();
    b->generation = h.played.size() + 1;
    h.played.push_back({b->volume, b->wav, b->seconds});
  }
  std::snprintf(line, sizeof line, "sound: %.2f s of WAV at volume %.1f", b->seconds, b->volume);
  note(line);
  return YES;
}
BOOL sound_is_playing(id self, SEL) {
  require_cocoa_threads("NSSound");
  auto* b = body_of<SoundBody>(self);
  Heard& h = heard();
  std::lock_guard lock(h.lock);
  if (b->started < 0 || b->generation <= h.finished_generation) return NO;
  return steady_now() < b->started + b->seconds;
}

}  // namespace

void boot_sound() {
  Class s = begin_class("NSSound", "NSObject", []() -> Body* { return new SoundBody; });
  def(s, "initWithData:", sound_init_data);
  def(s, "setVolume:", sound_set_volume);
  def(s, "volume", sound_volume);
  def(s, "play", sound_play);
  def(s, "isPlaying", sound_is_playing);
  end_class(s);
}

std::vector<PlayedSound> sounds() {
  Heard& h = heard();
  std::lock_guard lock(h.lock);
  return std::vector<PlayedSound>(h.played.begin() + static_cast<long>(h.shown_from), h.played.end());
}

void forget_sounds() {
  Heard& h = heard();
  std::lock_guard lock(h.lock);
  h.finished_generation = h.played.size();
  h.shown_from = h.played.size();
}

void finish_sounds() {
  Heard& h = heard();
  std::lock_guard lock(h.lock);
  h.finished_generation = h.played.size();
}

}  // namespace macsim
