// Steele and White's free-format digit generation (in Burger and Dybvig's
// form) over exact big integers: the value and the half-way points to its two
// neighbours are fractions r / s, (r + m_plus) / s and (r - m_minus) / s,
// scaled by a power of ten until the first digit is the leading one; then
// digits are taken until the rest lies within the interval that rounds back.
#include "report/exact_decimal.hpp"

#include <cstdint>
#include <cstdio>

namespace {

// A non-negative integer of up to 17 280 bits: the smallest subnormal times
// 10^4951, with room for the digits' factors of ten.
class Big {
   public:
    static constexpr int capacity = 540;  // 32-bit limbs

    Big() = default;
    Big(const Big& o) { *this = o; }
    Big& operator=(const Big& o) {  // only the limbs in use: most are not
        size_ = o.size_;
        for (int i = 0; i < size_; ++i) limb_[i] = o.limb_[i];
        return *this;
    }

    void set(std::uint64_t v) {
        limb_[0] = static_cast<std::uint32_t>(v);
        limb_[1] = static_cast<std::uint32_t>(v >> 32);
        size_ = v == 0 ? 0 : (limb_[1] != 0 ? 2 : 1);
    }

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < size_; ++i) {
            const std::uint64_t p = std::uint64_t{limb_[i]} * factor + carry;
            limb_[i] = static_cast<std::uint32_t>(p);
            carry = p >> 32;
        }
        if (carry != 0) limb_[size_++] = static_cast<std::uint32_t>(carry);
    }

    void shift_left(int bits) {
        if (size_ == 0 || bits == 0) return;
        const int words = bits / 32, rest = bits % 32;
        if (rest != 0) {
            std::uint32_t out = 0;
            for (int i = 0; i < size_; ++i) {
                const std::uint32_t next = limb_[i] >> (32 - rest);
                limb_[i] = (limb_[i] << rest) | out;
                out = next;
            }
            if (out != 0) limb_[size_++] = out;
        }
        if (words != 0) {
            for (int i = size_ - 1; i >= 0; --i) limb_[i + words] = limb_[i];
            for (int i = 0; i < words; ++i) limb_[i] = 0;
            size_ += words;
        }
    }

    // *this = a * f (f of up to 64 bits).
    void set_product(const Big& a, std::uint64_t f) {
        Big high = a;
        high.multiply(static_cast<std::uint32_t>(f >> 32));
        high.shift_left(32);
        *this = a;
        multiply(static_cast<std::uint32_t>(f));
        add(high);
    }

    void add(const Big& b) {
        std::uint64_t carry = 0;
        const int n = size_ > b.size_ ? size_ : b.size_;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t sum =
                std::uint64_t{i < size_ ? limb_[i] : 0u} + (i < b.size_ ? b.limb_[i] : 0u) + carry;
            limb_[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        size_ = n;
        if (carry != 0) limb_[size_++] = static_cast<std::uint32_t>(carry);
    }

    void subtract_multiple(const Big& b, std::uint32_t q) {  // q * b <= *this
        std::uint64_t carry = 0;
        std::int64_t borrow = 0;
        for (int i = 0; i < size_; ++i) {
            const std::uint64_t p = (i < b.size_ ? std::uint64_t{b.limb_[i]} * q : 0) + carry;
            carry = p >> 32;
            std::int64_t d = std::int64_t{limb_[i]} - static_cast<std::uint32_t>(p) - borrow;
            borrow = d < 0;
            if (d < 0) d += std::int64_t{1} << 32;
            limb_[i] = static_cast<std::uint32_t>(d);
        }
        while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
    }

    void subtract(const Big& b) {  // b <= *this
        std::int64_t borrow = 0;
        for (int i = 0; i < size_; ++i) {
            std::int64_t d = std::int64_t{limb_[i]} - (i < b.size_ ? b.limb_[i] : 0u) - borrow;
            borrow = d < 0;
            if (d < 0) d += std::int64_t{1} << 32;
            limb_[i] = static_cast<std::uint32_t>(d);
        }
        while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
    }

    // *this / d, a digit (*this < 10 d), leaving the remainder. The top
    // limbs give the quotient or one less; what remains is subtracted.
    int take_digit(const Big& d) {
        int q = 0;
        const int n = d.size_;
        if (n >= 2 && size_ >= n) {
            const std::uint64_t top =
                (size_ > n ? std::uint64_t{limb_[n]} << 32 : 0) | limb_[n - 1];
            const std::uint64_t divisor_top = d.limb_[n - 1] + std::uint64_t{1};
            q = static_cast<int>(top / divisor_top);
            if (q > 0) subtract_multiple(d, static_cast<std::uint32_t>(q));
        }
        while (compare(*this, d) >= 0) {
            subtract(d);
            ++q;
        }
        return q;
    }

    friend int compare(const Big& a, const Big& b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (int i = a.size_ - 1; i >= 0; --i)
            if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
        return 0;
    }

    // Compares a + b with c.
    friend int compare_sum(const Big& a, const Big& b, const Big& c) {
        Big sum = a;
        sum.add(b);
        return compare(sum, c);
    }

   private:
    std::uint32_t limb_[capacity];
    int size_ = 0;
};

constexpr std::uint32_t ten_to_9 = 1000000000;
constexpr int table_step = 256;  // the table holds 10^(256 j)
constexpr int table_size = 20;   // up to 10^4864; no exponent passes 4951

void multiply_by_ten_to(Big& b, int n) {
    for (; n >= 9; n -= 9) b.multiply(ten_to_9);
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 10;
    b.multiply(rest);
}

struct PowerTable {
    Big entry[table_size];
    PowerTable() {
        entry[0].set(1);
        for (int j = 1; j < table_size; ++j) {
            entry[j] = entry[j - 1];
            multiply_by_ten_to(entry[j], table_step);
        }
    }
};

void set_ten_to(Big& b, int n) {
    static const PowerTable table;  // built once, thread-safely
    b = table.entry[n / table_step];
    multiply_by_ten_to(b, n % table_step);
}

int bit_length(std::uint64_t v) {
    int n = 0;
    for (; v != 0; v >>= 1) ++n;
    return n;
}

struct Digits {
    char digit[24];  // at most 21 are ever needed for 64 bits
    int count = 0;
    int exponent = 0;  // the value is 0.d1d2... * 10^exponent
};

// The shortest digits of f * 2^e (f > 0); asymmetric when the neighbour below
// is half as far as the one above (f is the lowest significand of a binade
// that has one below it).
Digits shortest_digits(std::uint64_t f, int e, bool asymmetric) {
    const bool ends_included = (f & 1) == 0;  // a tie reads back to the even one
    const int l = asymmetric ? 2 : 1;
    const int up = e > 0 ? e : 0, down = e < 0 ? -e : 0;

    // k: 10^(k-1) <= v < 10^k, or one too low; fixed below.
    const std::int64_t b = std::int64_t{e} + bit_length(f) - 1;  // 2^b <= v < 2^(b+1)
    int k = static_cast<int>((b * 1292913986) >> 32) + 1;        // log10(2) * 2^32

    static thread_local Big r, s, m_plus, m_minus_apart, power;
    // The two half-gaps are one number unless the neighbours lie unevenly.
    Big& m_minus = asymmetric ? m_minus_apart : m_plus;
    set_ten_to(power, k >= 0 ? k : -k);
    if (k >= 0) {
        r.set(f);
        r.shift_left(up + l);
        s = power;
        s.shift_left(down + l);
        m_plus.set(1);
        m_plus.shift_left(up + l - 1);
        m_minus.set(1);
        m_minus.shift_left(up);
    } else {
        r.set_product(power, f);
        r.shift_left(up + l);
        s.set(1);
        s.shift_left(down + l);
        m_plus = power;
        m_plus.shift_left(up + l - 1);
        m_minus = power;
        m_minus.shift_left(up);
    }
    const auto high_reached = [&](const Big& limit) {
        const int c = compare_sum(r, m_plus, limit);
        return ends_included ? c >= 0 : c > 0;
    };
    while (high_reached(s)) {
        s.multiply(10);
        ++k;
    }
    for (;;) {
        Big high = r;  // is the upper end below 10^(k-1)?
        high.add(m_plus);
        high.multiply(10);
        const int c = compare(high, s);
        if (ends_included ? c >= 0 : c > 0) break;
        r.multiply(10);
        m_plus.multiply(10);
        if (asymmetric) m_minus.multiply(10);
        --k;
    }

    Digits out;
    out.exponent = k;
    for (;;) {
        r.multiply(10);
        m_plus.multiply(10);
        if (asymmetric) m_minus.multiply(10);
        int d = r.take_digit(s);
        const int lc = compare(r, m_minus);
        const bool low_ok = ends_included ? lc <= 0 : lc < 0;
        const bool high_ok = high_reached(s);
        if (!low_ok && !high_ok) {
            out.digit[out.count++] = static_cast<char>('0' + d);
            continue;
        }
        if (low_ok && high_ok) {
            Big twice = r;
            twice.add(r);
            const int t = compare(twice, s);
            if (t > 0 || (t == 0 && d % 2 == 1)) ++d;
        } else if (high_ok) {
            ++d;
        }
        out.digit[out.count++] = static_cast<char>('0' + d);
        break;
    }
    // A last digit of ten carries. It cannot in practice (the shorter number
    // would have ended the loop a digit earlier), nor can a last zero.
    for (int i = out.count - 1; i > 0 && out.digit[i] > '9'; --i) {
        out.digit[i] = '0';
        ++out.digit[i - 1];
    }
    if (out.digit[0] > '9') {
        out.digit[0] = '1';
        out.count = 1;
        ++out.exponent;
    }
    return out;
}

}  // namespace

std::string shortest_decimal(Float80 x) {
    constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
    const bool negative = (x.sign_exponent >> 15) != 0;
    const int biased = x.sign_exponent & float80_exponent_mask;
    const std::uint64_t f = x.significand;
    if (biased == float80_exponent_mask)
        return f == integer_bit ? (negative ? "-inf" : "inf") : "nan";
    if (biased != 0 && (f & integer_bit) == 0) return "nan";
    std::string text = negative ? "-" : "";
    if (f == 0) return text + "0e+00";

    const int e = (biased == 0 ? 1 : biased) - float80_bias - 63;
    const Digits d = shortest_digits(f, e, f == integer_bit && biased > 1);
    text += d.digit[0];
    if (d.count > 1) {
        text += '.';
        text.append(d.digit + 1, d.digit + d.count);
    }
    char exponent[16];
    const int scientific = d.exponent - 1;
    std::snprintf(exponent, sizeof exponent, "e%c%02d", scientific < 0 ? '-' : '+',
                  scientific < 0 ? -scientific : scientific);
    return text + exponent;
}
