// entry_win32.cpp -- the Windows entry point: hands the instance and show command to the show.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/window.h"
#include "shell/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show_command)
{
    return intro_main(reinterpret_cast<InstanceHandle>(instance), reinterpret_cast<InstanceHandle>(previous),
                      command_line, show_command);
}
