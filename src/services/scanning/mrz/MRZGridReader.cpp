#include "services/scanning/mrz/MRZGridReader.h"

#include "services/scanning/mrz/GrayRaster.h"
#include "services/scanning/mrz/OCRBGlyphTemplates.h"
#include "services/scanning/mrz/QuadraticFit.h"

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

// An 8-bit grey page, sampled between its pixels.
class GreyPage
{
public:
    explicit GreyPage(const QImage& page)
        : m_bits(page.constBits())
        , m_bytesPerLine(page.bytesPerLine())
        , m_width(page.width())
        , m_height(page.height())
    {
    }

    // Bilinear, white paper outside the page.
    float sample(double x, double y) const
    {
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        const int x0 = int(fx);
        const int y0 = int(fy);
        const float tx = float(x - fx);
        const float ty = float(y - fy);
        const float top = at(x0, y0) * (1.0f - tx) + at(x0 + 1, y0) * tx;
        const float bottom = at(x0, y0 + 1) * (1.0f - tx) + at(x0 + 1, y0 + 1) * tx;
        return top * (1.0f - ty) + bottom * ty;
    }

private:
    float at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return 255.0f;
        return float(m_bits[qsizetype(y) * m_bytesPerLine + x]);
    }

    const uchar* m_bits;
    qsizetype m_bytesPerLine;
    int m_width;
    int m_height;
};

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
GrayRaster strip(const GreyPage& page, const Grid& grid, const OCRBGlyphTemplates& glyphs, int padX, int padY)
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
                    sum += page.sample(point.x() - 0.5, point.y() - 0.5);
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
        const int width = m_glyphs.width();
        const int height = m_glyphs.height();
        GlyphScores scores {};
        float* dots = scores.data();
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
                    dots[glyph] += value * weights[glyph];
            }
            sum += rowSum;
            squares += rowSquares;
        }
        const double count = double(width) * height;
        const double variance = squares - sum * sum / count;
        // A blank window matches nothing.
        if (variance < count) {
            scores.fill(0.0f);
            return scores;
        }
        const float scale = float(1.0 / std::sqrt(variance));
        for (int glyph = 0; glyph < OCRBGlyphTemplates::stride; ++glyph)
            dots[glyph] *= scale;
        return scores;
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

constexpr size_t alphabetSize = size_t(OCRBGlyphTemplates::alphabet.size());

// The scores of one cell's window at each position searched, kept while the cell is matched.
class CellSearch
{
public:
    CellSearch(const CellMatcher& matcher, int slack)
        : m_matcher(matcher)
        , m_slack(slack)
        , m_columns(2 * slack + 1)
        , m_scores(size_t(m_columns * (2 * verticalSlack + 1)))
        , m_done(m_scores.size())
    {
    }

    int slack() const { return m_slack; }

    void moveTo(int left, int top)
    {
        m_left = left;
        m_top = top;
        std::fill(m_done.begin(), m_done.end(), false);
    }

    const float* scoresAt(int dx, int dy)
    {
        const size_t index = size_t((dy + verticalSlack) * m_columns + dx + m_slack);
        if (!m_done[index]) {
            m_scores[index] = m_matcher.scores(m_left + dx, m_top + dy);
            m_done[index] = true;
        }
        return m_scores[index].data();
    }

private:
    const CellMatcher& m_matcher;
    int m_slack;
    int m_columns;
    int m_left = 0;
    int m_top = 0;
    std::vector<GlyphScores> m_scores;
    std::vector<bool> m_done;
};

// The glyph that fits the cell best, its window moved about the cell's place: first every other
// position with every glyph, then the positions around the leading glyphs' best ones.
CellMatch matchCell(CellSearch& search)
{
    const int slack = search.slack();
    struct Best
    {
        float score = -2.0f;
        int dx = 0;
        int dy = 0;
    };
    std::array<Best, alphabetSize> perGlyph {};
    for (int dy = 1 - verticalSlack; dy < verticalSlack; dy += 2) {
        for (int dx = -slack; dx <= slack; dx += 2) {
            const float* scores = search.scoresAt(dx, dy);
            for (size_t glyph = 0; glyph < alphabetSize; ++glyph) {
                if (scores[glyph] > perGlyph[glyph].score)
                    perGlyph[glyph] = Best { scores[glyph], dx, dy };
            }
        }
    }
    std::array<size_t, alphabetSize> order {};
    for (size_t glyph = 0; glyph < alphabetSize; ++glyph)
        order[glyph] = glyph;
    std::partial_sort(order.begin(), order.begin() + refinedTemplates, order.end(),
                      [&](size_t a, size_t b) { return perGlyph[a].score > perGlyph[b].score; });
    CellMatch best { qsizetype(order.front()), perGlyph[order.front()].score };
    for (size_t rank = 0; rank < refinedTemplates; ++rank) {
        const Best coarse = perGlyph[order[rank]];
        for (int dy = std::max(coarse.dy - 1, -verticalSlack); dy <= std::min(coarse.dy + 1, verticalSlack); ++dy) {
            for (int dx = std::max(coarse.dx - 1, -slack); dx <= std::min(coarse.dx + 1, slack); ++dx) {
                const float* scores = search.scoresAt(dx, dy);
                for (size_t glyph = 0; glyph < alphabetSize; ++glyph) {
                    if (scores[glyph] > best.score)
                        best = CellMatch { qsizetype(glyph), scores[glyph] };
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
    const GrayRaster resampled = strip(GreyPage(page), grid, glyphs, padX, padY);
    const CellMatcher matcher(resampled, glyphs);
    CellSearch search(matcher, padX - 1);
    MRZGridReading reading;
    double total = 0.0;
    int matched = 0;
    for (int cell = 0; cell < grid.cells; ++cell) {
        if (cell % step != 0 && cell != grid.cells - 1)
            continue;
        search.moveTo(padX + cell * glyphs.pitch() + glyphs.inset(), padY);
        const CellMatch match = matchCell(search);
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
        // Glyphs the locator lost at either end, when the found ones span fewer cells.
        const int missing = cells - spanned;
        const bool fits = missing >= 0 && missing <= 2;
        bool fitted = false;
        for (int before = 0; fits && found.size() >= 3 && before <= missing; ++before) {
            if (auto grid = fittedGrid(line, found, cells, before)) {
                grids.push_back(std::move(*grid));
                fitted = true;
            }
        }
        if (fitted)
            continue;
        // The line's ends as the grid's ends, whatever the found glyphs say.
        grids.push_back(evenGrid(line, cells, 0.0, length));
        for (int before = 0; fits && missing > 0 && before <= missing; ++before)
            grids.push_back(evenGrid(line, cells, -before * line.pitch, length + (missing - before) * line.pitch));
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
