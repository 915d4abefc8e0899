#pragma once
#include "files/stream.h"

class CopyProgress;

enum class CopyResult { done, read_failed, write_failed };

// The piece the operations copy data in, through one buffer.
inline constexpr size_t COPY_CHUNK_SIZE = 7880;

// Copies everything from the source's position to its end, in pieces of
// COPY_CHUNK_SIZE through one buffer. With a progress report, it is begun,
// kept and ended here.
CopyResult copy_rest(Stream& source, Stream& output, CopyProgress* progress = nullptr);

// Appends everything of `from`, from its start to its end as read, to `to`.
// The kernel copies between the files by itself where it can; plain reads
// and writes are the fallback, and take whatever the source's size did not
// tell. With a progress report, the bytes copied are counted into it.
CopyResult copy_whole_file(Stream& from, Stream& to, CopyProgress* progress = nullptr);

// Copies exactly `length` bytes from the source's position to the output's
// position, the kernel copying between the files where it can, with plain
// reads and writes where it can't. A source that ends before `length` is a
// failed read. With a progress report, the bytes copied are counted into
// it (its caller begins and ends it: a split counts all its pieces).
CopyResult copy_span(Stream& from, Stream& to, int64_t length, CopyProgress* progress = nullptr);
