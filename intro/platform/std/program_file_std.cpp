// program_file_std.cpp -- the program's own file on Linux, and failures told on stderr.
#include "platform/program_file.h"

#include <cstdio>
#include <unistd.h>

// Its real name where the system tells it, for the messages that name it.
const char* program_file_path()
{
    static char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof(path) - 1)) return "/proc/self/exe";
    path[length] = 0;
    return path;
}

void report_start_failure(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}
