/*
 * Resamples the framebuffer row by row, giving each output pixel a block of source pixels and
 * keeping the highest-ranked colour in it. The column spans are worked out once in the
 * constructor; each row call finds its own row span, merges those lines into merged_ and then
 * reduces the columns. CanvasRows limits the picture to the canvas and fills the rest with black.
 * Scaler holds a reference, so the framebuffer must outlive it, and merged_ is shared scratch
 * space, so one object cannot serve two row calls at once.
 */
#include "image/scale.hpp"

#include <algorithm>

namespace {

int rank(std::uint8_t c) {
    switch (c) {
        case colour::black:
            return 0;
        case colour::yellow:
            return 2;
        case colour::light_green:
            return 3;
        case colour::light_red:
            return 4;
        default:
            return 1;
    }
}

}  // namespace

Scaler::Scaler(const Framebuffer& fb, int width, int height)
    : fb_(fb), width_(width), height_(height) {
    for (int c = 0; c < 16; ++c) rank_[c] = rank(static_cast<std::uint8_t>(c));
    x0_.resize(static_cast<std::size_t>(width));
    x1_.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        x0_[x] = static_cast<int>(std::int64_t{x} * screen_width / width);
        // Spans are half-open and at least one column wide. At twice the framebuffer's width,
        // column 2 starts at 2/2 = 1 and would also end at 3/2 = 1; the maximum makes the end 2.
        x1_[x] = std::max(x0_[x] + 1, static_cast<int>(std::int64_t{x + 1} * screen_width / width));
    }
}

std::uint8_t Scaler::pick(std::uint8_t a, std::uint8_t b) const {
    b &= 15;
    // On equal rank the earlier pixel a stays.
    return rank_[b] > rank_[a & 15] ? b : static_cast<std::uint8_t>(a & 15);
}

void Scaler::row(int y, std::uint8_t* out) {
    const int y0 = static_cast<int>(std::int64_t{y} * screen_height / height_);
    const int y1 =
        std::max(y0 + 1, static_cast<int>(std::int64_t{y + 1} * screen_height / height_));
    const std::uint8_t* line = fb_.pixel[y0];
    if (y1 > y0 + 1) {
        std::copy(line, line + screen_width, merged_);
        for (int sy = y0 + 1; sy < y1; ++sy)
            for (int sx = 0; sx < screen_width; ++sx)
                merged_[sx] = pick(merged_[sx], fb_.pixel[sy][sx]);
        line = merged_;
    }
    for (int x = 0; x < width_; ++x) {
        // Masked here because a span of one column never reaches pick.
        std::uint8_t best = line[x0_[x]] & 15;
        for (int sx = x0_[x] + 1; sx < x1_[x]; ++sx) best = pick(best, line[sx]);
        out[x] = best;
    }
}

// The lower limit of 1 keeps the scaler's divisors from being zero.
CanvasRows::CanvasRows(const Framebuffer& fb, const Canvas& canvas)
    : canvas_(canvas),
      scaler_(fb, std::max(1, std::min(canvas.picture_width, canvas.width)),
              std::max(1, std::min(canvas.picture_height, canvas.height))) {}

void CanvasRows::row(int y, std::uint8_t* out) {
    const int picture_width = std::min(canvas_.picture_width, canvas_.width);
    const int picture_height = std::min(canvas_.picture_height, canvas_.height);
    int x = 0;
    if (y < picture_height) {
        scaler_.row(y, out);
        x = picture_width;
    }
    std::fill(out + x, out + canvas_.width, colour::black);
}
