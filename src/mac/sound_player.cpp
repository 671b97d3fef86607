// NSSound player of the audio thread.
#include "sound_player.hpp"

namespace nk {

void NSSoundPlayer::open_pool() { pools_.push_back(std::make_unique<objc::AutoreleasePool>()); }

void NSSoundPlayer::close_pool() {
  if (!pools_.empty()) pools_.pop_back();
}

std::optional<PlayedSound> NSSoundPlayer::start(std::span<const std::uint8_t> wav, float volume) {
  id data = objc::alloc("NSData");
  // The data object takes its own copy of the bytes.
  data = objc::require(objc::send<id>(data, "initWithBytes:length:", static_cast<const void*>(wav.data()),
                                      static_cast<unsigned long>(wav.size())),
                       "NSData initWithBytes:length:");
  objc::Owned owned_data = objc::Owned::adopt(data);
  id sound = objc::alloc("NSSound");
  sound = objc::send<id>(sound, "initWithData:", data);
  if (!sound) return std::nullopt;  // data the system cannot play
  objc::send(sound, "setVolume:", volume);
  objc::send<BOOL>(sound, "play");
  return static_cast<PlayedSound>(sound);
}

bool NSSoundPlayer::is_playing(PlayedSound sound) {
  return objc::send<BOOL>(static_cast<id>(sound), "isPlaying") != NO;
}

void NSSoundPlayer::release(PlayedSound sound) { objc::send(static_cast<id>(sound), "release"); }

}  // namespace nk
