// A start or pause queues its chime only after the status item shows the new state. The test's own
// queue stands in the sending slot, and each new look of the status item notes how many chimes
// were waiting in it at that moment.
#include <functional>
#include <mutex>

#include "shell_fixture.hpp"
#include "sound.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

class ChimeOrder : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    // Filled before start-up, the slot keeps this queue: the audio thread's own fill is refused.
    ASSERT_TRUE(SOUND_SENDER.fill(ChimeSender(queue_)));
    launch();
    macsim::desk().watch = [this](const std::string& what) {
      if (what.starts_with("status item: ")) queued_at_each_look_.push_back(queued().size());
    };
  }
  void TearDown() override {
    macsim::desk().watch = nullptr;
    Shell::TearDown();
  }

  std::vector<Sound> queued() {
    std::lock_guard guard(queue_->lock);
    return {queue_->kinds.begin(), queue_->kinds.end()};
  }
  void start_afresh() {
    with_app([](App& app) { app.engine.run_state = TimerState{Run::idle, 0, 0}; });
    refresh_status_item();
    std::lock_guard guard(queue_->lock);
    queue_->kinds.clear();
    queued_at_each_look_.clear();
  }

  std::shared_ptr<ChimeQueueState> queue_ = std::make_shared<ChimeQueueState>();
  ChimeReceiver receiver_{queue_};  // keeps the queue open; nothing takes from it
  std::vector<std::size_t> queued_at_each_look_;
};

TEST_F(ChimeOrder, StartAndPauseChimeAfterTheStatusItemShowsThem) {
  struct Case {
    const char* name;
    std::function<void()> start, pause;
  };
  const Case cases[] = {
      {"the disc", click_the_disc, click_the_disc},
      {"the status menu", [] { ASSERT_TRUE(macsim::pick({"Начать фокус"})); },
       [] { ASSERT_TRUE(macsim::pick({"Пауза"})); }},
      {"the shortcut",
       [] {
         ASSERT_TRUE(macsim::press_hotkey("⌃⌥P"));
         ASSERT_EQ(macsim::deliver_hotkey_presses(), 1);
       },
       [] {
         ASSERT_TRUE(macsim::press_hotkey("⌃⌥P"));
         ASSERT_EQ(macsim::deliver_hotkey_presses(), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    c.start();
    ASSERT_EQ(macsim::status_image(), "timer");
    c.pause();
    ASSERT_EQ(macsim::status_image(), "pause.circle");
    // One new look per refresh; no chime was waiting at the first, the start's at the second.
    EXPECT_EQ(queued_at_each_look_, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(queued(), (std::vector<Sound>{Sound::start, Sound::pause}));
  }
}

}  // namespace
}  // namespace nk::test
