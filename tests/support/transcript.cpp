// Writes every byte of a whole run on the scripted backend (a key at each
// wait, a graphics screen that opens) to standard output, so that two builds
// of the program can be compared. With --screens DIR it also writes what each
// wait shows: DIR/wait-N.txt, the text screen's 25 rows in UTF-8 without
// their trailing blanks, and DIR/wait-N.ppm, the framebuffer, while the
// graphics screen is shown. --lang en and --annotate present the run as the
// program's options of those names do (with its hints: the run waits).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "codec/cp866.hpp"
#include "codec/utf8.hpp"
#include "main/run.hpp"
#include "support/framebuffer_ppm.hpp"
#include "support/scripted.hpp"

namespace {

const char* screens_dir = nullptr;
bool screens_ok = true;

void write_screen() {
    const std::string base =
        std::string(screens_dir) + "/wait-" + std::to_string(scripted::waits());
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

}  // namespace

int main(int argc, char** argv) {
    Presentation how;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screens") == 0 && i + 1 < argc) {
            screens_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--lang") == 0 && i + 1 < argc &&
                   std::strcmp(argv[i + 1], "en") == 0) {
            how.language = Language::english;
            ++i;
        } else if (std::strcmp(argv[i], "--annotate") == 0) {
            how.annotate = how.hints = true;
        } else {
            std::fprintf(stderr, "usage: transcript [--screens DIR] [--lang en] [--annotate]\n");
            return 2;
        }
    }
    scripted::reset();
    scripted::set_keys({' ', ' ', ' ', ' '});
    if (screens_dir) scripted::set_wait_hook(write_screen);
    auto w = std::make_unique<Workspace>();
    const int status = run_program(*w, nullptr, how);
    const std::string& text = scripted::written();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
    if (!screens_ok) {
        std::fprintf(stderr, "transcript: cannot write the screens to %s\n", screens_dir);
        return 1;
    }
    return status;
}
