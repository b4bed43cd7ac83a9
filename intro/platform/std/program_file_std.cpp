// program_file_std.cpp -- the program's own file on Linux, and failures told on stderr.
#include "platform/program_file.h"

#include <cstdio>

const char* program_file_path()
{
    return "/proc/self/exe";
}

void report_start_failure(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}
