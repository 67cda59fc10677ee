/*
 * Turns a page image into the straight, evenly pitched rows of glyphs that may be zone lines. The
 * page is made grey, shrunk if large and thresholded into connected boxes of print; glyph-like
 * boxes are linked to their right neighbours, broken rows are joined across gaps, and each row
 * must then pass tests of count, pitch, height and grid. The helpers pass rows around as indices
 * into one vector of boxes, which must be sorted by centre from left to right before linking and
 * stay unchanged afterwards. They work in the pixels of the shrunken image, and only the finished
 * lines are scaled back to the page's pixels.
 */
#include "services/scanning/mrz/MRZLineLocator.h"

#include "services/scanning/mrz/GrayRaster.h"
#include "services/scanning/mrz/QuadraticFit.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Pages are searched at most this large; the zone's glyphs stay well above the smallest we accept.
constexpr int searchSide = 2000;
// Both limits are in pixels of the searched image, not of the page: on a page 4000 pixels long,
// searched at half size, 7 here means about 14 there.
constexpr int minimumGlyphHeight = 7;
constexpr int maximumGlyphHeight = 200;

// A component's bounds, with all four edges inclusive, and its count of print pixels. Hence the +
// 1 in the sizes and centres: left 10 and right 14 give a width of 5 and a centre of 12.5.
struct Box
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int pixels = 0;

    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    double centreX() const { return (left + right + 1) / 2.0; }
    double centreY() const { return (top + bottom + 1) / 2.0; }
};

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values, so 1, 2, 3, 4 gives 3; an empty list gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Follows the parents to the run that stands for the whole component, pointing entries at their
// grandparents on the way so that later lookups are shorter.
int findRoot(std::vector<int>& parents, int index)
{
    while (parents[size_t(index)] != index) {
        parents[size_t(index)] = parents[size_t(parents[size_t(index)])];
        index = parents[size_t(index)];
    }
    return index;
}

// A stretch of print within one row; both ends are inclusive.
struct Run
{
    int y;
    int left;
    int right;
};

// The 8-connected components of the page's print, as boxes. Print is what is darker than its
// neighbourhood (Sauvola's threshold over a window of 2 * radius + 1 pixels), so that shading and
// tinted paper pass; the page is read row by row, as runs of print.
std::vector<Box> printComponents(const QImage& page)
{
    constexpr int radius = 20;
    const int width = page.width();
    const int height = page.height();
    std::vector<std::int64_t> columnSums(size_t(width), 0);
    std::vector<std::int64_t> columnSquares(size_t(width), 0);
    // Each column keeps its sums over the window's rows only. A row is added with sign 1 as it
    // enters and taken out with -1 as it leaves, so the cost per pixel does not grow with the
    // radius.
    auto addRow = [&](int y, int sign) {
        const uchar* line = page.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            columnSums[size_t(x)] += sign * line[x];
            columnSquares[size_t(x)] += sign * line[x] * line[x];
        }
    };
    // Stops one row short of the window's reach, because the main loop adds row y + radius itself:
    // at y = 0 that is row 20, which completes rows 0 to 20.
    for (int y = 0; y < std::min(radius, height); ++y)
        addRow(y, 1);

    std::vector<Run> runs;
    std::vector<int> parents;
    size_t previousStart = 0;
    for (int y = 0; y < height; ++y) {
        if (y + radius < height)
            addRow(y + radius, 1);
        if (y - radius - 1 >= 0)
            addRow(y - radius - 1, -1);
        // The window is clipped at the page's edges, so the mean must divide by the rows really
        // summed: 21 at y = 0 and 41 well inside the page.
        const int rows = std::min(y + radius, height - 1) - std::max(y - radius, 0) + 1;
        const uchar* line = page.constScanLine(y);
        std::int64_t sum = 0;
        std::int64_t squares = 0;
        for (int x = 0; x < std::min(radius, width); ++x) {
            sum += columnSums[size_t(x)];
            squares += columnSquares[size_t(x)];
        }
        const size_t rowStart = runs.size();
        int runLeft = -1;
        // Goes one step past the last pixel, where ink stays false, so that a run touching the
        // right edge is closed too.
        for (int x = 0; x <= width; ++x) {
            bool ink = false;
            if (x < width) {
                if (x + radius < width) {
                    sum += columnSums[size_t(x + radius)];
                    squares += columnSquares[size_t(x + radius)];
                }
                if (x - radius - 1 >= 0) {
                    sum -= columnSums[size_t(x - radius - 1)];
                    squares -= columnSquares[size_t(x - radius - 1)];
                }
                const int columns = std::min(x + radius, width - 1) - std::max(x - radius, 0) + 1;
                const double count = double(rows) * columns;
                const double mean = double(sum) / count;
                // Rounding can push the variance of flat paper slightly below zero, and the square
                // root would then not be a number.
                const double deviation = std::sqrt(std::max(double(squares) / count - mean * mean, 0.0));
                const double value = line[x];
                // Flat surroundings of mean 200 put the threshold at 150, and a deviation of 64
                // raises it to 175. On dark ground the second test takes over: a mean of 40
                // without deviation gives 30, but print must be below 28.
                ink = value < mean * (1.0 + 0.25 * (deviation / 128.0 - 1.0)) && value < mean - 12.0;
            }
            if (ink && runLeft < 0)
                runLeft = x;
            if (!ink && runLeft >= 0) {
                runs.push_back(Run { y, runLeft, x - 1 });
                // A new run is its own root. This list grows in step with the runs, so one index
                // serves both.
                parents.push_back(int(parents.size()));
                runLeft = -1;
            }
        }
        // Join each run to the runs of the row above that touch it, corners included.
        size_t above = previousStart;
        // Runs in a row are ordered from left to right, so the start of the search above never
        // moves back. The inner loop uses its own index because one run above may touch several
        // runs below.
        for (size_t index = rowStart; index < runs.size(); ++index) {
            const Run& run = runs[index];
            while (above < rowStart && runs[above].right < run.left - 1)
                ++above;
            for (size_t other = above; other < rowStart && runs[other].left <= run.right + 1; ++other) {
                const int a = findRoot(parents, int(index));
                const int b = findRoot(parents, int(other));
                // The smaller index becomes the root, so a component's root is its first run in
                // reading order.
                if (a != b)
                    parents[size_t(std::max(a, b))] = std::min(a, b);
            }
        }
        previousStart = rowStart;
    }

    std::vector<int> boxIndex(runs.size(), -1);
    std::vector<Box> boxes;
    for (size_t index = 0; index < runs.size(); ++index) {
        const Run& run = runs[index];
        const int root = findRoot(parents, int(index));
        if (boxIndex[size_t(root)] < 0) {
            boxIndex[size_t(root)] = int(boxes.size());
            // The pixel count starts at 0 because this same run is added just below, like those
            // that follow.
            boxes.push_back(Box { run.left, run.y, run.right, run.y, 0 });
        }
        Box& box = boxes[size_t(boxIndex[size_t(root)])];
        box.left = std::min(box.left, run.left);
        box.right = std::max(box.right, run.right);
        box.top = std::min(box.top, run.y);
        box.bottom = std::max(box.bottom, run.y);
        box.pixels += run.right - run.left + 1;
    }
    return boxes;
}

bool looksLikeGlyph(const Box& box)
{
    const int width = box.width();
    const int height = box.height();
    if (height < minimumGlyphHeight || height > maximumGlyphHeight)
        return false;
    // A box 20 high may be 3 to 26 wide, which leaves room for narrow glyphs but drops rules and
    // touching words.
    if (width < 2 || width > height * 1.3 || width < height * 0.15)
        return false;
    // The share of the box that is print: thin outlines around empty space fall below the range,
    // solid blocks above it.
    const double fill = double(box.pixels) / double(width * height);
    return fill > 0.08 && fill < 0.85;
}

// Neighbouring glyphs of one zone line: one pitch apart (a glyph is about as tall as the pitch is
// wide), or two where a glyph between them broke apart; at the same height, of a similar size.
bool areNeighbours(const Box& left, const Box& right)
{
    // With a taller box of 20, the centres may be more than 9 and less than 48 apart, and less
    // than 5 apart in height. A box 15 high still matches one of 20, while one of 14 does not.
    const double size = std::max(left.height(), right.height());
    const double along = right.centreX() - left.centreX();
    const double across = std::abs(right.centreY() - left.centreY());
    const double ratio = double(std::max(left.height(), right.height())) / std::min(left.height(), right.height());
    return along > 0.45 * size && along < 2.4 * size && across < 0.25 * size && ratio < 1.4;
}

// Rows of glyphs, each following its nearest right neighbour.
std::vector<std::vector<int>> chains(const std::vector<Box>& glyphs)
{
    // The glyphs must come sorted by centre, since the inner loop stops at the first one too far
    // to the right.
    const int count = int(glyphs.size());
    std::vector<int> right(size_t(count), -1);
    std::vector<int> left(size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        int best = -1;
        for (int j = i + 1; j < count; ++j) {
            // A neighbour is at most 1.4 times as tall, and 2.4 of that away.
            if (glyphs[size_t(j)].centreX() - glyphs[size_t(i)].centreX() > 3.4 * glyphs[size_t(i)].height())
                break;
            if (!areNeighbours(glyphs[size_t(i)], glyphs[size_t(j)]))
                continue;
            if (best < 0 || glyphs[size_t(j)].centreX() < glyphs[size_t(best)].centreX())
                best = j;
        }
        if (best < 0)
            continue;
        const int previous = left[size_t(best)];
        if (previous >= 0) {
            // Keep the nearer of two glyphs that both claim the same neighbour.
            if (glyphs[size_t(previous)].centreX() >= glyphs[size_t(i)].centreX())
                continue;
            // The displaced glyph gets no second choice; its row ends here, and joining may
            // continue it later.
            right[size_t(previous)] = -1;
        }
        left[size_t(best)] = i;
        right[size_t(i)] = best;
    }
    std::vector<std::vector<int>> rows;
    // A row starts at a glyph nobody links to. Links lead strictly rightwards and a glyph has at
    // most one on either side, so the walk ends and puts each glyph in exactly one row.
    for (int i = 0; i < count; ++i) {
        if (left[size_t(i)] >= 0)
            continue;
        std::vector<int> row;
        for (int at = i; at >= 0; at = right[size_t(at)])
            row.push_back(at);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Rows that continue one another across glyphs that were not found or not linked (a stain, glare, a
// scratch): the next row starts a whole number of pitches on, on the same line, with glyphs of the
// same size.
std::vector<std::vector<int>> joined(const std::vector<Box>& glyphs, std::vector<std::vector<int>> rows)
{
    struct Shape
    {
        // Stays 0 for a row of one glyph, which has no steps; the length checks below keep such
        // rows from being compared.
        double pitch = 0.0;
        double height = 0.0;
    };
    auto shape = [&](const std::vector<int>& row) {
        std::vector<double> steps;
        std::vector<double> heights;
        for (size_t i = 0; i < row.size(); ++i) {
            heights.push_back(glyphs[size_t(row[i])].height());
            if (i > 0)
                steps.push_back(glyphs[size_t(row[i])].centreX() - glyphs[size_t(row[i - 1])].centreX());
        }
        return Shape { median(steps), median(heights) };
    };
    // Leftmost rows come first, so a row is grown from its left end before its later pieces get a
    // turn of their own.
    std::sort(rows.begin(), rows.end(), [&](const std::vector<int>& a, const std::vector<int>& b) {
        return glyphs[size_t(a.front())].centreX() < glyphs[size_t(b.front())].centreX();
    });
    std::vector<bool> taken(rows.size(), false);
    for (size_t a = 0; a < rows.size(); ++a) {
        if (taken[a] || rows[a].size() < 3)
            continue;
        // Each join moves the row's end and may change its medians, so the search starts over with
        // fresh values until nothing more fits.
        for (bool grown = true; grown;) {
            grown = false;
            const Shape left = shape(rows[a]);
            const Box& end = glyphs[size_t(rows[a].back())];
            const Box& beforeEnd = glyphs[size_t(rows[a][rows[a].size() - 2])];
            // The last two glyphs always come from one chain, as appended rows have at least two,
            // so their centres differ in x and the division holds.
            const double slope = (end.centreY() - beforeEnd.centreY()) / (end.centreX() - beforeEnd.centreX());
            for (size_t b = 0; b < rows.size(); ++b) {
                if (b == a || taken[b] || rows[b].size() < 2)
                    continue;
                const Box& start = glyphs[size_t(rows[b].front())];
                // The distance in pitches: with a pitch of 20, a row starting 62 further on gives
                // 3.1 and passes as three cells with two glyphs lost, while 70 gives 3.5 and
                // fails. At most four glyphs may be lost between two rows.
                const double cells = (start.centreX() - end.centreX()) / left.pitch;
                const Shape right = shape(rows[b]);
                if (cells < 0.7 || cells > 5.3 || std::abs(cells - std::round(cells)) > 0.3
                    || std::abs(end.centreY() + slope * (start.centreX() - end.centreX()) - start.centreY())
                        > 0.3 * left.height
                    || std::abs(right.height / left.height - 1.0) > 0.25
                    || std::abs(right.pitch / left.pitch - 1.0) > 0.15)
                    continue;
                rows[a].insert(rows[a].end(), rows[b].begin(), rows[b].end());
                taken[b] = true;
                grown = true;
                break;
            }
        }
    }
    std::vector<std::vector<int>> result;
    for (size_t row = 0; row < rows.size(); ++row) {
        if (!taken[row])
            result.push_back(std::move(rows[row]));
    }
    return result;
}

struct Fit
{
    double intercept = 0.0;
    double slope = 0.0;
};

// Least squares through the centres, done twice: the second round leaves out glyphs further than
// the tolerance from the first line, so a few misshapen boxes do not tilt the result. Gives
// nothing when fewer than two glyphs remain or all share one x.
std::optional<Fit> fitCentres(const std::vector<Box>& glyphs, const std::vector<int>& row, double tolerance)
{
    std::vector<int> used = row;
    Fit fit;
    for (int round = 0; round < 2; ++round) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int index : used) {
            const double x = glyphs[size_t(index)].centreX();
            const double y = glyphs[size_t(index)].centreY();
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double n = double(used.size());
        const double denominator = n * sxx - sx * sx;
        if (used.size() < 2 || denominator <= 0.0)
            return std::nullopt;
        fit.slope = (n * sxy - sx * sy) / denominator;
        fit.intercept = (sy - fit.slope * sx) / n;
        std::vector<int> kept;
        for (int index : used) {
            const Box& box = glyphs[size_t(index)];
            if (std::abs(fit.intercept + fit.slope * box.centreX() - box.centreY()) <= tolerance)
                kept.push_back(index);
        }
        used = std::move(kept);
    }
    return fit;
}

// A zone line: enough glyphs of one height whose centres step by one pitch nearly every time.
std::optional<MRZTextLine> zoneLine(const std::vector<Box>& glyphs, const std::vector<int>& row, double scale)
{
    if (int(row.size()) < MRZLineLocator::minimumGlyphs)
        return std::nullopt;
    std::vector<double> heights;
    std::vector<double> steps;
    for (size_t i = 0; i < row.size(); ++i) {
        heights.push_back(glyphs[size_t(row[i])].height());
        if (i > 0)
            steps.push_back(glyphs[size_t(row[i])].centreX() - glyphs[size_t(row[i - 1])].centreX());
    }
    const double height = median(heights);
    const double typicalStep = median(steps);
    double evenSum = 0.0;
    int even = 0;
    for (double step : steps) {
        // Steps over a lost glyph are about twice the typical one and stay out of the mean; with a
        // typical step of 20, only those between 16 and 24 count.
        if (std::abs(step - typicalStep) < 0.2 * typicalStep) {
            evenSum += step;
            ++even;
        }
    }
    const auto alike = std::count_if(heights.begin(), heights.end(),
                                     [height](double h) { return h > 0.75 * height && h < 1.3 * height; });
    // This must come before the division below: a row that passes has at least one even step. Of
    // 29 steps, 24 must be even.
    if (double(even) < 0.8 * double(steps.size()) || double(alike) < 0.8 * double(heights.size()))
        return std::nullopt;
    // Centres lie on whole pixels; the mean of the even steps is finer than any one of them.
    const double pitch = evenSum / even;
    // Every glyph of a zone line sits in its cell, so the row follows one grid throughout (a slowly
    // changing pitch allowed, for a page seen at a slant); the gaps between words in fixed-pitch or
    // upper-case text put the glyphs after them off it.
    std::vector<double> cells { 0.0 };
    std::vector<double> positions { 0.0 };
    for (double step : steps) {
        // Numbers the cells by rounding: steps of 20, 41 and 19 at a pitch of 20 give cells 0, 1,
        // 3 and 4. At least one cell is added each time, so two boxes closer than half a pitch
        // never share a number.
        cells.push_back(cells.back() + std::max(1.0, std::round(step / pitch)));
        positions.push_back(positions.back() + step);
    }
    const std::optional<QuadraticFit> grid = QuadraticFit::through(cells, positions, cells.back() / 2.0);
    if (!grid)
        return std::nullopt;
    std::vector<double> offGrid;
    for (size_t i = 0; i < cells.size(); ++i)
        offGrid.push_back(std::abs(grid->at(cells[i]) - positions[i]));
    const auto onGrid
        = std::count_if(offGrid.begin(), offGrid.end(), [pitch](double off) { return off < 0.15 * pitch; });
    // At a pitch of 20 a centre may be off by less than 3 pixels, and 27 of 30 glyphs must manage
    // that.
    if (double(onGrid) < 0.9 * double(cells.size()))
        return std::nullopt;
    const std::optional<Fit> fit = fitCentres(glyphs, row, 0.2 * height);
    if (!fit)
        return std::nullopt;
    // The glyph centres' feet on the fitted line.
    const double length = std::sqrt(1.0 + fit->slope * fit->slope);
    // Projects a centre at right angles onto the line, then scales it to the page. With slope 0.1
    // and intercept 0, the centre (100, 20) lands at about (101, 10.1) before scaling.
    auto foot = [&](const Box& box) {
        const double along = (box.centreX() + fit->slope * (box.centreY() - fit->intercept)) / length;
        const double x = along / length;
        return QPointF(x * scale, (fit->intercept + fit->slope * x) * scale);
    };
    MRZTextLine line;
    line.first = foot(glyphs[size_t(row.front())]);
    line.last = foot(glyphs[size_t(row.back())]);
    line.glyphHeight = height * scale;
    // The steps were measured along x alone; the length factor turns them into distances along the
    // tilted line.
    line.pitch = pitch * length * scale;
    // Distances from the first glyph in page pixels, starting at 0, in the row's order.
    for (int index : row)
        line.glyphPositions.append(QLineF(line.first, foot(glyphs[size_t(index)])).length());
    return line;
}

} // namespace

QList<MRZTextLine> MRZLineLocator::locate(const QImage& page)
{
    return locate(page, page.rect());
}

QList<MRZTextLine> MRZLineLocator::locate(const QImage& page, const QRect& region)
{
    if (page.isNull())
        return {};
    const int longest = std::max(page.width(), page.height());
    // Pages are only ever shrunk: a longest side of 3000 gives 1.5, one of 1200 stays as it is.
    const double factor = longest > searchSide ? double(longest) / searchSide : 1.0;
    QImage small = GrayRaster::grayscale(page);
    if (factor > 1.0)
        small = small.scaled(page.size() / factor, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Taken from the real widths, because the shrunken size is rounded to whole pixels and may
    // differ slightly from the factor.
    const double scale = double(page.width()) / small.width();
    std::vector<Box> glyphs;
    for (const Box& box : printComponents(small)) {
        // The region is in page pixels, so the centre is scaled first. Components are found on the
        // whole page, so the region's border cuts no glyph and changes no threshold.
        if (looksLikeGlyph(box) && region.contains(QPoint(int(box.centreX() * scale), int(box.centreY() * scale))))
            glyphs.push_back(box);
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const Box& a, const Box& b) { return a.centreX() < b.centreX(); });

    QList<MRZTextLine> lines;
    for (const std::vector<int>& row : joined(glyphs, chains(glyphs))) {
        if (auto line = zoneLine(glyphs, row, scale))
            lines.append(*line);
    }
    // The sum of both ends orders tilted lines by their middle height: ends at 100 and 140 come
    // before ends at 130 and 170, though the first line's end is lower than the second one's
    // start.
    std::sort(lines.begin(), lines.end(), [](const MRZTextLine& a, const MRZTextLine& b) {
        return a.first.y() + a.last.y() < b.first.y() + b.last.y();
    });
    return lines;
}
