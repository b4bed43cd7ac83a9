// headless_message_box.cpp -- message boxes go to the headless log and to standard error.
#include <cstdio>

#include "platform/headless/headless_platform.h"
#include "platform/message_box.h"

int32_t message_box(WindowHandle owner, const char* text, const char* caption, uint32_t type)
{
    if (headless_log.box_count < HEADLESS_BOX_LOG_SIZE) {
        HeadlessMessageBox* box = &headless_log.boxes[headless_log.box_count];
        box->owner = owner;
        box->type = type;
        std::snprintf(box->text, sizeof box->text, "%s", text ? text : "");
        std::snprintf(box->caption, sizeof box->caption, "%s", caption ? caption : "");
    }
    ++headless_log.box_count;
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return 1;  // OK, as if pressed at once
}
