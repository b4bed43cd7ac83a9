// render_unchanged_test.cpp -- modules that use neither tone portamento nor the Amiga table sound
// exactly as before those were added: their rendered bytes against checksums recorded from the
// player of commit b69fe9a, which had neither.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "music/render.h"
#include "music/song.h"
#include "support/xm_builder.h"

namespace {

constexpr int32_t RENDER_BLOCKS = 1500;  // 30 s at 44100 Hz

// 64-bit FNV-1a, continued from hash.
uint64_t fnv1a(const uint8_t* bytes, size_t count, uint64_t hash = 0xCBF29CE484222325ull)
{
    for (size_t i = 0; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    }
    return hash;
}

// The checksum of the 16-bit frames the render gives in the audio output's blocks, from the start
// of the song, taken byte by byte in little-endian order.
uint64_t render_checksum(Song* song)
{
    render_set_up(44100);
    EXPECT_TRUE(render_start(song));
    const int32_t frames = render_block_frames(44100);
    const size_t values = static_cast<size_t>(frames) * 2;
    std::vector<int16_t> pcm(values);
    std::vector<float> mix(values + 4);
    float* aligned = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(mix.data()) + 15) & ~uintptr_t{15});
    std::vector<uint8_t> bytes(values * 2);
    uint64_t hash = fnv1a(nullptr, 0);
    for (int32_t k = 0; k < RENDER_BLOCKS; ++k) {
        render(song, pcm.data(), aligned, frames);
        for (size_t i = 0; i < values; ++i) {
            const uint16_t v = static_cast<uint16_t>(pcm[i]);
            bytes[i * 2] = static_cast<uint8_t>(v);
            bytes[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
        hash = fnv1a(bytes.data(), bytes.size(), hash);
    }
    return hash;
}

struct RecordedRender {
    const char* file;  // in the corpus's real folder
    uint64_t module_checksum;  // of the module's bytes, to tell a changed input from a changed player
    uint64_t render_checksum;
};

std::string corpus_path(const char* file)
{
    const char* root = std::getenv("INTRO_CORPUS_DIR");
    return (std::filesystem::path(root && *root ? root : INTRO_CORPUS_DIR) / "real" / file).string();
}

// Loads the module's bytes and renders it; the module's own checksum goes to module_checksum.
uint64_t render_module(const std::vector<uint8_t>& bytes, uint64_t& module_checksum)
{
    module_checksum = fnv1a(bytes.data(), bytes.size());
    Song* song = load_memory_module(bytes);
    if (song == nullptr) {
        ADD_FAILURE() << song_load_error_text(memory_load_error());
        return 0;
    }
    const uint64_t rendered = render_checksum(song);
    free_song(song);
    std::printf("module %016" PRIx64 " render %016" PRIx64 "\n", module_checksum, rendered);
    return rendered;
}

// Linear corpus modules without effects 3 and 5 and without volume column F.
TEST(EngineUnchanged, CorpusModulesWithoutPortamentoRenderAsBefore)
{
    const RecordedRender recorded[] = {
        {"emscripten_bleep.xm", 0x407167a3aef4b334ull, 0x24eb334e477bf23dull},
        {"flobopuyo_game1.xm", 0x156df7a67a905832ull, 0xccea77efc56c9fd0ull},
        {"vodovod_walk.xm", 0x97c1eee66fc2ca66ull, 0xe9e4050769aa6e55ull},
        {"vor_mph.xm", 0xabfb141d4461a01bull, 0xd87b66b3f84155f5ull},
    };
    for (const RecordedRender& r : recorded) {
        SCOPED_TRACE(r.file);
        const std::vector<uint8_t> bytes = read_file_bytes(corpus_path(r.file));
        ASSERT_FALSE(bytes.empty()) << corpus_path(r.file);
        uint64_t module_checksum = 0;
        const uint64_t rendered = render_module(bytes, module_checksum);
        ASSERT_EQ(module_checksum, r.module_checksum) << "the corpus file has changed";
        EXPECT_EQ(rendered, r.render_checksum);
    }
}

// The intro's own module: linear, without effects 3 and 5 and volume column F.
TEST(EngineUnchanged, EmbeddedModuleRendersAsBefore)
{
    const RecordedRender recorded = {"music.xm", 0x9d76bca26008372aull, 0x825946899ac893dcull};
    const std::vector<uint8_t> bytes(embedded_module(), embedded_module() + embedded_module_size());
    uint64_t module_checksum = 0;
    const uint64_t rendered = render_module(bytes, module_checksum);
    if (module_checksum != recorded.module_checksum) {
        GTEST_SKIP() << "the embedded module has changed since its render was recorded: record it again";
    }
    EXPECT_EQ(rendered, recorded.render_checksum);
}

}  // namespace
