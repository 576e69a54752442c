// Indexed PNG images, encoded a row at a time: the plot file, and the
// pictures kitty and iTerm2 show. libpng where the build has it and the
// machine can load it; otherwise the encoder here, which compresses with
// deflate's fixed codes and the two repeats a plot is made of (a run along
// the row, the row above).
#pragma once

#include <cstddef>
#include <cstdint>

// The largest image either encoder takes, in pixels a side.
inline constexpr int png_max_side = 4096;

// An image of up to 16 colours, written with 4 bits a pixel; row(context, y,
// out) puts row y's colour indices into out, width of them, one a byte.
struct PngImage {
    int width, height;             // 1 to png_max_side each
    const std::uint32_t* palette;  // 0xRRGGBB
    int colours;                   // 1 to 16
    void (*row)(void* context, int y, std::uint8_t* out);
    void* context;
};

// Where the bytes go, a piece at a time; false stops the encoding.
struct PngSink {
    bool (*write)(void* context, const unsigned char* data, std::size_t size);
    void* context;
};

// Whether either encoder takes the image.
inline bool png_in_range(const PngImage& image) {
    return image.width >= 1 && image.width <= png_max_side && image.height >= 1 &&
           image.height <= png_max_side && image.colours >= 1 && image.colours <= 16;
}

// Opens libpng ahead of the first png_encode, where the build has it; silent,
// as png_encode does without it.
void png_prepare();

// The whole PNG into sink; false when the image is out of range or the
// sink stopped.
bool png_encode(const PngImage& image, const PngSink& sink);

// The encoder of this file, which png_encode falls back to.
bool png_encode_builtin(const PngImage& image, const PngSink& sink);

// Through libpng; false also where it cannot be loaded. Defined only in a
// build with libpng; png_encode decides.
bool png_encode_libpng(const PngImage& image, const PngSink& sink, bool& loaded);
bool png_load_libpng();
