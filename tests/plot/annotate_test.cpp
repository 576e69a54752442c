// The annotated plot read back from the framebuffer at each pause, against
// what is worked out here without the program's code: the ticks and every
// position in exact rationals (GMP) from the run's own samples and interval,
// the labels' glyphs read from the font file itself.
#include "plot/annotate.hpp"

#include <gmpxx.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "main/run.hpp"
#include "number/ext_bits.hpp"
#include "platform/framebuffer.hpp"
#include "plot/plot.hpp"
#include "support/exact_rational.hpp"
#include "support/scripted.hpp"

namespace {

// The layout the annotated picture promises.
constexpr int left = 80, right = 620, top = 34, bottom = 436;
constexpr int x_axis = bottom + 5, y_axis = left - 5, tick = 4;
constexpr int legend_row = 10, hint_row = 463;
constexpr std::uint8_t grey = 7, white = 15, cyan = 11, green = 10, yellow = 14, red = 12;

// Round to nearest, ties to even.
long nearest(const mpq_class& q) {
    mpz_class f;
    mpz_fdiv_q(f.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
    const mpq_class rest = q - f;
    if (rest > mpq_class(1, 2) || (rest == mpq_class(1, 2) && mpz_odd_p(f.get_mpz_t()))) f += 1;
    return f.get_si();
}

mpq_class ten_to(int k) {
    mpq_class p = 1;
    for (int i = 0; i < (k < 0 ? -k : k); ++i) p *= 10;
    return k < 0 ? mpq_class(1 / p) : p;
}

struct Tick {
    mpq_class value;
    std::string label;
};

// The smallest step of 1, 2 or 5 times a power of ten with at most 8 ticks
// on [lo, hi], and its ticks' labels with the step's decimals.
std::vector<Tick> ticks(const mpq_class& lo, const mpq_class& hi) {
    for (int k = -12; k <= 12; ++k)
        for (int m : {1, 2, 5}) {
            const mpq_class step = m * ten_to(k);
            mpz_class first, last;
            const mpq_class a = lo / step, b = hi / step;
            mpz_cdiv_q(first.get_mpz_t(), a.get_num_mpz_t(), a.get_den_mpz_t());
            mpz_fdiv_q(last.get_mpz_t(), b.get_num_mpz_t(), b.get_den_mpz_t());
            if (last - first + 1 > 8) continue;
            std::vector<Tick> out;
            const int decimals = k < 0 ? -k : 0;
            for (mpz_class j = first; j <= last; ++j) {
                const mpq_class v = j * step;
                // The digits of v * 10^decimals, a point before the last decimals.
                mpq_class scaled = v * ten_to(decimals);
                mpz_class n = scaled.get_num();
                std::string digits = mpz_class(abs(n)).get_str();
                const int pad = decimals + 1 - static_cast<int>(digits.size());
                std::string label(n < 0 ? 1 : 0, '-');
                label.append(static_cast<std::size_t>(pad > 0 ? pad : 0), '0');
                label.append(digits);
                if (decimals > 0)
                    label.insert(label.size() - static_cast<std::size_t>(decimals), 1, '.');
                out.push_back({v, label});
            }
            return out;
        }
    return {};
}

// The labels' font, read from the PSF file the build used.
struct Font {
    int height = 0;
    std::map<char32_t, std::vector<std::uint8_t>> glyph;
};

Font read_font() {
    Font font;
    gzFile f = gzopen(LSQFIT_TEST_FONT, "rb");
    if (!f) return font;
    std::vector<unsigned char> data;
    unsigned char chunk[4096];
    for (int n; (n = gzread(f, chunk, sizeof chunk)) > 0;)
        data.insert(data.end(), chunk, chunk + n);
    gzclose(f);
    if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04) return font;
    const int count = data[2] & 1 ? 512 : 256;
    font.height = data[3];
    std::size_t at = 4 + static_cast<std::size_t>(count * font.height);
    for (int g = 0; g < count && at + 1 < data.size(); ++g) {
        bool sequence = false;
        for (;;) {
            const unsigned u = data[at] | data[at + 1] << 8;
            at += 2;
            if (u == 0xFFFF) break;
            if (u == 0xFFFE) sequence = true;
            if (!sequence && u < 0xFFFE && !font.glyph.count(u)) {
                const auto* rows = &data[4 + static_cast<std::size_t>(g * font.height)];
                font.glyph[u].assign(rows, rows + font.height);
            }
        }
    }
    return font;
}

std::u32string utf32(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : c & 0x0F;
        for (int k = 1; k < n; ++k) v = v << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += v;
        i += static_cast<std::size_t>(n);
    }
    return out;
}

using Picture = std::vector<std::uint8_t>;
std::vector<Picture> at_waits;
std::vector<std::vector<std::string>> rows_at_waits;  // the text screen, code page 866

void keep_screen() {
    const Framebuffer& fb = graph_framebuffer();
    at_waits.emplace_back(&fb.pixel[0][0], &fb.pixel[0][0] + screen_width * screen_height);
    rows_at_waits.emplace_back();
    for (int r = 0; r < scripted::rows; ++r) rows_at_waits.back().push_back(scripted::row(r));
}

struct AnnotatedRun {
    std::unique_ptr<Workspace> w = std::make_unique<Workspace>();
    Picture samples, curve;
    std::vector<std::vector<std::string>> rows;  // at each wait
};

// A whole annotated run on the scripted screens over [a, b]; the pictures at
// the two graphics pauses.
AnnotatedRun annotated_run(ExtReal a, ExtReal b, Language language, KeptPlot* keep = nullptr) {
    AnnotatedRun r;
    r.w->left_end = a;
    r.w->right_end = b;
    scripted::reset();
    scripted::set_keys({' ', ' ', ' ', ' '});
    at_waits.clear();
    rows_at_waits.clear();
    scripted::set_wait_hook(keep_screen);
    run_program(*r.w, keep, {language, true, true});
    scripted::set_wait_hook(nullptr);
    if (at_waits.size() == 4) {
        r.samples = at_waits[1];
        r.curve = at_waits[2];
        r.rows = rows_at_waits;
    }
    // The run leaves step at the residuals' grid, which is the samples' too.
    return r;
}

std::uint8_t pixel(const Picture& p, int x, int y) {
    return p[static_cast<std::size_t>(y * screen_width + x)];
}

// Text drawn with its top-left corner at (x, y): each pixel of each glyph lit
// in the colour, each other pixel of its cell not.
void expect_text(const Picture& p, const Font& font, int x, int y, const std::u32string& text,
                 std::uint8_t c, const std::string& what) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        ASSERT_TRUE(font.glyph.count(text[i])) << what;
        const auto& rows = font.glyph.at(text[i]);
        for (int r = 0; r < font.height; ++r)
            for (int k = 0; k < 8; ++k) {
                const int px = x + static_cast<int>(i) * 8 + k;
                const bool lit = rows[static_cast<std::size_t>(r)] & (0x80 >> k);
                ASSERT_EQ(pixel(p, px, y + r) == c, lit)
                    << what << ": pixel (" << px << ", " << y + r << ")";
            }
    }
}

int column_of(const Workspace& w, const mpq_class& x) {
    const mpq_class a = exact(w.left_end), b = exact(w.right_end);
    return static_cast<int>(nearest((x - a) / (b - a) * (right - left))) + left;
}

int row_of(const Workspace& w, const mpq_class& y) {
    const mpq_class lo = exact(w.y_min), hi = exact(w.y_max);
    return bottom - static_cast<int>(nearest((y - lo) / (hi - lo) * (bottom - top)));
}

struct Case {
    const char* name;
    ExtReal a, b;
    Language language;
    bool curve_inside;  // the curve stays between the extreme samples
    const char *samples, *line, *curve, *hint_curve, *hint_residuals;
    const char *coefficients, *residuals, *press;  // the text pauses' lines, code page 866
};

TEST(AnnotatedPlot, AxesLegendMarkersAndHints) {
    const Font font = read_font();
    ASSERT_GT(font.height, 0) << "cannot read " << LSQFIT_TEST_FONT;
    ASSERT_EQ(font.height, 14);
    const Case cases[] = {
        {"the default fit, in English", 1, 4, Language::english, true, "samples", "broken line",
         "fitted curve", "key: the fitted curve", "key: the residuals", "coefficient of x^k",
         "k : x -> squared residual", "press a key"},
        {"over [0.5, 7], in Russian", 0.5, 7, Language::russian, false, "узлы", "ломаная",
         "многочлен", "клавиша: многочлен", "клавиша: невязки",
         // "коэффициент при x^k", "k : x -> квадрат невязки", "нажмите клавишу"
         "\xAA\xAE\xED\xE4\xE4\xA8\xE6\xA8\xA5\xAD\xE2 \xAF\xE0\xA8 x^k",
         "k : x -> \xAA\xA2\xA0\xA4\xE0\xA0\xE2 \xAD\xA5\xA2\xEF\xA7\xAA\xA8",
         "\xAD\xA0\xA6\xAC\xA8\xE2\xA5 \xAA\xAB\xA0\xA2\xA8\xE8\xE3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnnotatedRun r = annotated_run(c.a, c.b, c.language);
        ASSERT_FALSE(r.curve.empty());
        const Workspace& w = *r.w;
        for (const Picture* p : {&r.samples, &r.curve}) {
            // The axes, and each tick with its number.
            for (int x = y_axis; x <= right; ++x) ASSERT_EQ(pixel(*p, x, x_axis), grey) << x;
            for (int y = top; y <= x_axis; ++y) ASSERT_EQ(pixel(*p, y_axis, y), grey) << y;
            const auto xt = ticks(exact(w.left_end), exact(w.right_end));
            ASSERT_GE(xt.size(), 2u);
            for (const Tick& t : xt) {
                const int x = column_of(w, t.value);
                for (int d = 1; d <= tick; ++d)
                    ASSERT_EQ(pixel(*p, x, x_axis + d), grey) << t.label;
                EXPECT_NE(pixel(*p, x - 1, x_axis + tick), grey) << t.label;
                EXPECT_NE(pixel(*p, x + 1, x_axis + tick), grey) << t.label;
                const int width = 8 * static_cast<int>(t.label.size());
                expect_text(*p, font, x - width / 2, x_axis + tick + 2, utf32(t.label), white,
                            "x " + t.label);
            }
            const auto yt = ticks(exact(w.y_min), exact(w.y_max));
            ASSERT_GE(yt.size(), 2u);
            for (const Tick& t : yt) {
                const int y = row_of(w, t.value);
                for (int d = 1; d <= tick; ++d)
                    ASSERT_EQ(pixel(*p, y_axis - d, y), grey) << t.label;
                EXPECT_NE(pixel(*p, y_axis - tick, y - 1), grey) << t.label;
                EXPECT_NE(pixel(*p, y_axis - tick, y + 1), grey) << t.label;
                const int width = 8 * static_cast<int>(t.label.size());
                expect_text(*p, font, y_axis - tick - 2 - width, y - 7, utf32(t.label), white,
                            "y " + t.label);
            }
            // Each sample a disc of radius 3, over the line and the curve.
            for (int i = 0; i <= grid_last; ++i) {
                const mpq_class x =
                    exact(w.left_end) + i * (exact(w.right_end) - exact(w.left_end)) / 10;
                const int cx = column_of(w, x),
                          cy = row_of(w, exact(w.samples[static_cast<std::size_t>(i)]));
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        if (dx * dx + dy * dy <= 9) {
                            ASSERT_EQ(pixel(*p, cx + dx, cy + dy), green) << "sample " << i;
                        }
                    }
            }
        }
        // The legend: a disc, a yellow stroke, and with the curve a red one.
        const int middle = legend_row + 7;
        const std::u32string names[] = {utf32(c.samples), utf32(c.line), utf32(c.curve)};
        int x = left;
        EXPECT_EQ(pixel(r.samples, x + 4, middle), green);
        expect_text(r.curve, font, x + 12, legend_row, names[0], white, "legend");
        x += 12 + 8 * static_cast<int>(names[0].size()) + 24;
        for (int k = 0; k < 20; ++k)
            ASSERT_EQ(pixel(r.samples, x + k, middle), yellow) << "legend line";
        expect_text(r.curve, font, x + 26, legend_row, names[1], white, "legend");
        x += 26 + 8 * static_cast<int>(names[1].size()) + 24;
        for (int k = 0; k < 20; ++k) {
            ASSERT_EQ(pixel(r.curve, x + k, middle), red) << "legend curve";
            ASSERT_EQ(pixel(r.curve, x + k, middle + 1), red) << "legend curve";
            ASSERT_EQ(pixel(r.samples, x + k, middle), 0) << "the curve named before it is drawn";
        }
        expect_text(r.curve, font, x + 26, legend_row, names[2], white, "legend");
        // The curve two pixels wide: red in every column, two pixels of the
        // curve or the line over it.
        std::vector<int> sample_columns;
        for (int i = 0; i <= grid_last; ++i)
            sample_columns.push_back(column_of(
                w, exact(w.left_end) + i * (exact(w.right_end) - exact(w.left_end)) / 10));
        for (int col = left + 1; col < right - 1; ++col) {
            bool under_disc = false;  // where a disc may cover both
            for (int sc : sample_columns) under_disc = under_disc || (col - sc) * (col - sc) <= 16;
            if (under_disc) continue;
            int reds = 0, drawn = 0;
            for (int y = top - 3; y <= bottom + 3; ++y) {
                reds += pixel(r.curve, col, y) == red;
                drawn += pixel(r.curve, col, y) == red || pixel(r.curve, col, y) == yellow;
            }
            if (c.curve_inside) {
                ASSERT_GE(reds, 1) << "column " << col;
            }
            if (reds > 0) {
                ASSERT_GE(drawn, 2) << "column " << col;
            }
        }
        // The headings, and at the text pauses a line saying a key goes on:
        // after the 16 coefficients, and after the 11 residuals and the two
        // summary lines.
        EXPECT_EQ(r.rows[0][1], c.coefficients);
        EXPECT_EQ(r.rows[0][2].substr(0, 4), "a0:|");
        EXPECT_EQ(r.rows[0][18], c.press);
        EXPECT_EQ(r.rows[3][0], c.residuals);
        EXPECT_EQ(r.rows[3][1].substr(0, 4), "0 : ");
        EXPECT_EQ(r.rows[3][14], c.press);
        // What the next key does.
        expect_text(r.samples, font, left, hint_row, utf32(c.hint_curve), cyan, "hint");
        expect_text(r.curve, font, left, hint_row, utf32(c.hint_residuals), cyan, "hint");
    }
}

TEST(AnnotatedPlot, TicksAtRoundValues) {
    // Steps of 1, 2 or 5 times a power of ten, the smallest with at most 8.
    struct Row {
        double lo, hi;
        const char* first;
        const char* last;
        std::size_t count;
    } rows[] = {
        {1, 4, "1.0", "4.0", 7},         {0.25, 1, "0.3", "1.0", 8},
        {0.5, 7, "1", "7", 7},           {-3, 3, "-3", "3", 7},
        {0, 100, "0", "100", 6},         {0.125, 0.4375, "0.15", "0.40", 6},
        {1000, 9000, "2000", "8000", 4},
    };
    for (const Row& row : rows) {
        const auto t = ticks(mpq_class(row.lo), mpq_class(row.hi));
        const AxisTicks p = axis_ticks(ExtReal(row.lo), ExtReal(row.hi));
        ASSERT_EQ(static_cast<std::size_t>(p.last - p.first + 1), t.size())
            << row.lo << ".." << row.hi;
        ASSERT_EQ(t.size(), row.count) << row.lo << ".." << row.hi;
        EXPECT_EQ(t.front().label, row.first);
        EXPECT_EQ(t.back().label, row.last);
        for (std::size_t i = 0; i < t.size(); ++i)
            EXPECT_EQ(tick_label(p, p.first + static_cast<std::int64_t>(i)), t[i].label)
                << row.lo << ".." << row.hi;
    }
}

TEST(AnnotatedPlot, TheKeptPlotHoldsNoHint) {
    // Kept from a run that waits: the screen shows the hint, the file not.
    const std::string path = ::testing::TempDir() + "annotated_kept.png";
    KeptPlot keep;
    keep.path = path;
    const AnnotatedRun r = annotated_run(1, 4, Language::english, &keep);
    ASSERT_FALSE(keep.failed) << keep.message;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) << image.message;
    std::remove(path.c_str());
    ASSERT_EQ(image.width, static_cast<unsigned>(screen_width));
    int hint_on_screen = 0, hint_in_file = 0, axis_in_file = 0;
    for (int y = hint_row; y < hint_row + 14; ++y)
        for (int x = 0; x < screen_width; ++x) {
            hint_on_screen += pixel(r.curve, x, y) == cyan;
            hint_in_file += grey[static_cast<std::size_t>(y * screen_width + x)] != 0;
        }
    for (int x = y_axis; x <= right; ++x)
        axis_in_file += grey[static_cast<std::size_t>(x_axis * screen_width + x)] != 0;
    EXPECT_GT(hint_on_screen, 0);
    EXPECT_EQ(hint_in_file, 0) << "the hint is kept";
    EXPECT_EQ(axis_in_file, right - y_axis + 1) << "not the annotated plot";
}

}  // namespace
