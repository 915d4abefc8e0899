#include <dlfcn.h>

#include "files/inflate_calls.h"

namespace {

// The library of the zlib the program was built with: its major version.
constexpr const char* ZLIB_LIBRARY = "libz.so.1";

struct Loaded {
  InflateCalls calls{};
  const char* why = nullptr;
};

Loaded load() {
  Loaded loaded;
  void* library = ::dlopen(ZLIB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    loaded.why = "zlib (libz.so.1) could not be loaded";
    return loaded;
  }
  InflateCalls& calls = loaded.calls;
  calls.init2 = reinterpret_cast<decltype(calls.init2)>(::dlsym(library, "inflateInit2_"));
  calls.inflate = reinterpret_cast<decltype(calls.inflate)>(::dlsym(library, "inflate"));
  calls.end = reinterpret_cast<decltype(calls.end)>(::dlsym(library, "inflateEnd"));
  calls.reset = reinterpret_cast<decltype(calls.reset)>(::dlsym(library, "inflateReset"));
  if (!calls.init2 || !calls.inflate || !calls.end || !calls.reset) {
    loaded.why = "zlib (libz.so.1) lacks inflate";
  }
  // The library stays loaded for the rest of the run.
  return loaded;
}

}  // namespace

const InflateCalls* inflate_calls(const char*& why) {
  static const Loaded loaded = load();
  why = loaded.why;
  return loaded.why ? nullptr : &loaded.calls;
}
