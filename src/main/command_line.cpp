#include "main/command_line.hpp"

#include <cstdio>
#include <cstring>

#include "main/usage.hpp"

namespace {
constexpr int usage_error = 2;
}

int answer_command_line(int argc, char** argv) {
    if (argc <= 1) return -1;
    const char* first = argv[1];
    if (argc == 2 && std::strcmp(first, "--help") == 0) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(first, "--version") == 0) {
        std::printf("lsqfit %s\n", version_text);
        return 0;
    }
    const bool known = std::strcmp(first, "--help") == 0 || std::strcmp(first, "--version") == 0;
    std::fprintf(stderr, "lsqfit: %s \"%s\"\n", known ? "unexpected argument" : "unknown argument",
                 known ? argv[2] : first);
    std::fputs("Try \"lsqfit --help\" for the usage.\n", stderr);
    return usage_error;
}
