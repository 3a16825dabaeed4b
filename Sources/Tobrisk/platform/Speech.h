#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/MainLoop.h"

namespace tobrisk {

// Spoken announcements for people who use a screen reader. Main thread only.
class Speech {
 public:
  virtual ~Speech() = default;
  // Whether the desktop's screen reader is on; only then does the island speak.
  virtual bool screenReaderRunning() = 0;
  // Speaks the text at once, ahead of what is being said. Never fails.
  virtual void announce(const std::string& text) = 0;
};

// For machines without a speech service: never running, never speaks.
class SilentSpeech final : public Speech {
 public:
  bool screenReaderRunning() override { return false; }
  void announce(const std::string&) override {}
};

// speech-dispatcher's spd-say, run by path without a shell, the text as its one last argument so
// that nothing in it is read as an option. The loop must outlive every run it starts.
class SpdSaySpeech final : public Speech {
 public:
  static constexpr double timeout = 10;

  SpdSaySpeech(MainLoop& loop, std::string program, std::function<bool()> screenReaderRunning);
  bool screenReaderRunning() override;
  void announce(const std::string& text) override;

 private:
  MainLoop& loop_;
  std::string program_;
  std::function<bool()> screenReaderRunning_;
};

// The AT-SPI bus's org.a11y.Status.ScreenReaderEnabled; false when the bus does not answer.
bool atSpiScreenReaderEnabled();

// spd-say when it is installed, else silence.
std::unique_ptr<Speech> makeSystemSpeech(MainLoop& loop);

}  // namespace tobrisk
