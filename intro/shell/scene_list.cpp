// scene_list.cpp -- the show's own scene list, from the scene table built into the program.
#include "shell/timeline.h"

Scene* build_scenes()
{
    return build_scene_list(scene_table);
}
