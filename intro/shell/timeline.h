// timeline.h -- the show state, the scene record and the scene list built from the scene table.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "fx/image.h"

// 0 opening, 1 presentation, 2 fade-out, 3 credits, 4 end.
using ShowState = uint32_t;

// (show state read this frame, running scene's entry state, elapsed milliseconds)
using UpdateFn = void (*)(uint32_t show_state, int32_t entry_state, float elapsed_ms);
// Draws into the picture; returns the image that now holds it.
using EffectFn = Image* (*)(Image* image);
// Locks the surface into the caller's view, copies 300 rows of 400 pixels, presents. Result ignored.
using PresentFn = int32_t (*)(SurfaceView* view, Image* image);

struct Scene {
    int32_t entry_state;
    uint32_t update_count;
    UpdateFn* updates;  // none when update_count is 0
    uint32_t effect_count;  // 0 marks the terminating scene
    EffectFn* effects;  // none when effect_count is 0
    PresentFn present;  // none: the default presenter present_copy
};

// The show state, 0 at program start; only the fades, the Escape key and the credits raise it.
ShowState get_show_state();
void set_show_state(ShowState state);

inline constexpr int32_t SCENE_TABLE_WORDS = 51;
// The show's timeline as a flat table of pointer-sized words: the scene count, then per scene its
// entry state, update count and updates, effect count and effects, and presenter (0 for none).
extern const uintptr_t scene_table[SCENE_TABLE_WORDS];

// Builds the scene list from the show's scene table; none when an allocation fails.
Scene* build_scenes();
// Builds a scene list from a flat table of the same layout (scene count, then per scene its entry
// state, update count and updates, effect count and effects, presenter or 0); none when an
// allocation fails. The list is kept in a file-level variable and never freed.
Scene* build_scene_list(const uintptr_t* table);
// The scene to run this frame: the next one when the state read this frame has reached its entry
// state (unsigned comparison), at most one step, never past the terminating scene.
Scene* advance_scene(Scene* running, ShowState state);
