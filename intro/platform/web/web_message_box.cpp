// web_message_box.cpp -- the message box as a box in the page; the page cannot wait for its OK.
#include "platform/message_box.h"
#include "platform/web/web_platform.h"

int32_t message_box(WindowHandle, const char* text, const char* caption, uint32_t)
{
    web_message_box(caption ? caption : "", text ? text : "");
    return 1;  // OK: nothing after the box depends on the answer
}
