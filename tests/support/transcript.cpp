// Writes every byte of a whole run on the scripted backend (a key at each
// wait, a graphics screen that opens) to standard output, so that two builds
// of the program can be compared. With --screens DIR it also writes what each
// wait shows: DIR/wait-N.txt, the text screen's 25 rows in UTF-8 without
// their trailing blanks, and DIR/wait-N.ppm, the framebuffer, while the
// graphics screen is shown. With --interrupt-at N as well, Ctrl-Break comes at
// wait N in place of its key, and DIR/interrupted.txt is the screen the run
// ends with. With --text-screen-probe as well, the run is the text screen's
// probe (tests/support/text_screen_probe.cpp) in place of the program's.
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
    int arg = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--screens") == 0) {
        screens_dir = argv[2];
        arg = 3;
    }
    for (; screens_dir && arg < argc; ++arg) {
        if (std::strcmp(argv[arg], "--text-screen-probe") == 0) {
            probe = true;
        } else if (std::strcmp(argv[arg], "--interrupt-at") == 0 && arg + 1 < argc) {
            char* end = nullptr;
            const long wait = std::strtol(argv[++arg], &end, 10);
            if (*end != '\0' || wait < 1 || wait > static_cast<long>(keys.size())) break;
            keys.resize(static_cast<std::size_t>(wait));
            keys.back() = scripted::interrupt;
        } else {
            break;
        }
    }
    if (arg != argc) {
        std::fprintf(
            stderr,
            "usage: transcript [--screens DIR [--interrupt-at WAIT] [--text-screen-probe]]\n");
        return 2;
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
        status = run_program(*w);
    }
    const std::string& text = scripted::written();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
    report_unwritten();
    return screens_ok ? status : 1;
}
