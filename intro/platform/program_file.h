// program_file.h -- the running program's own file, where a kit may be attached, and the one-line
// report of a start-up that cannot go on.
#pragma once

// The path of the program's own file (on the web: the kit file the page handed over); none when the
// platform has none.
const char* program_file_path();
// Tells the user why the program stops: a message box on Windows, stderr on Linux, the page on the web.
void report_start_failure(const char* text);
