// The test support's answers on Windows, where no case switches users.
#include "test_support.h"

bool can_run_as_nobody() { return false; }

char joining_separator() { return '\\'; }
