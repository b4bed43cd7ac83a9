// process.h -- child processes for the tools: a program found on PATH, started with an argument
// list (no shell), optionally fed through a pipe to its standard input.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformProcess;
using ProcessHandle = PlatformProcess*;

// Starts argv[0], searched on PATH, with the argument list argv (ending in a null pointer). With
// pipe_input its standard input is a pipe that process_write feeds. Its standard output and error
// are ours, or with output both go to that file (created or emptied). None when it cannot be
// started; error then receives the system's error number (ENOENT when the program is not on PATH).
ProcessHandle process_start(const char* const* argv, bool pipe_input, const char* output, int32_t* error);
// Writes all bytes to the child's standard input; false when the child has stopped reading.
bool process_write(ProcessHandle process, const void* data, size_t bytes);
// Closes the child's standard input, waits for it to end and forgets the handle. The child's exit
// code, or -1 when it was ended by a signal.
int32_t process_finish(ProcessHandle process);
