#pragma once

// The reason of the last failed Win32 call, as errno tells it on every
// host, for the messages that give the system's reason.
void set_errno_from_last_error();
