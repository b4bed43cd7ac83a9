// kit_maker.cpp -- intro-kit's check, pack and release for the browser's kit maker (kit-maker.js), on
// kit folders in the module's in-memory file system: kit_maker_api.js puts the page's files there,
// calls these and takes the results out. The show's own kit is embedded at /show-kit.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <filesystem>
#include <fstream>

#include "kit/kit_check.h"
#include "kit/kit_pack.h"
#include "kit/kit_release.h"

namespace fs = std::filesystem;
using emscripten::val;

namespace {

constexpr const char* SHOW_KIT = "/show-kit";
// Where a release is made, and emptied again after.
constexpr const char* DIST = "/dist";

// Arrays are filled by index: val's method calls keep thread-local state, which a module without
// threads cannot link (emscripten 3.1).
val string_array(const std::vector<std::string>& strings)
{
    val out = val::array();
    for (size_t i = 0; i < strings.size(); ++i) out.set(i, strings[i]);
    return out;
}

// A copy of the bytes as a Uint8Array of JavaScript's own.
val byte_array(const std::vector<uint8_t>& bytes)
{
    return val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

// The kit folder dir checked as `intro-kit check dir` checks it (playback: --playback, or empty).
KitCheck checked(const std::string& dir, const std::string& playback, val& result)
{
    KitCheck check = check_kit(dir, SHOW_KIT);
    if (!playback.empty() && !choose_playback(check, dir, playback))
        check.problems.push_back({dir, 0, 0, "the playback mode is intro, ft2, pt2, st3 or it, not '" + playback + "'",
                                  false});
    val problems = val::array();
    for (size_t i = 0; i < check.problems.size(); ++i) {
        const KitProblem& p = check.problems[i];
        val problem = val::object();
        problem.set("file", p.file);
        problem.set("name", fs::path(p.file).filename().string());
        problem.set("line", p.line);
        problem.set("column", p.column);
        problem.set("message", p.message);
        problem.set("warning", p.warning);
        problem.set("fromShow", p.file.rfind(std::string(SHOW_KIT) + "/", 0) == 0);
        problem.set("text", problem_text(p));
        problems.set(i, problem);
    }
    const KitContent& c = check.content;
    result.set("ok", check.ok());
    result.set("problems", problems);
    result.set("report", string_array(check_report(check, dir, true)));
    result.set("fromKit", string_array(c.from_kit));
    result.set("fromShow", string_array(c.from_show));
    if (check.ok()) {
        std::vector<std::string> show, credits;
        for (const KitLine& line : c.show_lines) show.push_back(line.plain);
        for (const KitLine& line : c.credit_lines) credits.push_back(line.plain);
        result.set("title", c.title);
        result.set("showLines", string_array(show));
        result.set("creditLines", string_array(credits));
        result.set("playback", std::string(playback_name(c.playback)));
        result.set("playbackNote", playback_note(c));
        result.set("moduleFormat", c.module_format);
        result.set("moduleTitle", c.module_title);
        result.set("moduleTracker", c.module_tracker);
        result.set("moduleFt2Only", string_array(c.module_ft2_only));
        // The page's program that plays the kit (what the maker previews it with).
        const PageProgram* program = page_program(c);
        result.set("program", std::string(program != nullptr ? program->file : ""));
    }
    return check;
}

val check_folder(const std::string& dir, const std::string& playback)
{
    val result = val::object();
    checked(dir, playback, result);
    return result;
}

val pack_folder(const std::string& dir, const std::string& playback, bool quickly)
{
    val result = val::object();
    const KitCheck check = checked(dir, playback, result);
    if (check.ok()) result.set("bytes", byte_array(quickly ? pack_kit_quickly(check.content) : pack_kit(check.content)));
    return result;
}

val release_folder(const std::string& dir, const std::string& templates, const std::string& date,
                   const std::string& playback)
{
    val result = val::object();
    const KitCheck check = checked(dir, playback, result);
    if (!check.ok()) return result;
    if (!date.empty() && !is_date(date)) {
        result.set("ok", false);
        result.set("message", "the date is YYYY-MM-DD, not '" + date + "'");
        return result;
    }
    ReleaseOptions options;
    options.kit_dir = dir;
    options.dist = DIST;
    options.templates = templates;
    options.date = date;
    std::string message;
    const bool made = make_release(check.content, options, message);
    result.set("ok", made);
    result.set("message", message);
    if (made) {
        const fs::path zip = fs::path(DIST) / (release_name(dir) + ".zip");
        std::ifstream in(zip, std::ios::binary);
        result.set("bytes", byte_array(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})));
    }
    std::error_code error;
    fs::remove_all(DIST, error);
    return result;
}

// The files release() takes as templates, as paths in a templates folder (of the page's programs
// it takes the one that plays the kit).
val template_names()
{
    std::vector<std::string> names(std::begin(TEMPLATE_PROGRAMS), std::end(TEMPLATE_PROGRAMS));
    for (const char* file : TEMPLATE_PAGE_FILES) names.push_back(std::string("web/") + file);
    for (const PageProgram& program : PAGE_PROGRAMS) names.push_back(std::string("web/") + program.file);
    return string_array(names);
}

// The names each kind of kit file may have, as the checks read them: { texts: ["texts.txt"], ... }.
val kit_names()
{
    val kinds = val::object();
    for (const KitFileKind& kind : KIT_FILE_KINDS)
        kinds.set(kind.kind, string_array(std::vector<std::string>(kind.names, kind.names + kind.count)));
    return kinds;
}

}  // namespace

EMSCRIPTEN_BINDINGS(kit_maker)
{
    emscripten::function("checkFolder", &check_folder);
    emscripten::function("packFolder", &pack_folder);
    emscripten::function("releaseFolder", &release_folder);
    emscripten::function("templateNames", &template_names);
    emscripten::function("kitNames", &kit_names);
}
