#pragma once
#include "files/stream.h"

enum class CopyResult { done, read_failed, write_failed };

// Appends everything of `from`, from its start to its end as read, to `to`.
// The kernel copies between the files by itself where it can; plain reads
// and writes are the fallback, and take whatever the source's size did not
// tell.
CopyResult copy_whole_file(Stream& from, Stream& to);
