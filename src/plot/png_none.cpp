// The page writes no files: it keeps the plot itself, from the framebuffer.
#include "plot/png.hpp"

bool write_plot_png(const Framebuffer&, const std::string& path, std::string& message) {
    message = "cannot write ";
    message += path;
    message += ": the page writes no files";
    return false;
}
