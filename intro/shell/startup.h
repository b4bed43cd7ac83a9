// startup.h -- the show's entry: start-up in a fixed order, the frame loop, shutdown.
#pragma once

#include <cstdint>

#include "platform/window.h"

// What the native entry point hands over: the instance, the previous instance and command line
// (both ignored) and the show command for the window. 0 after a normal end, -1 after a failed
// start-up.
int32_t intro_main(InstanceHandle instance, InstanceHandle previous, const char* command_line, int32_t show_command);
