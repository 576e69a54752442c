/*
 * Turns the arguments into a RunOptions by finding each word in one table, whose take function
 * checks a value and stores it. A lone --help or --version is answered first; then the words are
 * read in order, and the combinations are checked last, since options may come in any order. A
 * result of -1 means go on, and anything else is the exit status. choose_fit then copies the
 * choices into the workspace, which has to be done before refuse_undefined_points looks at its
 * grid.
 */
#include "main/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "codec/visible.hpp"
#include "core/test_function.hpp"
#include "main/usage.hpp"
#include "number/ext_bits.hpp"
#include "report/decimal_reader.hpp"
#include "report/exact_decimal.hpp"

namespace {

constexpr int usage_error = 2;

// Returns the usage status so that callers can report and leave in one statement. The argument is
// quoted straight after what, which is why the setters' messages end in "not" or a colon: 1 for
// --points ends the line with: not "1".
int usage_failure(const char* what, std::string_view argument) {
    std::fprintf(stderr, "lsqfit: %s \"%s\"\n", what, visible_text(argument).c_str());
    std::fputs("Try \"lsqfit --help\" for the usage.\n", stderr);
    return usage_error;
}

std::string set_batch(RunOptions& o, std::string_view) {
    o.batch = true;
    return {};
}

std::string set_coefficients(RunOptions& o, std::string_view) {
    o.coefficients = true;
    return {};
}

std::string set_save_plot(RunOptions& o, std::string_view file) {
    o.save_plot = file;
    return {};
}

// A whole number from low to high, digits only.
bool whole_number(std::string_view text, int low, int high, int& out) {
    // Nine digits are at most 999999999, which fits an int, so the sum below cannot overflow. The
    // limit counts leading zeros too: 015 is read as 15, but a ten-character 0000000015 is
    // refused.
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    // Stored only after the range check, so a refused text leaves the option as it was.
    out = v;
    return true;
}

// The elimination may read column degree + 2, which must stay in the storage.
std::string set_degree(RunOptions& o, std::string_view text) {
    if (whole_number(text, 0, max_degree, o.degree)) return {};
    return "--degree takes a whole number from 0 to " + std::to_string(max_degree) + ", not";
}

std::string set_points(RunOptions& o, std::string_view text) {
    // At least two points, the same minimum that load_data_text sets for the user's own.
    constexpr int most = system_capacity;
    if (whole_number(text, 2, most, o.points)) return {};
    return "--points takes a whole number from 2 to " + std::to_string(most) + ", not";
}

// Decimals split by commas, each read to the nearest 80-bit value; the
// reason when they are not count finite decimals.
std::string read_decimals(std::string_view text, ExtReal* out, std::size_t count,
                          std::string_view option, std::string_view form) {
    // n is the index of the part being read, and so of the place in out that it will fill.
    std::size_t n = 0;
    for (std::size_t start = 0;; ++n) {
        const std::size_t comma = text.find(',', start);
        // At the last part comma is npos, and the huge length that results is cut by substr to
        // what is left of the text.
        const std::string_view part = text.substr(start, comma - start);
        // Tested before the part is stored, so out is never written past its end: with count 2,
        // the text 1,2,3 is refused when n reaches 2.
        if (n == count) return std::string(option) + " takes " + std::string(form) + ", not";
        const DecimalValue d = read_decimal(part);
        switch (d.status) {
            case DecimalStatus::ok:
                break;
            case DecimalStatus::not_finite:
                return std::string(option) + " takes finite decimals, not";
            case DecimalStatus::out_of_range:
                return std::string(option) + " takes decimals inside the 80-bit range, not";
            case DecimalStatus::malformed:
                return std::string(option) + " takes " + std::string(form) + ", not";
        }
        out[n] = ext_from_bits(d.value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // The break skips the loop's ++n, so n is still the last part's index. For count 2, the text
    // 1,2 leaves n = 1 and passes, while 1 alone leaves n = 0 and is refused.
    if (n + 1 != count) return std::string(option) + " takes " + std::string(form) + ", not";
    return {};
}

std::string set_interval(RunOptions& o, std::string_view text) {
    // Read into a local pair first, so the options change only when both numbers are good and in
    // order. Equal ends such as 2,2 are refused as well.
    ExtReal ends[2];
    if (std::string why = read_decimals(text, ends, 2, "--interval", "A,B, two decimals");
        !why.empty())
        return why;
    if (!(ends[0] < ends[1])) return "--interval takes A,B with A < B, not";
    o.left_end = ends[0];
    o.right_end = ends[1];
    return {};
}

std::string set_function(RunOptions& o, std::string_view text) {
    // Stores straight into the options, so a bad fourth number leaves the first three already
    // replaced. The usage error that follows ends the command line before they are used.
    return read_decimals(text, o.function.data(), o.function.size(), "--function",
                         "C1,C2,C3,C4,C5,C6, six decimals");
}

std::string set_data(RunOptions& o, std::string_view file) {
    o.data = file;
    return {};
}

std::string set_arithmetic(RunOptions& o, std::string_view name) {
    // The name exact is tested twice on purpose: a build without it falls through to the second
    // test and says so, instead of calling the name unknown.
    if (name == "extended")
        o.arithmetic = Arithmetic::extended;
    else if (name == "double")
        o.arithmetic = Arithmetic::binary64;
    else if (name == "exact" && exact_arithmetic_built())
        o.arithmetic = Arithmetic::exact;
    else if (name == "exact")
        return "this build has no exact arithmetic (it was built without GMP):";
    else
        return "the arithmetic is exact, extended or double, not";
    return {};
}

std::string set_compare(RunOptions& o, std::string_view) {
    // For a flag the quoted word after the colon is the option's own name, as it has no value to
    // show.
    if (!exact_arithmetic_built()) return "this build has no exact arithmetic to compare:";
    o.compare = true;
    return {};
}

std::string set_explain(RunOptions& o, std::string_view) {
    if (!exact_arithmetic_built()) return "this build has no exact arithmetic to explain beside:";
    o.explain = true;
    return {};
}

std::string set_language(RunOptions& o, std::string_view code) {
    if (code == "ru")
        o.language = Language::russian;
    else if (code == "en")
        o.language = Language::english;
    else
        return "the language is ru or en, not";
    return {};
}

std::string set_annotate(RunOptions& o, std::string_view) {
    o.annotate = true;
    return {};
}

// The order is the usage's. --help and --version answer alone; they take no
// part in a run.
constexpr OptionRow rows[] = {
    {"--batch", "", "", OptionRow::Kind::flag, set_batch},
    {"--save-plot", "", "FILE", OptionRow::Kind::value, set_save_plot},
    {"--coefficients", "", "", OptionRow::Kind::flag, set_coefficients},
    {"--lang", "", "ru|en", OptionRow::Kind::value, set_language},
    {"--annotate", "", "", OptionRow::Kind::flag, set_annotate},
    {"--degree", "", "M", OptionRow::Kind::value, set_degree},
    {"--points", "", "N", OptionRow::Kind::value, set_points},
    {"--interval", "", "A,B", OptionRow::Kind::value, set_interval},
    {"--function", "", "C1,...,C6", OptionRow::Kind::value, set_function},
    {"--data", "", "FILE", OptionRow::Kind::value, set_data},
    {"--arithmetic", "", "exact|extended|double", OptionRow::Kind::value, set_arithmetic},
    {"--compare", "", "", OptionRow::Kind::flag, set_compare},
    {"--explain", "", "", OptionRow::Kind::flag, set_explain},
    {"--help", "-h", "", OptionRow::Kind::answer, nullptr},
    {"--version", "", "", OptionRow::Kind::answer, nullptr},
};
// Also the size of the given array in answer_command_line, so a new row is tracked without further
// change.
constexpr std::size_t row_count = sizeof rows / sizeof rows[0];

const OptionRow* row_named(std::string_view a) {
    for (const OptionRow& r : rows)
        if (a == r.name || (!r.short_name.empty() && a == r.short_name)) return &r;
    return nullptr;
}

// A value option written as --name=VALUE.
const OptionRow* row_with_value(std::string_view a) {
    // Split at the first equals sign, so the value may hold more of them: --save-plot=a=b.png
    // names the file a=b.png.
    const std::size_t equals = a.find('=');
    if (equals == std::string_view::npos) return nullptr;
    const OptionRow* r = row_named(a.substr(0, equals));
    // A flag with a value, such as --batch=1, yields nullptr and is reported as an unknown
    // argument. The comparison with the full name keeps short forms out of this spelling.
    return r && r->kind == OptionRow::Kind::value && a.substr(0, equals) == r->name ? r : nullptr;
}

int answer_alone(const OptionRow& r) {
    // Tests the row's name, not the word typed, so -h arrives here as --help. The rest of the
    // function serves the one other answer row, --version.
    if (r.name == "--help") return answer_on_standard_output(usage_text, "usage");
    std::string version = "lsqfit ";
    version += version_text;
    version += '\n';
    return answer_on_standard_output(version.c_str(), "version");
}

}  // namespace

OptionTable option_table() { return {rows, row_count}; }

int answer_command_line(int argc, char** argv, RunOptions& options) {
    // No arguments: the run starts with the defaults in RunOptions.
    if (argc <= 1) return -1;
    // An answer is given only when it is the sole argument. With a word after it, that word is the
    // error; later in the line, the answer option itself is.
    if (const OptionRow* first = row_named(argv[1]);
        first && first->kind == OptionRow::Kind::answer) {
        if (argc > 2) return usage_failure("unexpected argument", argv[2]);
        return answer_alone(*first);
    }
    // One mark per table row, found by the row's distance from the start of rows. It catches
    // repeated values, and later shows which options were actually typed.
    bool given[row_count] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const OptionRow* r = row_named(a);
        // The whole word is looked up first; only when that fails is it tried as --name=VALUE.
        const OptionRow* inline_value = r ? nullptr : row_with_value(a);
        if (inline_value) r = inline_value;
        if (!r) return usage_failure("unknown argument", a);
        if (r->kind == OptionRow::Kind::answer) return usage_failure("unexpected argument", a);
        bool& seen = given[r - rows];
        // A repeated flag is harmless and accepted, while a repeated value option is refused below
        // because the two values could differ.
        if (r->kind == OptionRow::Kind::flag) {
            seen = true;
            if (const std::string why = r->take(options, {}); !why.empty())
                return usage_failure(why.c_str(), r->name);
            continue;
        }
        if (seen) return usage_failure("repeated argument", r->name);
        seen = true;
        // A next word that is an option is not taken for the value.
        std::string_view value;
        // Only two dashes mark the next word as an option, so --interval -1,2 and --data - both
        // work. A file name that starts with two dashes needs the = form.
        if (inline_value)
            value = a.substr(r->name.size() + 1);
        else if (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--")
            value = argv[++i];
        // Reached with an empty value in three ways: nothing follows the option, another option
        // follows it, or the value was written empty, as in --data= or a quoted empty word.
        if (value.empty()) {
            const std::string what = "missing " + std::string(r->value_name) + " after";
            return usage_failure(what.c_str(), r->name);
        }
        if (const std::string why = r->take(options, value); !why.empty())
            return usage_failure(why.c_str(), value);
    }
    // Own points take the place of the grid and its function.
    if (!options.data.empty()) {
        // Looks at the marks, not at the stored values, since an option typed with its default
        // value could not be told from one left out.
        for (std::size_t i = 0; i < row_count; ++i)
            if (given[i] && (rows[i].name == "--interval" || rows[i].name == "--function" ||
                             rows[i].name == "--points"))
                return usage_failure("--data excludes", rows[i].name);
        // An interactive run reads its keys there.
        if (options.data == "-" && !options.batch && !options.coefficients)
            return usage_failure(
                "standard input holds the keys without --batch or --coefficients, "
                "not the points of --data",
                options.data);
    }
    // The coefficients are the whole answer: nothing is run or drawn with them.
    if (options.coefficients && (options.batch || !options.save_plot.empty()))
        return usage_failure("unexpected argument",
                             options.batch ? std::string_view("--batch") : "--save-plot");
    // The coefficients alone have no table and no account to follow them.
    if (options.coefficients && (options.compare || options.explain))
        return usage_failure("unexpected argument",
                             options.compare ? std::string_view("--compare") : "--explain");
    // Standard output is the screen of a run that is not for a file.
    if (options.save_plot == "-" && !options.batch)
        return usage_failure("the plot on standard output needs", "--batch");
    return -1;
}

void choose_fit(const RunOptions& options, Workspace& w) {
    w.chosen_degree = static_cast<std::uint8_t>(options.degree);
    // An index counted from 0: 2 points give 1.
    w.last_point = options.points - 1;
    w.left_end = options.left_end;
    w.right_end = options.right_end;
    w.function = options.function;
}

int refuse_undefined_points(Workspace& w) {
    if (w.own_data) return -1;  // every x of the data was checked as it was read
    // Needs the interval, the function and the last point already in w; a negative index means
    // that no point was refused.
    const std::int32_t i = first_undefined_point(w);
    if (i < 0) return -1;
    std::fprintf(stderr,
                 "lsqfit: the function is not defined at grid point %d, x = %s: the power "
                 "x^(c2 x + c3) needs x > 0\n",
                 static_cast<int>(i), shortest_decimal(ext_bits(point_x(w, i))).c_str());
    return usage_error;
}
