// How often each part of a window's top strip changes, read from the X server: successive captures
// of the strip every 5 ms, each column marked when it differs from the capture before, changed
// columns grouped into parts. The app's frame rates as a person would see them.
//   FrameRate <window id> <strip height> <seconds>
// Prints one line per part: its columns and its changes per second. Exits 2 on a setup fault.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: FrameRate <window id> <strip height> <seconds>\n");
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const int height = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(xcb) != 0) return 2;
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr);
  if (geometry == nullptr) return 2;
  const int width = geometry->width;
  std::free(geometry);

  auto capture = [&](std::vector<std::uint32_t>& pixels) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        xcb,
        xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    if (image == nullptr) return false;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (static_cast<std::size_t>(xcb_get_image_data_length(image)) < count * 4) {
      std::free(image);
      return false;
    }
    pixels.assign(count, 0);
    std::memcpy(pixels.data(), xcb_get_image_data(image), count * 4);
    std::free(image);
    return true;
  };

  std::vector<std::uint32_t> previous, current;
  if (!capture(previous)) return 2;
  // Per column, the captures at which it changed.
  std::vector<std::vector<int>> changes(static_cast<std::size_t>(width));
  const auto start = std::chrono::steady_clock::now();
  int frame = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!capture(current)) return 2;
    ++frame;
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x);
        if (current[at] == previous[at]) continue;
        changes[static_cast<std::size_t>(x)].push_back(frame);
        break;
      }
    }
    previous.swap(current);
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Neighbouring changed columns (gaps under 4 columns) are one part; a part changes at a capture
  // when any of its columns does.
  int x = 0;
  while (x < width) {
    if (changes[static_cast<std::size_t>(x)].empty()) {
      ++x;
      continue;
    }
    int end = x, gap = 0;
    std::vector<bool> moved(static_cast<std::size_t>(frame) + 1, false);
    for (int c = x; c < width && gap < 4; ++c) {
      if (changes[static_cast<std::size_t>(c)].empty()) {
        ++gap;
        continue;
      }
      gap = 0;
      end = c;
      for (int f : changes[static_cast<std::size_t>(c)]) moved[static_cast<std::size_t>(f)] = true;
    }
    int count = 0;
    for (bool m : moved) count += m ? 1 : 0;
    std::printf("columns %d-%d: %.1f changes a second\n", x, end, count / elapsed);
    x = end + 1;
  }
  std::printf("%d captures in %.1f s\n", frame, elapsed);
  xcb_disconnect(xcb);
  return 0;
}
