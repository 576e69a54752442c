// Non-negative integers of a fixed capacity, for the exact conversions
// between 80-bit values and decimals.
#pragma once

#include <cstdint>

// A non-negative integer of up to 32 * Capacity bits, for exact decimal
// conversions. Nothing checks the capacity: each user bounds its numbers.
template <int Capacity>
class BigNatural {
   public:
    using Big = BigNatural;
    static constexpr int capacity = Capacity;  // 32-bit limbs

    BigNatural() = default;
    BigNatural(const Big& o) { *this = o; }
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

    bool is_zero() const { return size_ == 0; }

    // The number of bits up to the highest one set; 0 for zero.
    int bit_length() const {
        if (size_ == 0) return 0;
        int n = 0;
        for (std::uint32_t top = limb_[size_ - 1]; top != 0; top >>= 1) ++n;
        return 32 * (size_ - 1) + n;
    }

    void add_small(std::uint32_t v) {
        std::uint64_t carry = v;
        for (int i = 0; i < size_ && carry != 0; ++i) {
            const std::uint64_t sum = std::uint64_t{limb_[i]} + carry;
            limb_[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        if (carry != 0) limb_[size_++] = static_cast<std::uint32_t>(carry);
    }

   private:
    std::uint32_t limb_[capacity];
    int size_ = 0;
};

// b * 10^n, by factors of at most 10^9.
template <class Big>
void multiply_by_ten_to(Big& b, int n) {
    for (; n >= 9; n -= 9) b.multiply(1000000000);
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 10;
    b.multiply(rest);
}

// b := 10^n for n < 256 * Entries: 10^(256 j) from a table built once
// (thread-safely), times the rest by small factors.
template <class Big, int Entries>
void set_ten_to(Big& b, int n) {
    constexpr int step = 256;
    struct Table {
        Big entry[Entries];
        Table() {
            entry[0].set(1);
            for (int j = 1; j < Entries; ++j) {
                entry[j] = entry[j - 1];
                multiply_by_ten_to(entry[j], step);
            }
        }
    };
    static const Table table;
    b = table.entry[n / step];
    multiply_by_ten_to(b, n % step);
}
