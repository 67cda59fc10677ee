#pragma once

#include <optional>
#include <vector>

// The least-squares quadratic y = a + b (x - centre) + c (x - centre)^2 through points; how the
// glyph positions along a zone line follow their cells when the page is seen at a slant.
class QuadraticFit
{
public:
    // Nothing for fewer than three distinct x.
    static std::optional<QuadraticFit> through(const std::vector<double>& xs, const std::vector<double>& ys,
                                               double centre);

    double at(double x) const
    {
        const double d = x - m_centre;
        return m_a + m_b * d + m_c * d * d;
    }
    double slopeAt(double x) const { return m_b + 2.0 * m_c * (x - m_centre); }

    QuadraticFit(double centre, double a, double b, double c)
        : m_centre(centre)
        , m_a(a)
        , m_b(b)
        , m_c(c)
    {
    }

private:
    double m_centre;
    double m_a;
    double m_b;
    double m_c;
};
