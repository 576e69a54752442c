// A build without libpng: the plot cannot be kept.
#include "plot/png.hpp"

bool write_plot_png(const Framebuffer&, const std::string& path, std::string& message) {
    message = "cannot write ";
    message += path;
    message += ": this build has no PNG writer (libpng)";
    return false;
}
