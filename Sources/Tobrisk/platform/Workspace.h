#pragma once

#include <filesystem>
#include <string_view>

namespace tobrisk {

// Opening things for the user on the desktop. Nothing here ever runs or opens a file: folders are
// opened in the file manager, files only shown there, links only when they are http or https.
// Main thread only.
class Workspace {
 public:
  virtual ~Workspace() = default;
  // Opens the folder in the file manager; false when nothing could be asked to.
  virtual bool openFolder(const std::filesystem::path& folder) = 0;
  // Shows the file selected in the file manager (org.freedesktop.FileManager1.ShowItems), or,
  // without one, opens the folder that holds it.
  virtual bool reveal(const std::filesystem::path& file) = 0;
  // Opens a link that parses as an http or https URL; false, doing nothing, for anything else.
  virtual bool openLink(std::string_view link) = 0;
};

// Whether the text is a URL whose scheme, lower-cased, is http or https. Pure.
bool isWebLink(std::string_view link);

// The desktop's own: xdg-open through Qt for folders and links, FileManager1 over D-Bus for files.
class DesktopWorkspace final : public Workspace {
 public:
  bool openFolder(const std::filesystem::path& folder) override;
  bool reveal(const std::filesystem::path& file) override;
  bool openLink(std::string_view link) override;
};

}  // namespace tobrisk
