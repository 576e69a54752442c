/*
 * Fits a polynomial to the tabulated samples by normal equations, in the number type fit_in is
 * asked for. The exact fit is delegated; the extended and binary64 ones each fill a system of
 * their own, have solved_fit eliminate it in place, then read the coefficients from its right
 * side. Residuals, dispersion and deviation follow from those coefficients. System rows and
 * columns count from 1, powers from 0, hence the i + 1 throughout.
 */
#include "core/arithmetic.hpp"

#include <cmath>
#include <vector>

#include "core/arithmetic_exact.hpp"
#include "core/fit.hpp"
#include "core/normal_equations.hpp"
#include "core/solver.hpp"
#include "core/test_function.hpp"
#include "unit/quiet.hpp"
#include "unit/unit.hpp"

namespace {

using Binary64System = LinearSystem<double>;

// v rounded once to binary64; beyond its range infinity or zero, as binary64
// arithmetic itself gives them: the x87 would stop the run there and the
// software type would not, so its faults are masked for the conversion.
double to_binary64(ExtReal v) {
    const UnitQuiet quiet;
    return static_cast<double>(v);
}

// x^e as the 80-bit run forms it, rounded once to binary64.
double binary64_power(ExtReal ln_x, int e) {
    return to_binary64(power_of_ln(ln_x, static_cast<ExtReal>(e)));
}

// The polynomial at x in binary64, in poly_value's order.
double binary64_value(const Vector<double>& c, int degree, ExtReal x) {
    // The logarithm is taken once and serves every power, so x must be positive.
    const ExtReal ln_x = ext_ln(x);
    double s = 0;
    for (int i = 0; i <= degree; ++i) s = binary64_power(ln_x, i) * c[i + 1] + s;
    return s;
}

ArithmeticFit fit_extended(const Workspace& tabulated) {
    // The copy takes all the writes of building and elimination, which leaves the caller's
    // workspace as it was.
    std::vector<Workspace> own(1, tabulated);  // too large for the stack
    Workspace* w = &own[0];
    w->degree = w->chosen_degree;
    w->column_count = static_cast<std::uint8_t>(w->degree + 1);
    build_normal_equations(*w);
    ArithmeticFit result = solved_fit(Arithmetic::extended, *w);
    ArithmeticFit* fit = &result;
    // The degree is the one left after elimination, which may be below the chosen one.
    for (int i = 0; i <= fit->degree; ++i) {
        fit->coefficient[i] = w->rhs[i + 1];
    }
    // As the residual table and the summary form them.
    for (int k = 0; k <= w->last_point; ++k) {
        const ExtReal q = poly_value(*w, point_x(*w, k)) - w->samples[k];
        fit->squared_residual[k] = q * q;
    }
    fit->dispersion = dispersion(*w);
    fit->deviation = ext_sqrt(dispersion(*w));
    // The capture copies the solved system, so the function outlives this call; it must therefore
    // be made after the elimination.
    fit->value = [own](ExtReal x) { return poly_value(own[0], x); };
    return result;
}

ArithmeticFit fit_binary64(const Workspace& w) {
    std::vector<Binary64System> own(1);
    Binary64System* s = &own[0];
    const int m = w.chosen_degree;
    s->degree = static_cast<std::uint8_t>(m);
    s->column_count = static_cast<std::uint8_t>(m + 1);
    const int n = w.last_point;
    ExtReal ln_x[system_capacity];
    double y[system_capacity];
    for (int k = 0; k <= n; ++k) {
        ln_x[k] = ext_ln(point_x(w, k));
        y[k] = to_binary64(w.samples[k]);
    }
    // Exponents run to 2m, the highest r + j in the matrix: degree 2 needs the five sums of x^0 to
    // x^4.
    double power_sum[2 * (system_capacity - 1) + 1];
    double sample_sum[system_capacity];
    for (int e = 0; e <= 2 * m; ++e) {
        double p_sum = 0, y_sum = 0;
        for (int k = 0; k <= n; ++k) {
            const double p = binary64_power(ln_x[k], e);
            p_sum = p + p_sum;
            // The right side has only m + 1 entries, so higher powers are not multiplied by y.
            if (e <= m) y_sum = p * y[k] + y_sum;
        }
        power_sum[e] = p_sum;
        if (e <= m) sample_sum[e] = y_sum;
    }
    for (int r = 0; r <= m; ++r) {
        // An entry depends only on r + j, so for degree 2 nine entries come from five sums, and
        // the matrix is exactly symmetric.
        for (int j = 0; j <= m; ++j) s->normal_matrix[r + 1][j + 1] = power_sum[r + j];
        s->rhs[r + 1] = sample_sum[r];
    }

    ArithmeticFit result = solved_fit(Arithmetic::binary64, *s);
    ArithmeticFit* fit = &result;
    for (int i = 0; i <= fit->degree; ++i) {
        fit->coefficient[i] = ExtReal(s->rhs[i + 1]);
    }
    double sum = 0;
    for (int k = 0; k <= n; ++k) {
        const double q = binary64_value(s->rhs, s->degree, point_x(w, k)) - y[k];
        fit->squared_residual[k] = ExtReal(q * q);
        sum = q * q + sum;
    }
    // The mean is over all n + 1 points, not reduced by the number of coefficients: last_point 9
    // divides by 10.
    const double d = sum / static_cast<double>(n + 1);
    fit->dispersion = ExtReal(d);
    fit->deviation = ExtReal(std::sqrt(d));
    fit->value = [own](ExtReal x) { return ExtReal(binary64_value(own[0].rhs, own[0].degree, x)); };
    return result;
}

}  // namespace

int distinct_abscissae(const Workspace& w) {
    int count = 0;
    for (int i = 0; i <= w.last_point; ++i) {
        bool seen = false;
        // A point counts only if no earlier one has exactly the same x: 1, 2, 2, 3 gives 3.
        for (int j = 0; j < i && !seen; ++j) seen = point_x(w, j) == point_x(w, i);
        if (!seen) ++count;
    }
    return count;
}

ArithmeticFit fit_in(Arithmetic a, const Workspace& w) {
    switch (a) {
        case Arithmetic::exact:
            return fit_exact(w);
        case Arithmetic::binary64:
            return fit_binary64(w);
        case Arithmetic::extended:
            break;
    }
    return fit_extended(w);
}
