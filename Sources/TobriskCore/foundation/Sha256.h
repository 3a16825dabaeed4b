#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 of a text, for names that must stay unique and stable (never for signatures: the app
// checks those with libcrypto). Pure.
namespace tobrisk::Sha256 {

std::array<std::uint8_t, 32> digest(std::string_view bytes);
// The digest in lower-case hexadecimal, 64 digits.
std::string hex(std::string_view bytes);

}  // namespace tobrisk::Sha256
