// entry_win32.cpp -- the Windows entry point: the process starts here, hands the instance and show
// command to the show and ends with its exit code.
//
// The program is linked without the C runtime's start-up code (-nostartfiles, this as the entry):
// it takes no arguments, keeps nothing thread-local and imports no data, so of that start-up it
// needs only what is done here. msvcrt.dll sets itself up when it is loaded, and its exit() runs the
// functions registered with atexit and flushes the streams, as the start-up's return would.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>

#include "platform/window.h"
#include "shell/startup.h"

extern "C" void __main();  // the compiler's library: runs the static constructors, once

// What __main registers the static destructors with: msvcrt's list, which its exit() runs. (The
// start-up's own atexit is left out with it; msvcrt's could only be reached through a pseudo-
// relocation, which nothing here would apply.)
extern "C" int atexit(void (*function)())
{
    return _onexit(reinterpret_cast<_onexit_t>(function)) != nullptr ? 0 : -1;
}

extern "C" __attribute__((noreturn)) void program_entry()
{
    // The x87 unit as the runtime's start-up leaves it (extended precision), which the math
    // library's x87 code computes in.
    __asm__ volatile("fninit");
    __main();
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    GetStartupInfoA(&startup);
    const int32_t show_command = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    std::exit(intro_main(reinterpret_cast<InstanceHandle>(GetModuleHandleA(nullptr)), nullptr, "", show_command));
}
