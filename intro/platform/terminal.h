// terminal.h -- whether the standard error stream is an interactive terminal (for the tools'
// progress bars).
#pragma once

bool stderr_is_terminal();
