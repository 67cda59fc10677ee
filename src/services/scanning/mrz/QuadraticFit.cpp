/*
 * Sums the powers of each point's distance from the centre into a 3 x 4 augmented matrix, reduces
 * it to a diagonal and reads off the three coefficients.
 */
#include "services/scanning/mrz/QuadraticFit.h"

#include <cmath>

std::optional<QuadraticFit> QuadraticFit::through(const std::vector<double>& xs, const std::vector<double>& ys,
                                                  double centre)
{
    // The normal equations, solved by Gauss-Jordan elimination.
    double m[3][4] = {};
    for (size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        const double d = xs[i] - centre;
        const double powers[3] = { 1.0, d, d * d };
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                m[row][column] += powers[row] * powers[column];
            m[row][3] += powers[row] * ys[i];
        }
    }
    for (int pivot = 0; pivot < 3; ++pivot) {
        // A pivot near zero means the points do not settle all three terms, as with two distinct
        // x.
        if (std::abs(m[pivot][pivot]) < 1e-9)
            return std::nullopt;
        for (int row = 0; row < 3; ++row) {
            if (row == pivot)
                continue;
            const double factor = m[row][pivot] / m[pivot][pivot];
            for (int column = pivot; column < 4; ++column)
                m[row][column] -= factor * m[pivot][column];
        }
    }
    // Only the diagonal is left, so each coefficient is its row's right side over its pivot.
    return QuadraticFit(centre, m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]);
}
