// web_program_file.cpp -- the kit file the page put beside the program, and failures shown in the page.
#include <emscripten.h>

#include "platform/program_file.h"

const char* program_file_path()
{
    return "/intro.kit";
}

void report_start_failure(const char* text)
{
    EM_ASM({ if (Module.showFailure) Module.showFailure(UTF8ToString($0)); else console.error(UTF8ToString($0)); },
           text);
}
