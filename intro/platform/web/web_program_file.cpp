// web_program_file.cpp -- no program file on the web (the page hands a kit over instead), and
// failures shown in the page.
#include "platform/message_box.h"
#include "platform/program_file.h"

const char* program_file_path()
{
    return nullptr;
}

void report_start_failure(const char* text)
{
    message_box(nullptr, text, "intro", MB_OK);
}
