// timeline.cpp -- the scene list built from a flat table of words, and the one-step advance rule.
#include "shell/timeline.h"

#include <cstdlib>

static Scene* scene_list = nullptr;

// Copies count function words from the cursor into a new array; none for a count of 0.
template <typename Fn>
static int32_t copy_functions(const uintptr_t*& cursor, uint32_t count, Fn** list)
{
    *list = nullptr;
    if (count == 0) return 1;
    Fn* functions = static_cast<Fn*>(std::malloc(sizeof(Fn) * count));
    if (!functions) return 0;
    for (uint32_t i = 0; i < count; ++i) functions[i] = reinterpret_cast<Fn>(*cursor++);
    *list = functions;
    return 1;
}

Scene* build_scene_list(const uintptr_t* table)
{
    const uintptr_t* cursor = table;
    uint32_t scene_count = static_cast<uint32_t>(*cursor++);
    Scene* scenes = static_cast<Scene*>(std::calloc(scene_count, sizeof(Scene)));
    if (!scenes) return nullptr;
    for (uint32_t i = 0; i < scene_count; ++i) {
        Scene* scene = &scenes[i];
        scene->entry_state = static_cast<int32_t>(*cursor++);
        scene->update_count = static_cast<uint32_t>(*cursor++);
        if (!copy_functions(cursor, scene->update_count, &scene->updates)) return nullptr;
        scene->effect_count = static_cast<uint32_t>(*cursor++);
        if (!copy_functions(cursor, scene->effect_count, &scene->effects)) return nullptr;
        scene->present = reinterpret_cast<PresentFn>(*cursor++);
    }
    scene_list = scenes;
    return scenes;
}

Scene* advance_scene(Scene* running, ShowState state)
{
    if (running->effect_count == 0) return running;
    Scene* next = running + 1;
    if (state >= static_cast<uint32_t>(next->entry_state)) return next;
    return running;
}
