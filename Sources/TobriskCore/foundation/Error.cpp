#include "foundation/Error.h"

#include <cstring>

namespace tobrisk {

std::string errnoMessage(int error) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not be the buffer.
  const char* text = strerrordesc_np(error);
  if (text == nullptr) {
    std::string fallback = "error " + std::to_string(error);
    std::strncpy(buffer, fallback.c_str(), sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    text = buffer;
  }
  return text;
}

void throwErrno(std::string_view what, int error) {
  throw Error(std::string(what) + ": " + errnoMessage(error));
}

}  // namespace tobrisk
