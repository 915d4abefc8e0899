#include "files/inflate_calls.h"

// zlib is linked into the Windows build, as everything else there.
const InflateCalls* inflate_calls(const char*& why) {
  static const InflateCalls calls{inflateInit2_, inflate, inflateEnd, inflateReset};
  why = nullptr;
  return &calls;
}
