#include "features/documents/mrz/MRZGridReader.h"

#include "features/documents/mrz/GrayRaster.h"
#include "features/documents/mrz/OCRBGlyphTemplates.h"
#include "features/documents/mrz/QuadraticFit.h"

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

// Where a grid's cells lie: the centre of cell k (fractions between cells) at the distance
// centres.at(k) from `origin` along `along`. A quadratic follows the pitch's drift along a line
// photographed at a slant; an even grid is a straight line.
struct Grid
{
    QPointF origin;
    QPointF along;
    int cells = 0;
    QuadraticFit centres;

    double position(double cell) const { return centres.at(cell); }
    double pitch(double cell) const { return centres.slopeAt(cell); }
};

// The line resampled upright with one template pitch per cell, each part at the scale of its own
// pitch, the centre line on the templates' middle row.
GrayRaster strip(const QImage& page, const Grid& grid, const OCRBGlyphTemplates& glyphs, int padX, int padY)
{
    const QPointF across(-grid.along.y(), grid.along.x());
    const double firstCentre = padX + glyphs.pitch() / 2.0;
    const double middle = padY + glyphs.height() / 2 + 0.5;
    const int samples
        = std::max(1, int(std::ceil(std::max(grid.pitch(0), grid.pitch(grid.cells - 1)) / glyphs.pitch() - 0.25)));

    GrayRaster result(grid.cells * glyphs.pitch() + 2 * padX, glyphs.height() + 2 * padY, 0.0f);
    for (int u = 0; u < result.width(); ++u) {
        for (int sx = 0; sx < samples; ++sx) {
            const double cell = (u + (sx + 0.5) / samples - firstCentre) / glyphs.pitch();
            const QPointF centre = grid.origin + grid.along * grid.position(cell);
            const double scale = grid.pitch(cell) / glyphs.pitch();
            for (int v = 0; v < result.height(); ++v) {
                float sum = 0.0f;
                for (int sy = 0; sy < samples; ++sy) {
                    // Continuous page coordinates; pixels are sampled at their centres.
                    const QPointF point = centre + across * ((v + (sy + 0.5) / samples - middle) * scale);
                    sum += sample(page, point.x() - 0.5, point.y() - 0.5);
                }
                result.at(u, v) += sum;
            }
        }
        for (int v = 0; v < result.height(); ++v)
            result.at(u, v) /= float(samples * samples);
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
    std::partial_sort(order.begin(), order.begin() + refinedTemplates, order.end(),
                      [&](qsizetype a, qsizetype b) { return perGlyph[size_t(a)].score > perGlyph[size_t(b)].score; });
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
MRZGridReading readGrid(const QImage& page, const Grid& grid, const OCRBGlyphTemplates& glyphs, int step)
{
    const int padX = horizontalPad(glyphs);
    const int padY = verticalSlack;
    const GrayRaster resampled = strip(page, grid, glyphs, padX, padY);
    const CellMatcher matcher(resampled, glyphs);
    MRZGridReading reading;
    double total = 0.0;
    int matched = 0;
    for (int cell = 0; cell < grid.cells; ++cell) {
        if (cell % step != 0 && cell != grid.cells - 1)
            continue;
        const CellMatch match = matchCell(matcher, padX + cell * glyphs.pitch(), padY, padX - 1);
        reading.text += OCRBGlyphTemplates::alphabet[match.glyph];
        total += match.score;
        ++matched;
    }
    reading.score = total / matched;
    return reading;
}

Grid evenGrid(const MRZTextLine& line, int cells, double from, double to)
{
    return Grid { line.first, (line.last - line.first) / line.axis().length(), cells,
                  QuadraticFit(0.0, from, (to - from) / (cells - 1), 0.0) };
}

// A grid through the found glyphs, `before` cells ahead of the first: the cells' centres follow a
// quadratic fitted to the glyphs, which absorbs the pitch's drift on a page photographed at a slant.
std::optional<Grid> fittedGrid(const MRZTextLine& line, const QList<int>& found, int cells, int before)
{
    std::vector<double> indices;
    for (int cell : found)
        indices.push_back(cell + before);
    const std::optional<QuadraticFit> fit = QuadraticFit::through(
        indices, std::vector<double>(line.glyphPositions.begin(), line.glyphPositions.end()), (cells - 1) / 2.0);
    if (!fit)
        return std::nullopt;
    const Grid grid { line.first, (line.last - line.first) / line.axis().length(), cells, *fit };
    // A pitch that shrinks to half of the line's or swells to double is no reading of this line.
    for (int end : { 0, cells - 1 }) {
        if (grid.pitch(end) < 0.5 * line.pitch || grid.pitch(end) > 2.0 * line.pitch)
            return std::nullopt;
    }
    return grid;
}

} // namespace

MRZGridReading MRZGridReader::read(const QImage& page, const MRZTextLine& line, int cells,
                                   const OCRBGlyphTemplates& glyphs)
{
    const double length = line.axis().length();
    if (!glyphs.isValid() || cells < 2 || length < 1.0 || page.isNull())
        return {};
    return readGrid(GrayRaster::grayscale(page), evenGrid(line, cells, 0.0, length), glyphs, 1);
}

MRZGridReading MRZGridReader::read(const QImage& anyPage, const MRZTextLine& line, const OCRBGlyphTemplates& glyphs)
{
    const double length = line.axis().length();
    if (!glyphs.isValid() || length < 1.0 || line.pitch <= 0.0 || anyPage.isNull())
        return {};
    const QImage page = GrayRaster::grayscale(anyPage);
    const QList<int> found = line.glyphCells();
    const int spanned = found.empty() ? int(std::lround(length / line.pitch)) + 1 : found.back() + 1;
    std::vector<Grid> grids;
    for (int cells : cellCounts) {
        // The line's ends as the grid's ends, whatever the found glyphs say.
        grids.push_back(evenGrid(line, cells, 0.0, length));
        // Glyphs the locator lost at either end.
        const int missing = cells - spanned;
        if (missing < 0 || missing > 2)
            continue;
        for (int before = 0; before <= missing; ++before) {
            if (found.size() >= 3) {
                if (auto grid = fittedGrid(line, found, cells, before))
                    grids.push_back(std::move(*grid));
            } else if (missing > 0) {
                grids.push_back(evenGrid(line, cells, -before * line.pitch, length + (missing - before) * line.pitch));
            }
        }
    }
    // A wrong grid drifts off the glyphs within a few cells, so a sample of cells ranks the grids.
    const Grid* best = nullptr;
    double bestScore = -1.0;
    for (const Grid& grid : grids) {
        const double score = readGrid(page, grid, glyphs, rankingStep).score;
        if (score > bestScore) {
            bestScore = score;
            best = &grid;
        }
    }
    return readGrid(page, *best, glyphs, 1);
}
