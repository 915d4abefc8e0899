#pragma once
#include "files/stream.h"

enum class CopyResult { done, read_failed, write_failed };

// Appends everything of `from`, from its start, to `to`. The kernel copies
// between the files by itself where it can; plain reads and writes are the
// fallback.
CopyResult copy_whole_file(Stream& from, Stream& to);
