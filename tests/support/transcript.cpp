// Writes every byte of a whole run on the scripted backend (a key at each
// wait, a graphics screen that opens) to standard output, so that two builds
// of the program can be compared. With --screens DIR it also writes what each
// wait shows: DIR/wait-N.txt, the text screen's 25 rows in UTF-8 without
// their trailing blanks, and DIR/wait-N.ppm, the framebuffer, while the
// graphics screen is shown. --lang en and --annotate present the run as the
// program's options of those names do (with its hints: the run waits), and
// --arithmetic exact|double, --compare and --explain add what the program's
// options of those names add. With
// --interrupt-at N, Ctrl-Break comes at wait N in place of its key, and
// DIR/interrupted.txt is the screen the run ends with. With
// --text-screen-probe, the run is the text screen's probe
// (tests/support/text_screen_probe.cpp) in place of the program's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/cp866.hpp"
#include "codec/utf8.hpp"
#include "main/run.hpp"
#include "support/framebuffer_ppm.hpp"
#include "support/scripted.hpp"
#include "support/text_screen_probe.hpp"

namespace {

const char* screens_dir = nullptr;
bool screens_ok = true;

void write_screen_as(const std::string& base) {
    std::string text;
    for (int r = 0; r < scripted::rows; ++r) {
        for (unsigned char b : scripted::row(r)) {
            char utf8[4];
            text.append(utf8, utf8_encode(cp866_glyph[b], utf8));
        }
        if (r + 1 < scripted::rows) text += '\n';
    }
    std::FILE* f = std::fopen((base + ".txt").c_str(), "wb");
    screens_ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && screens_ok;
    if (f) screens_ok = std::fclose(f) == 0 && screens_ok;
    if (scripted::window_shown())
        screens_ok = write_framebuffer_ppm((base + ".ppm").c_str()) && screens_ok;
}

void write_screen() {
    write_screen_as(std::string(screens_dir) + "/wait-" + std::to_string(scripted::waits()));
}

void report_unwritten() {
    if (!screens_ok)
        std::fprintf(stderr, "transcript: cannot write the screens to %s\n", screens_dir);
}

// The run ends here, with 255, once the "^C" is written.
void write_interrupted_screen() {
    write_screen_as(std::string(screens_dir) + "/interrupted");
    report_unwritten();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> keys = {' ', ' ', ' ', ' '};
    bool probe = false;
    Presentation how;
    Study study;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        if (std::strcmp(argv[i], "--screens") == 0 && i + 1 < argc) {
            screens_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--lang") == 0 && i + 1 < argc &&
                   std::strcmp(argv[i + 1], "en") == 0) {
            how.language = Language::english;
            ++i;
        } else if (std::strcmp(argv[i], "--annotate") == 0) {
            how.annotate = how.hints = true;
        } else if (std::strcmp(argv[i], "--arithmetic") == 0 && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "exact") == 0 ||
                    std::strcmp(argv[i + 1], "double") == 0)) {
            study.arithmetic =
                std::strcmp(argv[++i], "exact") == 0 ? Arithmetic::exact : Arithmetic::binary64;
        } else if (std::strcmp(argv[i], "--compare") == 0) {
            study.compare = true;
        } else if (std::strcmp(argv[i], "--explain") == 0) {
            study.explain = true;
        } else if (std::strcmp(argv[i], "--text-screen-probe") == 0) {
            probe = true;
        } else if (std::strcmp(argv[i], "--interrupt-at") == 0 && i + 1 < argc &&
                   std::strtol(argv[i + 1], &end, 10) >= 1 && *end == '\0' &&
                   std::strtol(argv[i + 1], nullptr, 10) <= static_cast<long>(keys.size())) {
            keys.resize(static_cast<std::size_t>(std::strtol(argv[++i], nullptr, 10)));
            keys.back() = scripted::interrupt;
        } else {
            std::fprintf(stderr,
                         "usage: transcript [--screens DIR] [--lang en] [--annotate] "
                         "[--arithmetic exact|double] [--compare] [--explain] "
                         "[--interrupt-at WAIT] [--text-screen-probe]\n");
            return 2;
        }
    }
    scripted::reset();
    scripted::set_keys(keys);
    if (screens_dir) {
        scripted::set_wait_hook(write_screen);
        scripted::set_interrupt_hook(write_interrupted_screen);
    }
    int status = 0;
    if (probe) {
        run_text_screen_probe();
    } else {
        auto w = std::make_unique<Workspace>();
        status = run_program(*w, nullptr, how, study);
    }
    const std::string& text = scripted::written();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
    report_unwritten();
    return screens_ok ? status : 1;
}
