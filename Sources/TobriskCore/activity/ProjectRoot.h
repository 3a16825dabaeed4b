#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tobrisk {

// Which project or repository a path belongs to. Each search stops at the home folder and never
// returns it.
namespace ProjectRoot {

// The nearest folder inside home (the start included, at most 8 folders) that holds a project marker.
std::optional<std::string> find(std::string_view from, std::string_view home);

// The nearest folder (at most 12) that holds a `.git` entry; stops at home and at "/".
std::optional<std::string> gitRoot(std::string_view from, std::string_view home);

}  // namespace ProjectRoot

namespace GitActivity {

// For one changed path under home: the repository root when the change is git activity (a ref or one
// of the marks directly inside .git) in a repository worth watching.
std::optional<std::string> repoRoot(std::string_view changedPath, std::string_view home);

}  // namespace GitActivity

}  // namespace tobrisk
