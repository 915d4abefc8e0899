#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "fits/hdu.h"

class Stream;

// What stopped a walk through a file's HDUs: its content, or a read.
struct WalkFault {
  enum class Kind {
    read_failed,       // `error` tells why
    not_fits,          // the file does not begin with SIMPLE = T
    not_an_hdu,        // bytes after the last HDU that do not begin with XTENSION
    truncated_header,  // the file ends before the header's END card, or inside its block
    truncated_data,    // the file ends inside the data area
    missing_keyword,   // a mandatory keyword is not in the header
    impossible_value,  // a mandatory keyword's value can't be
  };
  Kind kind = Kind::read_failed;
  std::string message;  // what and where, without the file's name
  int error = 0;        // the errno of a read that failed
};

// Reads the header of one HDU at `offset` of the source, which holds `size`
// bytes: its cards through END, of any number, with its mandatory keywords
// checked and the size of its data worked out from them. `number` 0 is the
// primary, which begins with SIMPLE = T; any other begins with XTENSION.
// Only the header is read, not the padding after its END card. The data
// need not be in the source. False, with `fault` set, when the header is
// not a sound one.
bool read_hdu_header(Stream& source, int64_t offset, int64_t size, size_t number, Hdu& hdu,
                     WalkFault& fault);

// The HDUs of a file, one after another, from the start of an open source:
// each header is read and the data are passed over, never read. A file
// ends cleanly right after the data area of an HDU; a file that ends inside
// an HDU, a header that is not a sound one, or bytes after the last HDU
// that are not an HDU stop the walk with a fault, after the HDUs found
// before it.
class HduWalk {
 public:
  explicit HduWalk(Stream& source);

  // The next HDU; false at the end of the file or at a fault.
  bool next(Hdu& hdu);
  bool failed() const { return failed_; }
  const WalkFault& fault() const { return fault_; }
  // The HDUs found so far.
  size_t count() const { return count_; }
  int64_t file_size() const { return size_; }

 private:
  Stream& source_;
  int64_t size_ = 0;
  int64_t offset_ = 0;
  size_t count_ = 0;
  bool failed_ = false;
  WalkFault fault_;
};
