/*
 * Reads the user's points into the workspace from a file or standard input. load_data collects the
 * whole text and hands it, with any read error, to load_data_text, which takes it line by line,
 * checks each pair and stores it. The first fault found is reported with its line and gives status
 * 2; success gives -1. data_x and samples are filled along the way, but own_data, last_point and
 * the interval are set only after every check has passed.
 */
#include "main/data_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "codec/visible.hpp"
#include "number/ext_bits.hpp"
#include "report/decimal_reader.hpp"

namespace {

constexpr int data_error = 2;

// A carriage return counts as blank, so lines that end in CR LF lose it when trimmed.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The two numbers of a trimmed line: blanks, or one comma with or without
// blanks around it, between them. False when the line is not of that form.
bool split_pair(std::string_view line, std::string_view& x, std::string_view& y) {
    // Takes the first number up to a blank or comma. For "1 , 2" x is 1, the rest trims to ", 2",
    // and dropping the comma leaves 2 for y.
    std::size_t end = 0;
    while (end < line.size() && !blank(line[end]) && line[end] != ',') ++end;
    x = line.substr(0, end);
    y = trimmed(line.substr(end));
    if (!y.empty() && y.front() == ',') y = trimmed(y.substr(1));
    if (x.empty() || y.empty()) return false;
    // One comma at most was removed above, so a second comma or a third number is still in y:
    // "1,,2" leaves ",2" and "1 2 3" leaves "2 3", both refused.
    for (char c : y)
        if (blank(c) || c == ',') return false;
    return true;
}

// Why a number was not taken; nullptr when it was.
const char* read_number(std::string_view text, Float80& out) {
    const DecimalValue d = read_decimal(text);
    switch (d.status) {
        case DecimalStatus::ok:
            out = d.value;
            return nullptr;
        case DecimalStatus::not_finite:
            return "a number that is not finite";
        case DecimalStatus::out_of_range:
            return "a number outside the 80-bit range";
        case DecimalStatus::malformed:
            break;
    }
    return "not two numbers x y";
}

bool above_zero(Float80 x) {
    // The sign bit must be clear and the number not zero, which shows as some bit set in the
    // significand or the exponent.
    return (x.sign_exponent & 0x8000) == 0 &&
           (x.significand != 0 || (x.sign_exponent & float80_exponent_mask) != 0);
}

bool same_bits(Float80 a, Float80 b) {
    return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

int refuse(const std::string& name, long line, const char* cause) {
    std::fprintf(stderr, "lsqfit: %s:%ld: %s\n", name.c_str(), line, cause);
    return data_error;
}

}  // namespace

int load_data(const std::string& file, Workspace& w) {
    const bool standard_input = file == "-";
    const std::string name = standard_input ? "standard input" : visible_text(file);
    std::FILE* in = standard_input ? stdin : std::fopen(file.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "lsqfit: %s: cannot be opened: %s\n", name.c_str(),
                     std::strerror(errno));
        return data_error;
    }
    std::string text;
    char buffer[65536];
    errno = 0;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    // Kept and not reported at once, so that a bad line in the part already read is named first.
    // EIO stands in when the stream failed without setting errno.
    const int read_error = std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
    // Standard input was not opened here, so it stays open.
    if (!standard_input) std::fclose(in);
    return load_data_text(name, text, w, read_error);
}

int load_data_text(const std::string& name, const std::string& text, Workspace& w, int read_error) {
    long line_number = 0;
    int count = 0;
    Float80 first_x{0, 0};
    bool distinct = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // A last line without a line feed ends with the text; start then passes the size and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string_view line = trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        // Counted before blank lines and # comments are skipped, so a message gives the line's
        // place in the file.
        ++line_number;
        if (line.empty() || line.front() == '#') continue;
        std::string_view x_text, y_text;
        if (!split_pair(line, x_text, y_text))
            return refuse(name, line_number, "not two numbers x y");
        Float80 x, y;
        if (const char* why = read_number(x_text, x)) return refuse(name, line_number, why);
        if (const char* why = read_number(y_text, y)) return refuse(name, line_number, why);
        if (!above_zero(x)) return refuse(name, line_number, "x is not above 0");
        // Checked before storing, so count never indexes past the capacity; blank and comment
        // lines after the last allowed point still pass.
        if (count == static_cast<int>(system_capacity))
            return refuse(name, line_number, "more than 70 points");
        if (count == 0) first_x = x;
        // Comparing with the first x is enough: if none differs from it, they are all equal. For
        // 1, 1, 2 it turns true at the third point.
        distinct = distinct || !same_bits(x, first_x);
        w.data_x[count] = ext_from_bits(x);
        w.samples[count] = ext_from_bits(y);
        ++count;
    }
    if (read_error != 0) {
        std::fprintf(stderr, "lsqfit: %s:%ld: cannot be read: %s\n", name.c_str(), line_number + 1,
                     std::strerror(read_error));
        return data_error;
    }
    if (count < 2 || !distinct)
        return refuse(name, line_number > 0 ? line_number : 1,
                      count == 0 ? "no points: 2 to 70 are needed, with two distinct x"
                                 : "fewer than 2 points with distinct x");
    w.own_data = true;
    w.last_point = count - 1;
    // The points may come in any order, so the interval is found by a scan: x of 3, 1, 2 gives 1
    // to 3.
    w.left_end = w.data_x[0];
    w.right_end = w.data_x[0];
    for (int i = 1; i < count; ++i) {
        if (w.data_x[i] < w.left_end) w.left_end = w.data_x[i];
        if (w.data_x[i] > w.right_end) w.right_end = w.data_x[i];
    }
    return -1;
}
