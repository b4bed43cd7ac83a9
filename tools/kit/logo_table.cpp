// logo_table.cpp -- writes the logo conversion of the show as a table for the kit reader: the grey
// each picture value is lit with, and the value taken for each PNG grey in steps of a thousandth.
// Built and run for the building machine when the project is configured.
#include <cstdio>
#include <string>

#include "data/embedded.h"
#include "fx/logo_values.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: logo_table OUT.txt\n"
                     "Writes the grey each logo picture value is lit with (line 'lit', 64 numbers) and the\n"
                     "picture value of each PNG grey 0, 0.001, ... 255 as runs (line 'runs': pairs of the\n"
                     "first grey in thousandths and the value taken from there on).\n");
        return argc == 2 ? 0 : 2;
    }
    const uint8_t* ramp = embedded_ramp();
    std::string text = "# logo_table: how the show lights the logo picture's values, and the value for each grey\nlit";
    for (int32_t v = 0; v < LOGO_VALUE_COUNT; ++v) text += " " + std::to_string(logo_lit_grey(ramp, v));
    text += "\nruns";
    int32_t previous = -1;
    for (int32_t thousandth = 0; thousandth <= 255000; ++thousandth) {
        const int32_t value = logo_value_for_grey(ramp, thousandth / 1000.0);
        if (value != previous) text += " " + std::to_string(thousandth) + " " + std::to_string(value);
        previous = value;
    }
    text += "\n";
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "logo_table: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
