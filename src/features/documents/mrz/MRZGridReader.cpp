#include "features/documents/mrz/MRZGridReader.h"

#include "features/documents/mrz/GrayRaster.h"
#include "features/documents/mrz/OCRBGlyphTemplates.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// How far a glyph may sit from its cell's centre, as a share of the pitch, and in rows.
constexpr double horizontalSlack = 0.25;
constexpr int verticalSlack = 3;
// Templates that get the fine search around their best coarse position.
constexpr size_t refinedTemplates = 4;
// Cells sampled to rank the grids of different lengths.
constexpr int rankingStep = 3;

// Bilinear, white paper outside the page; `page` is 8-bit grey.
float sample(const QImage& page, double x, double y)
{
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int x0 = int(fx);
    const int y0 = int(fy);
    const float tx = float(x - fx);
    const float ty = float(y - fy);
    auto value = [&page](int px, int py) {
        return px < 0 || py < 0 || px >= page.width() || py >= page.height() ? 255.0f
                                                                              : float(page.constScanLine(py)[px]);
    };
    const float top = value(x0, y0) * (1.0f - tx) + value(x0 + 1, y0) * tx;
    const float bottom = value(x0, y0 + 1) * (1.0f - tx) + value(x0 + 1, y0 + 1) * tx;
    return top * (1.0f - ty) + bottom * ty;
}

// The line resampled upright, one template pitch per cell, the centre line on the templates' middle row.
GrayRaster strip(const QImage& page, const MRZTextLine& line, int cells, const OCRBGlyphTemplates& glyphs,
                 int padX, int padY)
{
    const QLineF axis = line.axis();
    const double length = axis.length();
    const double scale = length / (cells - 1) / glyphs.pitch();
    const QPointF along = (line.last - line.first) / length;
    const QPointF across(-along.y(), along.x());
    const double firstCentre = padX + glyphs.pitch() / 2.0;
    const double middle = padY + glyphs.height() / 2 + 0.5;
    const int samples = std::max(1, int(std::ceil(scale - 0.25)));

    GrayRaster result(cells * glyphs.pitch() + 2 * padX, glyphs.height() + 2 * padY);
    for (int v = 0; v < result.height(); ++v) {
        for (int u = 0; u < result.width(); ++u) {
            float sum = 0.0f;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = u + (sx + 0.5) / samples - firstCentre;
                    const double y = v + (sy + 0.5) / samples - middle;
                    // Continuous page coordinates; the raster samples at pixel centres.
                    const QPointF point = line.first + along * (x * scale) + across * (y * scale);
                    sum += sample(page, point.x() - 0.5, point.y() - 0.5);
                }
            }
            result.at(u, v) = sum / float(samples * samples);
        }
    }
    return result.blurred();
}

using GlyphScores = std::array<float, OCRBGlyphTemplates::stride>;

// Normalised cross-correlation of the windows of one strip with every glyph at once.
class CellMatcher
{
public:
    CellMatcher(const GrayRaster& strip, const OCRBGlyphTemplates& glyphs)
        : m_strip(strip)
        , m_glyphs(glyphs)
    {
    }

    GlyphScores scores(int left, int top) const
    {
        const int width = m_glyphs.pitch();
        const int height = m_glyphs.height();
        GlyphScores dots {};
        double sum = 0.0;
        double squares = 0.0;
        for (int y = 0; y < height; ++y) {
            const float* window = &m_strip.pixels()[size_t(top + y) * size_t(m_strip.width()) + size_t(left)];
            float rowSum = 0.0f;
            float rowSquares = 0.0f;
            for (int x = 0; x < width; ++x) {
                const float value = window[x];
                rowSum += value;
                rowSquares += value * value;
                const float* weights = m_glyphs.weights(x, y);
                for (int glyph = 0; glyph < OCRBGlyphTemplates::stride; ++glyph)
                    dots[size_t(glyph)] += value * weights[glyph];
            }
            sum += rowSum;
            squares += rowSquares;
        }
        const double count = double(width) * height;
        const double variance = squares - sum * sum / count;
        // A blank window matches nothing.
        if (variance < count) {
            dots.fill(0.0f);
            return dots;
        }
        const float scale = float(1.0 / std::sqrt(variance));
        for (float& dot : dots)
            dot *= scale;
        return dots;
    }

private:
    const GrayRaster& m_strip;
    const OCRBGlyphTemplates& m_glyphs;
};

struct CellMatch
{
    qsizetype glyph = 0;
    double score = -1.0;
};

// The glyph that fits one cell best, its window moved about the cell's place: first every other
// position with every glyph, then the positions around the leading glyphs' best ones.
CellMatch matchCell(const CellMatcher& matcher, int left, int top, int slack)
{
    const qsizetype alphabetSize = OCRBGlyphTemplates::alphabet.size();
    const int columns = 2 * slack + 1;
    const int rows = 2 * verticalSlack + 1;
    std::vector<std::optional<GlyphScores>> cache(size_t(columns * rows));
    auto scoresAt = [&](int dx, int dy) -> const GlyphScores& {
        std::optional<GlyphScores>& entry = cache[size_t((dy + verticalSlack) * columns + dx + slack)];
        if (!entry)
            entry = matcher.scores(left + dx, top + dy);
        return *entry;
    };
    struct Best
    {
        float score = -2.0f;
        int dx = 0;
        int dy = 0;
    };
    std::vector<Best> perGlyph(static_cast<size_t>(alphabetSize));
    for (int dy = 1 - verticalSlack; dy < verticalSlack; dy += 2) {
        for (int dx = -slack; dx <= slack; dx += 2) {
            const GlyphScores& scores = scoresAt(dx, dy);
            for (qsizetype glyph = 0; glyph < alphabetSize; ++glyph) {
                if (scores[size_t(glyph)] > perGlyph[size_t(glyph)].score)
                    perGlyph[size_t(glyph)] = Best { scores[size_t(glyph)], dx, dy };
            }
        }
    }
    std::vector<qsizetype> order(static_cast<size_t>(alphabetSize));
    for (qsizetype glyph = 0; glyph < alphabetSize; ++glyph)
        order[size_t(glyph)] = glyph;
    std::partial_sort(order.begin(), order.begin() + refinedTemplates, order.end(), [&](qsizetype a, qsizetype b) {
        return perGlyph[size_t(a)].score > perGlyph[size_t(b)].score;
    });
    CellMatch best { order.front(), perGlyph[size_t(order.front())].score };
    for (size_t rank = 0; rank < refinedTemplates; ++rank) {
        const Best coarse = perGlyph[size_t(order[rank])];
        for (int dy = std::max(coarse.dy - 1, -verticalSlack); dy <= std::min(coarse.dy + 1, verticalSlack); ++dy) {
            for (int dx = std::max(coarse.dx - 1, -slack); dx <= std::min(coarse.dx + 1, slack); ++dx) {
                const GlyphScores& scores = scoresAt(dx, dy);
                for (qsizetype glyph = 0; glyph < alphabetSize; ++glyph) {
                    if (scores[size_t(glyph)] > best.score)
                        best = CellMatch { glyph, scores[size_t(glyph)] };
                }
            }
        }
    }
    return best;
}

int horizontalPad(const OCRBGlyphTemplates& glyphs)
{
    return int(std::round(horizontalSlack * glyphs.pitch())) + 1;
}

// Every `step`-th cell and the last one; all cells for a step of 1.
MRZGridReading readLine(const QImage& page, const MRZTextLine& line, int cells, const OCRBGlyphTemplates& glyphs,
                        int step)
{
    const int padX = horizontalPad(glyphs);
    const int padY = verticalSlack;
    const GrayRaster resampled = strip(page, line, cells, glyphs, padX, padY);
    const CellMatcher matcher(resampled, glyphs);
    MRZGridReading reading;
    double total = 0.0;
    int matched = 0;
    for (int cell = 0; cell < cells; ++cell) {
        if (cell % step != 0 && cell != cells - 1)
            continue;
        const CellMatch match = matchCell(matcher, padX + cell * glyphs.pitch(), padY, padX - 1);
        reading.text += OCRBGlyphTemplates::alphabet[match.glyph];
        total += match.score;
        ++matched;
    }
    reading.score = total / matched;
    return reading;
}

} // namespace

MRZGridReading MRZGridReader::read(const QImage& page, const MRZTextLine& line, int cells,
                                   const OCRBGlyphTemplates& glyphs)
{
    if (!glyphs.isValid() || cells < 2 || line.axis().length() < 1.0 || page.isNull())
        return {};
    return readLine(GrayRaster::grayscale(page), line, cells, glyphs, 1);
}

MRZGridReading MRZGridReader::read(const QImage& anyPage, const MRZTextLine& line, const OCRBGlyphTemplates& glyphs)
{
    const double length = line.axis().length();
    if (!glyphs.isValid() || length < 1.0 || anyPage.isNull())
        return {};
    const QImage page = GrayRaster::grayscale(anyPage);
    const QPointF along = (line.last - line.first) / length;
    // Glyphs that the locator lost at either end, judged from its pitch.
    const int found = line.pitch > 0.0 ? int(std::lround(length / line.pitch)) + 1 : 0;
    std::vector<std::pair<MRZTextLine, int>> grids;
    for (int cells : cellCounts) {
        grids.emplace_back(line, cells);
        const int missing = cells - found;
        if (missing < 1 || missing > 2)
            continue;
        for (int before = 0; before <= missing; ++before) {
            MRZTextLine grid = line;
            grid.first -= along * (before * line.pitch);
            grid.last += along * ((missing - before) * line.pitch);
            grids.emplace_back(grid, cells);
        }
    }
    // A wrong grid drifts off the glyphs within a few cells, so a sample of cells ranks the grids.
    const std::pair<MRZTextLine, int>* best = nullptr;
    double bestScore = -1.0;
    for (const auto& grid : grids) {
        const double score = readLine(page, grid.first, grid.second, glyphs, rankingStep).score;
        if (score > bestScore) {
            bestScore = score;
            best = &grid;
        }
    }
    return readLine(page, best->first, best->second, glyphs, 1);
}
