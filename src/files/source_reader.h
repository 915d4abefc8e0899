#pragma once
// Where a read stream takes its bytes from when they are not the file's own
// bytes as they stand: a compressed source, decoded as it is read. Stream
// buffers and translates what the reader gives; the operations above see a
// source like any other.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/host_files.h"

class SourceReader {
 public:
  virtual ~SourceReader() = default;

  // Up to n decoded bytes (at least one), 0 at the end of the data, -1 when
  // the data can't be read on: problem() says why when the data are at
  // fault, else errno tells what the file's read said.
  virtual int64_t read(void* buffer, size_t n) = 0;

  // Starts again at the first decoded byte; false where the file can't be
  // read again from its start (a pipe).
  virtual bool restart() = 0;

  // Why the last read failed, when the data were at fault; nullptr else.
  virtual const char* problem() const = 0;
};

// Whether these first bytes of a file are the gzip magic, 0x1F 0x8B.
bool starts_as_gzip(const char* bytes, size_t n);

// Decodes the gzip data of `file` (one member or several, one after the
// other) as they are read. `already` holds the bytes of the file read before
// the reader was made; the reader takes them first. With `can_restart`, the
// file is a regular one that may be read again from its start.
std::unique_ptr<SourceReader> make_gzip_reader(FileHandle file, std::string already,
                                               bool can_restart);
