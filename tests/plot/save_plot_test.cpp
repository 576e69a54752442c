// The plot kept as PNG: a scripted run with a file to keep writes it once the
// curve is drawn, and libpng reads back a 640 x 480 indexed image of the
// palette whose every pixel is the framebuffer's. A file that cannot be
// written is a message naming it and its cause, and nothing is left behind:
// neither the file nor the temporary one beside it, nor harm to what was there.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "main/run.hpp"
#include "platform/graphics.hpp"
#include "plot/png.hpp"
#include "support/scripted.hpp"

namespace {

namespace fs = std::filesystem;

struct Image {
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    std::vector<std::uint32_t> palette;           // 0xRRGGBB
    std::vector<std::vector<std::uint8_t>> rows;  // one index a pixel
};

// libpng's reader, unpacking the indices to a byte each.
Image read_png(const std::string& path) {
    Image im;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return im;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        im.ok = false;
        return im;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &im.width, &im.height, &im.bit_depth, &im.colour_type, &interlace,
                 nullptr, nullptr);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0)
        for (int i = 0; i < count; ++i)
            im.palette.push_back(std::uint32_t{colours[i].red} << 16 |
                                 std::uint32_t{colours[i].green} << 8 | colours[i].blue);
    if (im.bit_depth < 8) png_set_packing(png);
    png_read_update_info(png, info);
    im.rows.assign(im.height, std::vector<std::uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : im.rows) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    im.ok = true;
    return im;
}

fs::path scratch() {
    const fs::path dir =
        fs::temp_directory_path() / ("lsqfit-save-plot-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

TEST(SavePlot, ThePngOfAScriptedRunIsItsFramebuffer) {
    const fs::path dir = scratch();
    scripted::reset();
    scripted::set_keys({' ', ' ', ' ', ' '});
    KeptPlot keep;
    keep.path = (dir / "plot.png").string();
    auto w = std::make_unique<Workspace>();
    ASSERT_EQ(run_program(*w, &keep), 0);
    ASSERT_FALSE(keep.failed) << keep.message;

    const Image im = read_png(keep.path);
    ASSERT_TRUE(im.ok);
    EXPECT_EQ(im.width, 640u);
    EXPECT_EQ(im.height, 480u);
    EXPECT_EQ(im.colour_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(im.palette.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(im.palette[i], palette_rgb[i]) << "colour " << i;

    // Nothing is drawn after the curve, so the framebuffer at the end is the
    // one the file was written from.
    const Framebuffer& fb = graph_framebuffer();
    int differing = 0, coloured = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            differing += im.rows[y][x] != fb.pixel[y][x];
            coloured += fb.pixel[y][x] != colour::black;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(coloured, 1000) << "the run drew no plot to compare";
    EXPECT_EQ(entries(dir), std::vector<std::string>{"plot.png"}) << "a temporary file is left";

    // Mode as any file the user makes, not mkstemp's 0600.
    struct stat st {};
    ASSERT_EQ(::stat(keep.path.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    fs::remove_all(dir);
}

TEST(SavePlot, AFileThatCannotBeWrittenLeavesNothing) {
    const fs::path dir = scratch();
    Framebuffer* fb = new Framebuffer{};
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            fb->pixel[y][x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 16);
    const struct {
        std::string path;
        const char* cause;
    } cases[] = {
        {(dir / "no-such-dir" / "plot.png").string(), "No such file or directory"},
        // A device is refused, not written: not even opened.
        {"/dev/full", "it is a character device, not a regular file"},
        {dir.string(), "Is a directory"},
        {dir.string() + "/", "Is a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(write_plot_png(*fb, c.path, message)) << c.path;
        EXPECT_EQ(message, "cannot write " + c.path + ": " + c.cause);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    EXPECT_TRUE(entries(dir).empty()) << "left behind: " << entries(dir).front();
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full is no longer the device";

    // A write that fails half-way (a file-size limit below the image's size)
    // leaves the file that was there as it was, and no temporary beside it.
    const fs::path kept = dir / "plot.png";
    { std::ofstream(kept) << "the old picture"; }
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    const bool written = write_plot_png(*fb, kept.string(), message);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(written);
    EXPECT_EQ(message, "cannot write " + kept.string() + ": File too large");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"plot.png"});
    std::ifstream in(kept);
    std::string old_text;
    std::getline(in, old_text);
    EXPECT_EQ(old_text, "the old picture");

    // And the same image where nothing stops it reads back pixel for pixel.
    ASSERT_TRUE(write_plot_png(*fb, kept.string(), message)) << message;
    const Image im = read_png(kept.string());
    ASSERT_TRUE(im.ok);
    int differing = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) differing += im.rows[y][x] != fb->pixel[y][x];
    EXPECT_EQ(differing, 0);
    delete fb;
    fs::remove_all(dir);
}

TEST(SavePlot, AFailedWriteInARunIsReportedAndTheRunGoesOn) {
    scripted::reset();
    scripted::set_keys({' ', ' ', ' ', ' '});
    KeptPlot keep;
    keep.path = "/dev/full";
    auto w = std::make_unique<Workspace>();
    EXPECT_EQ(run_program(*w, &keep), 0);
    EXPECT_EQ(scripted::waits(), 4);
    EXPECT_TRUE(keep.failed);
    EXPECT_EQ(keep.message, "cannot write /dev/full: it is a character device, not a regular file");
}

// The file replaced keeps its mode, and its owner and group where the user
// may give them; a hard link to it keeps the old content, as the new file is
// renamed over the name. A name as long as a folder takes has room for the
// temporary one beside it.
TEST(SavePlot, TheReplacedFileKeepsItsModeAndOwner) {
    const fs::path dir = scratch();
    auto fb = std::make_unique<Framebuffer>();
    const struct {
        const char* what;
        std::string name;
        mode_t mode;
    } cases[] = {
        {"owner and group only", "plot.png", 0640},
        {"read by all", "plot.png", 0604},
        // Root may write it with ">", so may replace it; its owner may not.
        {"read-only, for root", "plot.png", 0444},
        {"a name of 255 bytes", std::string(251, 'n') + ".png", 0600},
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        if (!root && (c.mode & 0200) == 0) continue;
        const fs::path kept = dir / c.name;
        const fs::path other = dir / "other-link";
        { std::ofstream(kept) << "the old picture"; }
        ASSERT_EQ(::chmod(kept.c_str(), c.mode), 0) << c.what;
        ASSERT_EQ(::link(kept.c_str(), other.c_str()), 0) << c.what;
        // Root hands the file to nobody first, so that its owner is not the
        // runner's.
        const uid_t owner = root ? 65534 : ::geteuid();
        const gid_t group = root ? 65534 : ::getegid();
        if (root) {
            ASSERT_EQ(::chown(kept.c_str(), owner, group), 0);
        }
        std::string message;
        EXPECT_TRUE(write_plot_png(*fb, kept.string(), message)) << c.what << ": " << message;
        struct stat st {};
        ASSERT_EQ(::stat(kept.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
        EXPECT_EQ(st.st_uid, owner) << c.what;
        EXPECT_EQ(st.st_gid, group) << c.what;
        EXPECT_EQ(st.st_nlink, 1u) << c.what;
        EXPECT_TRUE(read_png(kept.string()).ok) << c.what;
        std::ifstream in(other);
        std::string old_text;
        std::getline(in, old_text);
        EXPECT_EQ(old_text, "the old picture") << c.what;
        std::vector<std::string> names = entries(dir);
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{c.name, "other-link"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.what << ": a temporary file is left";
        fs::remove(kept);
        fs::remove(other);
    }
    fs::remove_all(dir);
}

}  // namespace
