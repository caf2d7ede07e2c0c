// The clock of the graphs and the history files, in seconds since 1970. Tests and
// benchmarks set a time of their own; 0 goes back to the system clock. Any thread.
#pragma once

#include <cstdint>

int64_t GraphClockNow();
void SetGraphClock(int64_t seconds);
