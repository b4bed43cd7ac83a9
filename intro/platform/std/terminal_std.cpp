// terminal_std.cpp -- terminal detection where the system offers isatty; elsewhere never a terminal.
#include "platform/terminal.h"

#if __has_include(<unistd.h>)
#include <unistd.h>

bool stderr_is_terminal()
{
    return isatty(STDERR_FILENO) == 1;
}
#else
bool stderr_is_terminal()
{
    return false;
}
#endif
