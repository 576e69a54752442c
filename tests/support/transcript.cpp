// Writes every byte of a whole run on the scripted backend (a key at each
// wait, a graphics screen that opens) to standard output, so that two builds
// of the program can be compared.
#include <cstdio>
#include <memory>

#include "main/run.hpp"
#include "support/scripted.hpp"

int main() {
    scripted::reset();
    scripted::set_keys({' ', ' ', ' ', ' '});
    auto w = std::make_unique<Workspace>();
    const int status = run_program(*w);
    const std::string& text = scripted::written();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
    return status;
}
