// The hook relay: one agent hook event in, one record update, the app's decision out, exit 0.
#include "tools/HookRelay.h"

int main(int argc, char** argv) {
  try {
    return tobrisk::HookRelay::main(argc, argv);
  } catch (...) {
    return 0;
  }
}
