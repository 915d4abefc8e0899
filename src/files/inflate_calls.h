#pragma once
#include <zlib.h>

// zlib's inflate, the four calls the gzip reader makes. On POSIX the
// library is loaded the first time a gzip source is met, so that the many
// runs that read none do not load it at their start; the Windows build has
// it linked in.
struct InflateCalls {
  int (*init2)(z_streamp stream, int window_bits, const char* version, int stream_size);
  int (*inflate)(z_streamp stream, int flush);
  int (*end)(z_streamp stream);
  int (*reset)(z_streamp stream);
};

// The calls; nullptr when zlib can't be loaded (`why` then says why).
const InflateCalls* inflate_calls(const char*& why);
