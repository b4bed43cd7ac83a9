// entry_main.cpp -- the program's entry on systems whose programs start at main; the command line
// is ignored and the show's start-up takes over.
#include "platform/window.h"
#include "shell/startup.h"

int main()
{
    return intro_main(platform_instance(), nullptr, "", SW_SHOWDEFAULT);
}
