// The audio thread's player: NSSound over NSData, one autorelease pool per chime.
#pragma once

#include <memory>
#include <vector>

#include "objc.hpp"
#include "sound.hpp"

namespace nk {

class NSSoundPlayer final : public SoundPlayer {
 public:
  void open_pool() override;
  void close_pool() override;
  std::optional<PlayedSound> start(std::span<const std::uint8_t> wav, float volume) override;
  bool is_playing(PlayedSound sound) override;
  void release(PlayedSound sound) override;

 private:
  std::vector<std::unique_ptr<objc::AutoreleasePool>> pools_;  // innermost last
};

}  // namespace nk
