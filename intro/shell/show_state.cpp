// show_state.cpp -- the one show state number that moves the timeline on.
#include "shell/timeline.h"

static ShowState show_state = 0;

ShowState get_show_state()
{
    return show_state;
}

void set_show_state(ShowState state)
{
    show_state = state;
}
