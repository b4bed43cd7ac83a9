// win32_program_file.cpp -- the program's own file on Windows, and failures told in a message box.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/message_box.h"
#include "platform/program_file.h"

const char* program_file_path()
{
    static char path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? nullptr : path;
}

void report_start_failure(const char* text)
{
    message_box(nullptr, text, "intro", MB_OK | MB_ICONERROR);
}
