#pragma once

namespace tobrisk {

// Stand-in until the diff window lands: the registry of open diff windows, empty at creation.
class DiffWindows {};

}  // namespace tobrisk
