// fuzz_kit.cpp -- the kit reader and the kit's picture reader under arbitrary input: each refuses in
// one line or gives a whole, valid result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/kit_format.h"
#include "kit/kit_check.h"
#include "support/fuzz_targets.h"

namespace {

[[noreturn]] void fault(const std::string& what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void one_line(const std::string& message)
{
    if (message.empty() || message.find('\n') != std::string::npos) fault("not a one-line refusal: '" + message + "'");
}

}  // namespace

int fuzz_kit_input(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] & 1) {
        const std::vector<uint8_t> bytes(data + 1, data + size);
        std::vector<uint8_t> values;
        std::vector<KitProblem> problems;
        if (read_logo_bytes(bytes, "logo", values, problems)) {
            if (!problems.empty() || values.size() != static_cast<size_t>(KIT_LOGO_SIZE)) fault("a partial picture");
            for (uint8_t v : values)
                if (v >= KIT_LOGO_LEVELS) fault("a picture value past the levels");
        } else {
            if (problems.size() != 1) fault("a refused picture with " + std::to_string(problems.size()) + " messages");
            one_line(problems[0].message);
        }
        return 0;
    }
    Kit kit = {};
    char message[200];
    if (read_kit(data + 1, size - 1, &kit, message, sizeof(message))) {
        if (!kit.logo || !kit.module || kit.module_size <= 0 || kit.show_line_count < 1 ||
            kit.show_line_count > KIT_SHOW_LINES_MAX || kit.credit_line_count < 1 ||
            kit.credit_line_count > KIT_CREDIT_LINES_MAX || std::strlen(kit.title) == 0)
            fault("a kit read without every part");
        for (int32_t i = 0; i < kit.show_line_count; ++i)
            if (std::strlen(kit.show_lines[i]) > static_cast<size_t>(KIT_LINE_MAX)) fault("a line past its end");
        release_kit(&kit);
    } else {
        if (kit.content) fault("a refused kit left its memory allocated");
        one_line(message);
    }
    return 0;
}
