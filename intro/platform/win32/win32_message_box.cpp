// win32_message_box.cpp -- the modal message box; where none can be shown, the text goes to stderr.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/message_box.h"

static void write_stderr(const char* text)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(err, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
}

int32_t message_box(WindowHandle owner, const char* text, const char* caption, uint32_t type)
{
    int result = MessageBoxA(reinterpret_cast<HWND>(owner), text, caption, type);
    if (result == 0) {
        write_stderr(caption);
        write_stderr(": ");
        write_stderr(text);
        write_stderr("\n");
    }
    return result;
}
