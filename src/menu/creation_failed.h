#pragma once
#include <cstdint>

// 1 when the last operation gave up; set by the operations, read and
// cleared by the menu after each outcome report.
extern int16_t creation_failed;
