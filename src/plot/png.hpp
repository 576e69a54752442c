// The graphics screen kept as a PNG file: 640 x 480, indexed, the 16-colour
// palette, every pixel the framebuffer's.
#pragma once

#include <string>

#include "platform/graphics.hpp"

// A plot to keep once its curve is drawn: the file asked for (none when
// empty), and whether and why writing it failed.
struct KeptPlot {
    std::string path;
    bool failed = false;
    std::string message;
};

// Writes fb to path as write_whole_file does ("-" is standard output): a
// regular file, or none yet, replaced whole, so that a failure leaves neither
// a half-written file nor a temporary one; anything else refused. False on
// failure, with message saying which file and why: "cannot write FILE: CAUSE".
bool write_plot_png(const Framebuffer& fb, const std::string& path, std::string& message);
