// libpng is opened when a PNG is first made, like the display libraries:
// linked, it and the zlib it brings would be loaded before every listing.
#include "image/png.hpp"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/dynamic_library.hpp"

namespace {

// Each libpng function called through lib has its name in this list, which LAZY_LIBRARY expands,
// so a new call below needs a new entry here first.
#define PNG_FUNCTIONS(X)        \
    X(png_create_write_struct)  \
    X(png_create_info_struct)   \
    X(png_destroy_write_struct) \
    X(png_set_longjmp_fn)       \
    X(png_longjmp)              \
    X(png_error)                \
    X(png_get_io_ptr)           \
    X(png_set_write_fn)         \
    X(png_set_IHDR)             \
    X(png_set_PLTE)             \
    X(png_write_info)           \
    X(png_write_row)            \
    X(png_write_end)

LAZY_LIBRARY(PngLibrary, PNG_FUNCTIONS, "libpng16.so.16", "libpng") lib;

// The sink given to png_set_write_fn comes back through png_get_io_ptr. A failed write must not
// return to libpng as if the bytes were out: png_error leaves through on_error and the jump ends
// in encode.
void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    const auto* sink = static_cast<const PngSink*>(lib.png_get_io_ptr(png));
    if (!sink->write(sink->context, data, length)) lib.png_error(png, "write failed");
}

void flush_nothing(png_structp) {}

// libpng does not allow its error handler to return. The value 1 makes the setjmp in encode return
// non-zero, which selects its clean-up branch.
void on_error(png_structp png, png_const_charp) { lib.png_longjmp(png, 1); }

void on_warning(png_structp, png_const_charp) {}

// No object with a destructor lives here, as libpng's errors leave by
// longjmp: the rows' memory is the caller's.
bool encode(const PngImage& image, const PngSink& sink, std::uint8_t* indices, png_byte* row) {
    png_structp png =
        lib.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png) return false;
    png_infop info = lib.png_create_info_struct(png);
    // A null info stops the test before the jump is armed. Both pointers get their values before
    // setjmp and keep them afterwards, so they can still be relied on when an error jumps back
    // here.
    if (!info || setjmp(*lib.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        lib.png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    lib.png_set_write_fn(png, const_cast<PngSink*>(&sink), write_bytes, flush_nothing);
    lib.png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                     static_cast<png_uint_32>(image.height), 4, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Room for 16 entries, so image.colours may not exceed 16. Each palette value is red, green,
    // blue from the top: 0x55FFAA gives 0x55, 0xFF and 0xAA, the casts dropping the higher bits.
    png_color palette[16];
    for (int i = 0; i < image.colours; ++i) {
        palette[i].red = static_cast<png_byte>(image.palette[i] >> 16);
        palette[i].green = static_cast<png_byte>(image.palette[i] >> 8);
        palette[i].blue = static_cast<png_byte>(image.palette[i]);
    }
    lib.png_set_PLTE(png, info, palette, image.colours);
    lib.png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        image.row(image.context, y, indices);
        // Pads an odd width, whose last pair reaches one index past the row: for width 5 the pairs
        // start at 0, 2 and 4, and the last reads indices[5]. The first pixel of a pair takes the
        // high four bits, so 3 and 12 pack to 0x3C.
        indices[image.width] = 0;
        for (int x = 0; x < image.width; x += 2)
            row[x / 2] = static_cast<png_byte>((indices[x] & 15) << 4 | (indices[x + 1] & 15));
        lib.png_write_row(png, row);
    }
    lib.png_write_end(png, info);
    lib.png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool png_load_libpng() {
    char missing[256];
    return lib.load(missing, sizeof missing);
}

bool png_encode_libpng(const PngImage& image, const PngSink& sink, bool& loaded) {
    // Lets the caller tell two failures apart: false with loaded false means there is no library,
    // false with loaded true means the image was refused or the encoding failed.
    loaded = png_load_libpng();
    if (!loaded) return false;
    if (!png_in_range(image)) return false;
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(image.width) + 1);
    std::vector<png_byte> row((static_cast<std::size_t>(image.width) + 1) / 2);
    return encode(image, sink, indices.data(), row.data());
}
