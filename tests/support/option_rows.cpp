// Prints the command line's table of options, one a line as the usage lists
// them ("-h, --help", "--save-plot FILE"), for the checks that the usage, the
// man page and the README list the same options.
#include <cstdio>
#include <string>

#include "main/command_line.hpp"

int main() {
    for (const OptionRow& r : option_table()) {
        std::string line;
        if (!r.short_name.empty()) line.append(r.short_name).append(", ");
        line.append(r.name);
        if (!r.value_name.empty()) line.append(" ").append(r.value_name);
        std::printf("%s\n", line.c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
