// headless_platform.h -- state the headless window, cursor, message box and display share.
#pragma once

#include "platform/headless/headless_video.h"

extern HeadlessVideoLog headless_log;

// Frees the display's buffers and forgets its faults and settings.
void headless_display_reset();
