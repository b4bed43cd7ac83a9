// message_box.h -- a modal message box with a text, a caption and buttons (the show uses MB_OK).
#pragma once

#include "platform/window.h"

// Shows the box and waits until it is closed; returns the button pressed (1 for OK), 0 when no box
// could be shown. Where no box can be shown the backend writes the caption and text to stderr.
int32_t message_box(WindowHandle owner, const char* text, const char* caption, uint32_t type);
