#pragma once
#include <cstdint>

// 1 when the last operation gave up. The operations set it only through the
// report helpers of operation_support.h; the menu, which defines it, reads
// and clears it after each outcome report.
extern int16_t creation_failed;
