// clock.h -- a steady clock in microseconds, and waiting until a time of it.
#pragma once

#include <cstdint>

// Microseconds since some fixed moment of the run; never goes back.
uint64_t clock_microseconds();
// Returns once clock_microseconds() has reached `until` (at once when it already has).
void clock_wait_until(uint64_t until);
