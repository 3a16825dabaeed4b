#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QClipboard;
class QObject;

namespace tobrisk {

// The desktop clipboard that Copy fills. On X11 that is the CLIPBOARD selection, never the PRIMARY
// selection that every selected word fills. Main thread only.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // A number that moves on every change of the content, the app's own writes included. Reading
  // it asks the clipboard's owner nothing, so it may be read often.
  virtual std::int64_t changeCount() = 0;
  // The MIME types the current content is offered in.
  virtual std::vector<std::string> types() = 0;
  // The bytes of one of those types; nothing when the content has no such type.
  virtual std::optional<std::string> data(std::string_view type) = 0;
  // The content as UTF-8 plain text; nothing when it holds no text.
  virtual std::optional<std::string> text() = 0;
  // Replaces the content with the text; answers the change count once it is written.
  virtual std::int64_t setText(std::string_view text) = 0;
};

// The clipboard of the Qt application. It touches the desktop only when first asked, and counts
// the changes Qt reports from then on; without a Qt GUI application it is always empty.
class QtClipboard final : public Clipboard {
 public:
  QtClipboard();
  QtClipboard(const QtClipboard&) = delete;
  QtClipboard& operator=(const QtClipboard&) = delete;
  ~QtClipboard() override;

  std::int64_t changeCount() override;
  std::vector<std::string> types() override;
  std::optional<std::string> data(std::string_view type) override;
  std::optional<std::string> text() override;
  std::int64_t setText(std::string_view text) override;

 private:
  // The application's clipboard, watched from the first call on; null without a GUI application.
  QClipboard* clipboard();

  std::int64_t count_ = 0;
  // Receives the change signal; deleting it ends the watch.
  std::unique_ptr<QObject> context_;
};

}  // namespace tobrisk
