#pragma once

#include <filesystem>

// The "records changed" announcement: one byte sent as a Unix datagram to the socket the app binds.
namespace tobrisk::ChangeNotifier {

// Sends one byte to the datagram socket at `socket` without blocking. Every failure is ignored:
// no app listening, a full queue, a path too long, or a socket file not owned by this user (a
// socket in /tmp can be planted by someone else).
void post(const std::filesystem::path& socket);

}  // namespace tobrisk::ChangeNotifier
