// The framebuffer at another size, by the lit-pixel rule: where a block of
// the framebuffer becomes one pixel, any colour shows over black, and of the
// plot's colours the one drawn later, the curve over the circles over the
// line; so no line one pixel wide breaks when the picture is smaller than the
// framebuffer. Enlarged, each pixel is the framebuffer's under it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framebuffer.hpp"

// The framebuffer scaled to width x height (each at least 1), a row at a time.
class Scaler {
   public:
    Scaler(const Framebuffer& fb, int width, int height);
    // Row y (0 <= y < height) into out, width colour indices.
    void row(int y, std::uint8_t* out);

   private:
    std::uint8_t pick(std::uint8_t a, std::uint8_t b) const;
    const Framebuffer& fb_;
    int width_, height_;
    int rank_[16];
    std::vector<int> x0_, x1_;
    std::uint8_t merged_[screen_width];
};

// A picture of the framebuffer: scaled to picture_width x picture_height at
// the top left of a canvas of width x height, black where it does not reach.
struct Canvas {
    int width, height;
    int picture_width, picture_height;
};

// The canvas a row at a time, each the colour indices of width pixels.
class CanvasRows {
   public:
    CanvasRows(const Framebuffer& fb, const Canvas& canvas);
    void row(int y, std::uint8_t* out);

   private:
    Canvas canvas_;
    Scaler scaler_;
};
