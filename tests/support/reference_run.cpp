/*
 * Redoes a least-squares polynomial fit in MPFR and collects the text, pixels and coefficients it
 * gives. R rounds after each operation, so the order of operations settles the last bits and has
 * to stay as written. reference_run fills a State with samples from the data or the function,
 * builds the normal equations, lets solve turn rhs into the coefficients in place, then evaluates
 * them through poly for the curve, the residuals and the dispersion. real_text and its helpers lay
 * out the numbers.
 */
#include "support/reference_run.hpp"

#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/mpfr80.hpp"

namespace {

// A number of the 80-bit format held by MPFR; every operation rounds once
// into the format, subnormals included.
class R {
   public:
    R() { mpfr_init2(v_, 64), mpfr_set_zero(v_, 1); }
    R(long n) : R() { fix(mpfr_set_si(v_, n, MPFR_RNDN)); }
    explicit R(const char* decimal) : R() { fix(mpfr_set_str(v_, decimal, 10, MPFR_RNDN)); }
    R(const R& o) : R() { mpfr_set(v_, o.v_, MPFR_RNDN); }
    R& operator=(const R& o) {
        mpfr_set(v_, o.v_, MPFR_RNDN);
        return *this;
    }
    ~R() { mpfr_clear(v_); }

    // op writes its result into r and returns MPFR's ternary value, which fix needs to round into
    // the format correctly.
    template <class Op>
    static R apply(Op op) {
        R r;
        r.fix(op(r.v_));
        return r;
    }
    friend R operator+(const R& a, const R& b) {
        return apply([&](mpfr_ptr r) { return mpfr_add(r, a.v_, b.v_, MPFR_RNDN); });
    }
    friend R operator-(const R& a, const R& b) {
        return apply([&](mpfr_ptr r) { return mpfr_sub(r, a.v_, b.v_, MPFR_RNDN); });
    }
    friend R operator*(const R& a, const R& b) {
        return apply([&](mpfr_ptr r) { return mpfr_mul(r, a.v_, b.v_, MPFR_RNDN); });
    }
    friend R operator/(const R& a, const R& b) {
        return apply([&](mpfr_ptr r) { return mpfr_div(r, a.v_, b.v_, MPFR_RNDN); });
    }
    friend R ln(const R& a) {
        return apply([&](mpfr_ptr r) { return mpfr_log(r, a.v_, MPFR_RNDN); });
    }
    friend R exp(const R& a) {
        return apply([&](mpfr_ptr r) { return mpfr_exp(r, a.v_, MPFR_RNDN); });
    }
    friend R sqrt(const R& a) {
        return apply([&](mpfr_ptr r) { return mpfr_sqrt(r, a.v_, MPFR_RNDN); });
    }
    friend R abs(const R& a) {
        return apply([&](mpfr_ptr r) { return mpfr_abs(r, a.v_, MPFR_RNDN); });
    }
    // To an integral value, nearest even.
    friend R rint(const R& a) {
        return apply([&](mpfr_ptr r) { return mpfr_rint(r, a.v_, MPFR_RNDN); });
    }
    friend bool operator==(const R& a, const R& b) { return mpfr_equal_p(a.v_, b.v_) != 0; }
    friend bool operator<(const R& a, const R& b) { return mpfr_less_p(a.v_, b.v_) != 0; }
    friend bool operator<=(const R& a, const R& b) { return mpfr_lessequal_p(a.v_, b.v_) != 0; }

    bool sign_bit() const { return mpfr_signbit(v_) != 0; }
    bool is_zero() const { return mpfr_zero_p(v_) != 0; }
    long binary_exponent() const { return mpfr_get_exp(v_) - 1; }  // 2^e <= |v| < 2^(e+1)
    // Nearest integer, ties to even, into 32 bits (the values here fit).
    std::int32_t round_to_int32() const {
        return static_cast<std::int32_t>(mpfr_get_si(v_, MPFR_RNDN));
    }
    std::uint64_t integer() const { return mpfr_get_ui(v_, MPFR_RNDN); }
    Float80 bits() const { return mpfr80::get(v_).value; }

   private:
    void fix(int t) { mpfr80::rounded(v_, t); }
    mpfr_t v_;
};

// --- the number formats -------------------------------------------------------

R ten_to(unsigned long n) {
    return R::apply([&](mpfr_ptr r) { return mpfr_ui_pow_ui(r, 10, n, MPFR_RNDN); });
}

// x * 10^p by the format's scaling rule.
R scaled(R x, int p) {
    // 10^p itself can lie past the format: 1e-4930 needs p = 4947, so 10^4096 is applied first and
    // leaves 851.
    const R big = ten_to(8ul << 9);
    if (p > 4096) {
        x = x * big;
        p -= 4096;
    } else if (p < -4096) {
        x = x / big;
        p += 4096;
    }
    const int n = p < 0 ? -p : p;
    // The power is 10^(n mod 8) times those of 10^8, 10^16, ... picked by the bits of n / 8: 21
    // gives 10^5 * 10^16.
    R pw = ten_to(static_cast<unsigned long>(n % 8));
    int k = 0;
    for (int groups = n / 8; groups != 0; groups >>= 1, ++k)
        if (groups & 1) pw = pw * ten_to(8ul << k);
    return p > 0 ? x * pw : x / pw;
}

// The value is d[0].d[1]d[2]... * 10^e; places outside d read as '0', so an empty d is zero.
struct Digits {
    std::string d;  // empty or 18 digits
    int e = 0;

    char at(int i) const { return i >= 0 && i < static_cast<int>(d.size()) ? d[i] : '0'; }
};

Digits decimal(const R& x) {
    Digits r;
    if (x.is_zero() || x.binary_exponent() < -16382) return r;  // zero and subnormals
    const long e2 = x.binary_exponent();
    // 19728 / 65536 is just under log10(2), so this estimates the decimal exponent. One too low
    // shows as n reaching 10^18: 1000 has e2 = 9, which gives 2, and n = 10^18 becomes 10^17 with
    // e = 3.
    r.e = static_cast<int>((e2 * 19728) >> 16);
    R n = rint(scaled(abs(x), 17 - r.e));
    if (ten_to(18) <= n) {
        n = rint(n / R(10));
        r.e += 1;
    }
    const std::string s = std::to_string(n.integer());
    r.d.assign(18 - s.size(), '0');
    r.d += s;
    return r;
}

// Keeps the first r digits, rounding half up. r = 0 still looks at the first digit: 0.0006 at
// three decimals has e = -4 and r = 0, and the 6 makes it a single 1 with e = -3, which is 0.001.
void round_to(Digits& g, int r) {
    if (r < 0) {
        g.d.clear();
        return;
    }
    if (r >= 18 || g.d.empty()) return;
    const bool up = g.d[r] >= '5';
    g.d.resize(r);
    if (!up) return;
    int i = r - 1;
    while (i >= 0 && g.d[i] == '9') g.d[i--] = '0';
    if (i < 0) {
        g.d.assign(1, '1');
        g.e += 1;
    } else {
        g.d[i] += 1;
    }
}

std::string padded(std::string t, int width) {
    if (static_cast<int>(t.size()) < width) t.insert(0, width - t.size(), ' ');
    return t;
}

std::string floating(const R& x, Digits g, int significant) {
    round_to(g, significant);
    std::string t(1, x.sign_bit() ? '-' : ' ');
    t += g.at(0);
    if (significant > 1) {
        t += '.';
        for (int i = 1; i < significant; ++i) t += g.at(i);
    }
    const std::string magnitude = std::to_string(g.e < 0 ? -g.e : g.e);
    t += g.e < 0 ? "E-" : "E+";
    t.append(4 - magnitude.size(), '0');
    t += magnitude;
    return t;
}

std::string real_text(const R& x, int width, int decimals) {
    Digits g = decimal(x);
    // Sign, point and exponent take eight places, so width 23 gives 15 digits; width 1 falls to
    // the minimum of 2.
    if (decimals < 0) return padded(floating(x, g, std::clamp(width - 8, 2, 18)), width);
    if (g.e >= 36) return padded(floating(x, g, 18), width);
    decimals = std::min(decimals, 18);
    // Rounding comes before the layout because it can raise e: 0.9996 at three decimals goes from
    // e = -1 to 0 and prints as 1.000.
    round_to(g, decimals + g.e + 1);
    std::string t = x.sign_bit() ? "-" : "";
    if (g.e < 0) {
        t += '0';
    } else {
        for (int i = 0; i <= g.e; ++i) t += g.at(i);
    }
    if (decimals > 0) {
        t += '.';
        if (g.e < 0) {
            const int zeros = std::min(-g.e - 1, decimals);
            t += std::string(zeros, '0');
            for (int i = 0; i < decimals - zeros; ++i) t += g.at(i);
        } else {
            for (int i = 1; i <= decimals; ++i) t += g.at(g.e + i);
        }
    }
    return padded(t, width);
}

// Cyrillic letters from UTF-8 into code page 866; the rest is ASCII.
std::string cp866(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            continue;
        }
        // Joins a two-byte UTF-8 sequence and steps over its second byte: D0 90 gives 0x410. Code
        // page 866 has a gap after the 48th letter, so the rest start at 0xE0.
        const int code = ((b & 0x1f) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f);
        const int letter = code - 0x410;  // А = 0 ... я = 63
        out += static_cast<char>(letter < 48 ? 0x80 + letter : 0xE0 + letter - 48);
    }
    return out;
}

// --- the run --------------------------------------------------------------------

constexpr int capacity = 70;

// What the stages of a run share, with room for 70 points. solve lowers degree as it drops rows,
// while columns keeps the width of the original system.
struct State {
    R a, b, step;
    int last = 10;  // points 0..last
    bool data = false;
    R xs[capacity];  // the data's abscissae
    R samples[capacity];
    R y_max, y_min;
    R matrix[capacity + 2][capacity + 2];  // indices 1..capacity + 1; past the columns, zeros
    R rhs[capacity + 2];
    int degree = 15;
    int columns = 16;
};

// x has to be positive, as ln is taken even for y = 0, where the result is exp(0) = 1.
R power(const R& x, const R& y) { return exp(y * ln(x)); }
R point(const State& s, int i) { return s.data ? s.xs[i] : R(i) * s.step + s.a; }

R poly(const State& s, const R& x) {
    R sum = 0;
    for (int i = 0; i <= s.degree; ++i) sum = power(x, R(i)) * s.rhs[i + 1] + sum;
    return sum;
}

R dispersion(const State& s) {
    R sum = 0;
    for (int i = 0; i <= s.last; ++i) {
        const R d = s.samples[i] - poly(s, point(s, i));
        sum = d * d + sum;
    }
    return sum / R(s.last + 1);
}

void swap_rows(State& s, int p, int q) {
    for (int c = 1; c <= s.columns; ++c) std::swap(s.matrix[p][c], s.matrix[q][c]);
    std::swap(s.rhs[p], s.rhs[q]);
}

bool zero_row(const State& s, int k) {
    R sum = 0;
    for (int c = 1; c <= s.columns; ++c) sum = abs(s.matrix[k][c]) + sum;
    // 0L and not 0, which would fit the long and the const char* constructors equally well.
    return sum == R(0L) && s.rhs[k] == R(0L);
}

// d has to be a copy: callers pass an element of this very row, which the loop overwrites before
// the later entries are divided.
void divide_row(State& s, int k, R d) {
    for (int c = 1; c <= s.columns; ++c) s.matrix[k][c] = s.matrix[k][c] / d;
    s.rhs[k] = s.rhs[k] / d;
}

void remove_row(State& s, int k) {
    swap_rows(s, k, s.degree + 1);
    s.degree -= 1;
}

// Gauss-Jordan elimination that makes the pivot column's non-zero entries 1 by dividing their
// rows, then subtracts the pivot row. With rows (2 4 | 6) and (1 3 | 4), pass 1 swaps them and
// leaves (1 3 | 4) and (0 -1 | -1); pass 2 leaves (1/3 0 | 1/3) and (0 1 | 1), and the closing
// division gives 1 and 1.
void solve(State& s) {
    const R zero = 0;
    int p = 1;
    while (p <= s.degree + 1) {
        bool removed = false;
        const int end = s.degree + 1;
        for (int i = 1; i <= end && !removed; ++i)
            if (s.degree > 0 && zero_row(s, i)) {
                remove_row(s, i);
                removed = true;
            }
        if (removed) continue;
        const int last = s.degree + 1;
        // Rows with a non-zero entry in column p are swapped in one after another, so the last of
        // them ends up as row p, whatever the entries' sizes.
        for (int i = p + 1; i <= last; ++i)
            if (!(s.matrix[i][p] == zero)) swap_rows(s, p, i);
        int skipped = 0;
        for (int j = p; j <= s.columns && s.matrix[p][j] == zero; ++j) ++skipped;
        // A row p that is zero from column p on gives c = columns + 1, where the matrix holds
        // zeros, so the loops below change nothing.
        const int c = p + skipped;
        for (int k = 1; k <= s.degree + 1; ++k)
            if (!(s.matrix[k][c] == zero)) divide_row(s, k, s.matrix[k][c]);
        for (int k = 1; k <= s.degree + 1; ++k)
            if (k != c && !(s.matrix[k][c] == zero)) {
                for (int col = 1; col <= s.columns; ++col)
                    s.matrix[k][col] = s.matrix[k][col] - s.matrix[c][col];
                s.rhs[k] = s.rhs[k] - s.rhs[c];
            }
        ++p;
    }
    // Later passes rescale earlier rows too, so a diagonal entry need not be 1 any more.
    for (int i = 1; i <= s.degree + 1; ++i)
        if (!(s.matrix[i][i] == zero)) divide_row(s, i, s.matrix[i][i]);
    for (int i = 1; i <= s.degree + 1; ++i)
        if (s.degree > 0 && zero_row(s, i)) remove_row(s, i);
}

// Wraps as a 16-bit integer does: 40000 becomes -25536.
std::int16_t low16(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}

// A screen position worked out in full: whether it lies on the 640 x 480
// screen, and where.
bool on_screen(const R& position, int size, int& out) {
    // Compared before the conversion, so a position too large for an int is never narrowed; a NaN
    // fails the second test.
    if (position < R(0L) || !(position < R(size))) return false;
    out = position.round_to_int32();
    return true;
}

}  // namespace

ReferenceRun reference_run(const ReferenceChoice& choice) {
    mpfr80::use_format_range();
    ReferenceRun out;
    auto s = std::make_unique<State>();
    s->data = !choice.data.empty();
    if (s->data) {
        s->last = static_cast<int>(choice.data.size()) - 1;
        for (int i = 0; i <= s->last; ++i) {
            s->xs[i] = R(choice.data[i].first.c_str());
            s->samples[i] = R(choice.data[i].second.c_str());
        }
        s->a = s->xs[0];
        s->b = s->xs[0];
        for (int i = 0; i <= s->last; ++i) {
            if (s->xs[i] < s->a) s->a = s->xs[i];
            if (s->b < s->xs[i]) s->b = s->xs[i];
        }
    } else {
        s->last = choice.points - 1;
        s->a = R(choice.left_end.c_str());
        s->b = R(choice.right_end.c_str());
        R c[6];
        for (int k = 0; k < 6; ++k) c[k] = R(choice.function[k].c_str());
        s->step = (s->b - s->a) / R(s->last);
        for (int i = 0; i <= s->last; ++i) {
            const R x = point(*s, i);
            // The sample is (x^(c[1]x + c[2]) + c[0]) * exp(c[3]x^2 + c[4]x + c[5]), in steps that
            // each round.
            R t = c[1] * x;
            t = t + c[2];
            const R u = exp(t * ln(x)) + c[0];
            R v = (c[3] * x) * x;
            v = v + c[4] * x;
            v = v + c[5];
            s->samples[i] = u * exp(v);
        }
    }
    int best = 0, least = 0;
    for (int i = 0; i <= s->last; ++i) {
        if (s->samples[best] < s->samples[i]) best = i;
        if (s->samples[i] < s->samples[least]) least = i;
    }
    s->y_max = s->samples[best];
    s->y_min = s->samples[least];

    const int m = choice.degree;
    s->degree = m;
    s->columns = m + 1;
    // Normal equations: entry (r, j) is the sum of x^(r + j) over the points and the right side
    // the sum of x^r * y, both stored one index up.
    for (int r = 0; r <= m; ++r) {
        for (int j = 0; j <= m; ++j) {
            R sum = 0;
            for (int k = 0; k <= s->last; ++k) sum = power(point(*s, k), R(r + j)) + sum;
            s->matrix[r + 1][j + 1] = sum;
        }
        R sum = 0;
        for (int k = 0; k <= s->last; ++k) sum = power(point(*s, k), R(r)) * s->samples[k] + sum;
        s->rhs[r + 1] = sum;
    }
    solve(*s);
    for (int i = 1; i <= s->degree + 1; ++i) out.coefficients.push_back(s->rhs[i].bits());

    out.transcript = "\r\n";
    for (int i = 1; i <= s->degree + 1; ++i)
        out.transcript += "a" + std::to_string(i - 1) + ":| " + real_text(s->rhs[i], 1, 3) + "\r\n";

    // The samples and the curve, with the plot's mapping; a flat set has a
    // unit for the plot's height.
    const R width = s->b - s->a;
    const R height = s->y_max == s->y_min ? R(1) : s->y_max - s->y_min;
    // y_min lands on row 464 and y_max on row 14; columns run from 20 to 620.
    auto row_of = [&](const R& y) { return R(464) - rint((y - s->y_min) / height * R(450)); };
    auto column_of = [&](const R& x) { return rint((x - s->a) / width * R(600)) + R(20); };
    std::vector<int> order;  // the broken line joins the samples in order of x
    for (int i = 0; i <= s->last; ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int i, int j) { return point(*s, i) < point(*s, j); });
    for (int i : order) {
        int column = 20, row = 0;
        // Function samples take their column from i * step, without a: sample 5 of the default run
        // is at 1.5 / 3 * 600 + 20 = 320.
        if (s->data)
            column = column_of(s->xs[i]).round_to_int32();
        else if (i > 0)
            column = low16((R(i) * s->step / width * R(600)).round_to_int32() + 20);
        row = row_of(s->samples[i]).round_to_int32();
        out.samples.push_back({column, row});
    }
    const R fine = width / R(1000);
    // x grows by repeated addition, so accumulated rounding decides whether a last step falls on b
    // or just past it. curve_points counts each step, while curve holds equal pixels once.
    for (R x = s->a; x <= s->b; x = x + fine) {
        int column = 0, row = 0;
        ++out.curve_points;
        if (on_screen(column_of(x), 640, column) && on_screen(row_of(poly(*s, x)), 480, row))
            out.curve.insert({column, row});
    }

    for (int i = 0; i <= s->last; ++i) {
        const R x = point(*s, i);
        const R q = poly(*s, x) - s->samples[i];
        out.transcript += std::to_string(i) + " : " + real_text(x, 1, 3) + " -> " +
                          real_text(q * q, 23, -1) + "\r\n";
    }
    out.transcript += cp866("Дисперсия равна: ") + real_text(dispersion(*s), 1, -1) + "\r\n";
    out.transcript += cp866("Среднеквадратичное отклонение равно: ") +
                      real_text(sqrt(dispersion(*s)), 1, -1) + "\r\n";
    return out;
}
