// Built as a shared module of its own (see PageOutlineModule.h), linking OpenCV's core and image
// processing and nothing of ours.
#include "platform/pageoutline/PageOutlineModule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#define MORAVELLE_OUTLINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Quad = std::array<cv::Point2d, 4>;

struct Candidate
{
    Quad corners;
    double confidence = 0;
    double area = 0;
};

// A candidate must cover this share of the picture to be looked at; smaller shapes are the
// page's own content (photos, boxes) or noise.
constexpr double smallestShare = 0.05;
// Contrast (grey levels) across a side, between points a few pixels inside and outside it, that
// counts as an edge of the page.
constexpr double edgeContrast = 22;
// A quad that clears these is a clear page and wins over a light border.
constexpr double clearConfidence = 0.6;
constexpr double clearShare = 0.12;

double cross(cv::Point2d a, cv::Point2d b)
{
    return a.x * b.y - a.y * b.x;
}

// The corners ordered top left, top right, bottom right, bottom left: clockwise on screen, starting
// with the corner nearest the top left of the picture.
Quad ordered(std::array<cv::Point2d, 4> points)
{
    cv::Point2d centre(0, 0);
    for (const cv::Point2d& p : points)
        centre += p * 0.25;
    std::sort(points.begin(), points.end(), [&](cv::Point2d a, cv::Point2d b) {
        return std::atan2(a.y - centre.y, a.x - centre.x) < std::atan2(b.y - centre.y, b.x - centre.x);
    });
    // atan2 with y downwards runs clockwise on screen; start at the corner with the smallest x + y.
    const auto first = std::min_element(points.begin(), points.end(),
                                        [](cv::Point2d a, cv::Point2d b) { return a.x + a.y < b.x + b.y; });
    std::rotate(points.begin(), first, points.end());
    return points;
}

bool convex(const Quad& q)
{
    double sign = 0;
    for (int i = 0; i < 4; ++i) {
        const double z = cross(q[(i + 1) % 4] - q[i], q[(i + 2) % 4] - q[(i + 1) % 4]);
        if (std::abs(z) < 1e-9 || (sign != 0 && (z > 0) != (sign > 0)))
            return false;
        sign = z;
    }
    return true;
}

double quadArea(const Quad& q)
{
    double twice = 0;
    for (int i = 0; i < 4; ++i)
        twice += cross(q[i], q[(i + 1) % 4]);
    return std::abs(twice) / 2;
}

// Corners found by the polygon approximation sit on the contour's rounded corners; lines fitted to
// the contour's points along each side and intersected give the true corners.
Quad refined(const Quad& rough, const std::vector<cv::Point>& contour)
{
    std::array<cv::Vec4f, 4> lines;
    for (int side = 0; side < 4; ++side) {
        const cv::Point2d a = rough[side], b = rough[(side + 1) % 4];
        const cv::Point2d along = b - a;
        const double length = std::hypot(along.x, along.y);
        if (length < 8)
            return rough;
        const cv::Point2d unit = along / length;
        std::vector<cv::Point2f> near;
        for (const cv::Point& p : contour) {
            const cv::Point2d d = cv::Point2d(p) - a;
            const double t = d.dot(unit) / length;
            const double off = std::abs(cross(unit, d));
            if (t > 0.1 && t < 0.9 && off < std::max(3.0, length * 0.02))
                near.emplace_back(float(p.x), float(p.y));
        }
        if (near.size() < 8)
            return rough;
        cv::fitLine(near, lines[side], cv::DIST_HUBER, 0, 0.01, 0.01);
    }
    Quad corners;
    for (int i = 0; i < 4; ++i) {
        // Corner i lies where the side before it (i - 1 to i) meets the side after it (i to i + 1).
        const cv::Vec4f& l1 = lines[(i + 3) % 4];
        const cv::Vec4f& l2 = lines[i];
        const cv::Point2d d1(l1[0], l1[1]), p1(l1[2], l1[3]), d2(l2[0], l2[1]), p2(l2[2], l2[3]);
        const double denominator = cross(d1, d2);
        if (std::abs(denominator) < 1e-6)
            return rough;
        const double t = cross(p2 - p1, d2) / denominator;
        corners[i] = p1 + d1 * t;
        if (cv::norm(corners[i] - rough[i]) > 0.1 * cv::norm(rough[(i + 1) % 4] - rough[i]) + 6)
            return rough;
    }
    return corners;
}

double sample(const cv::Mat& grey, cv::Point2d p, bool& inside)
{
    const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
    inside = x >= 0 && y >= 0 && x < grey.cols && y < grey.rows;
    return inside ? grey.at<uchar>(y, x) : 0;
}

// How well the picture shows each side as an edge: along each side, the share of points where the
// grey level a few pixels inside differs clearly from the level outside, with the same polarity as
// most of the side. Averaged with the weakest side, since a page shows all four; sides along the
// picture's border, where there is no outside, find no support.
double edgeSupport(const cv::Mat& smooth, const Quad& q)
{
    constexpr int samples = 48;
    const double offset = std::max(3.0, std::max(smooth.cols, smooth.rows) / 250.0);
    cv::Point2d centre(0, 0);
    for (const cv::Point2d& p : q)
        centre += p * 0.25;
    double sum = 0, weakest = 1;
    for (int side = 0; side < 4; ++side) {
        const cv::Point2d a = q[side], b = q[(side + 1) % 4];
        cv::Point2d normal(-(b - a).y, (b - a).x);
        normal /= std::max(1e-9, cv::norm(normal));
        if (normal.dot(centre - (a + b) * 0.5) > 0)
            normal = -normal; // pointing out of the quad
        int brighter = 0, darker = 0;
        for (int i = 0; i < samples; ++i) {
            const cv::Point2d p = a + (b - a) * ((i + 0.5) / samples);
            bool inIn = false, inOut = false;
            const double in = sample(smooth, p - normal * offset, inIn);
            const double out = sample(smooth, p + normal * offset, inOut);
            if (!inIn || !inOut)
                continue;
            if (in - out >= edgeContrast)
                ++brighter;
            else if (out - in >= edgeContrast)
                ++darker;
        }
        const double support = double(std::max(brighter, darker)) / samples;
        sum += support;
        weakest = std::min(weakest, support);
    }
    return (sum / 4 + weakest) / 2;
}

// 1 for right angles, falling towards 0 as the sharpest corner nears 35 degrees: photographed pages
// lean, but never that far.
double angleFactor(const Quad& q)
{
    double smallestSine = 1;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d u = q[(i + 3) % 4] - q[i], v = q[(i + 1) % 4] - q[i];
        const double sine = std::abs(cross(u, v)) / std::max(1e-9, cv::norm(u) * cv::norm(v));
        smallestSine = std::min(smallestSine, sine);
    }
    return std::clamp((smallestSine - 0.57) / (0.9 - 0.57), 0.0, 1.0);
}

void addCandidates(const cv::Mat& mask, const cv::Mat& smooth, std::vector<Candidate>& candidates)
{
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    const double pictureArea = double(smooth.cols) * smooth.rows;
    for (const std::vector<cv::Point>& contour : contours) {
        if (std::abs(cv::contourArea(contour)) < smallestShare * pictureArea)
            continue;
        std::vector<cv::Point> hull;
        cv::convexHull(contour, hull);
        std::vector<cv::Point> polygon;
        cv::approxPolyDP(hull, polygon, 0.02 * cv::arcLength(hull, true), true);
        if (polygon.size() != 4)
            continue;
        Quad rough;
        for (int i = 0; i < 4; ++i)
            rough[i] = polygon[i];
        rough = ordered(rough);
        if (!convex(rough))
            continue;
        const Quad corners = ordered(refined(rough, contour));
        if (!convex(corners))
            continue;
        Candidate candidate { corners, edgeSupport(smooth, corners) * angleFactor(corners), quadArea(corners) };
        candidates.push_back(candidate);
    }
}

// A flat-bed scan that fills the frame shows no page edge at all; its border band is paper:
// light and even. The confidence grows with how even it is.
std::optional<double> lightBorder(const cv::Mat& smooth)
{
    const int band = std::max(2, std::min(smooth.cols, smooth.rows) / 40);
    const cv::Rect bands[] = { { 0, 0, smooth.cols, band },
                               { 0, smooth.rows - band, smooth.cols, band },
                               { 0, 0, band, smooth.rows },
                               { smooth.cols - band, 0, band, smooth.rows } };
    double worstSpread = 0;
    for (const cv::Rect& rect : bands) {
        cv::Scalar mean, spread;
        cv::meanStdDev(smooth(rect), mean, spread);
        if (mean[0] < 170)
            return std::nullopt;
        worstSpread = std::max(worstSpread, spread[0]);
    }
    constexpr double evenSpread = 12;
    if (worstSpread > evenSpread)
        return std::nullopt;
    return 0.6 + 0.3 * (1 - worstSpread / evenSpread);
}

} // namespace

MORAVELLE_OUTLINE_EXPORT int moravelle_outline_detect(const unsigned char* grey, int width, int height, int stride,
                                                      double* corners, double* confidence)
{
    if (!grey || width < 16 || height < 16 || stride < width || !corners || !confidence)
        return 0;
    try {
        const cv::Mat image(height, width, CV_8UC1, const_cast<unsigned char*>(grey), size_t(stride));
        cv::Mat smooth;
        cv::GaussianBlur(image, smooth, cv::Size(5, 5), 0);

        std::vector<Candidate> candidates;
        // A page that stands out from its background as a whole: light on dark or dark on light.
        cv::Mat binary;
        cv::threshold(smooth, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
        cv::morphologyEx(binary, binary, cv::MORPH_OPEN, kernel);
        addCandidates(binary, smooth, candidates);
        cv::Mat inverse;
        cv::bitwise_not(binary, inverse);
        addCandidates(inverse, smooth, candidates);
        // A page that differs from its background only along its edges.
        cv::Mat edges;
        cv::Canny(smooth, edges, 40, 120);
        cv::morphologyEx(edges, edges, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
        addCandidates(edges, smooth, candidates);

        // The largest shape that clearly is a page; a page's own content (a photo on an identity
        // card, a table on a form) is smaller than the page.
        const double pictureArea = double(width) * height;
        const Candidate* best = nullptr;
        for (const Candidate& candidate : candidates) {
            const bool clear = candidate.confidence >= clearConfidence && candidate.area > clearShare * pictureArea;
            const bool bestClear = best && best->confidence >= clearConfidence && best->area > clearShare * pictureArea;
            if (!best || (clear && (!bestClear || candidate.area > best->area))
                || (!clear && !bestClear && candidate.confidence > best->confidence))
                best = &candidate;
        }
        const bool bestClear = best && best->confidence >= clearConfidence && best->area > clearShare * pictureArea;
        if (!bestClear) {
            if (const std::optional<double> paper = lightBorder(smooth)) {
                const double whole[8] = { 0, 0, double(width), 0, double(width), double(height), 0, double(height) };
                std::copy(std::begin(whole), std::end(whole), corners);
                *confidence = *paper;
                return 1;
            }
        }
        if (!best)
            return 0;
        for (int i = 0; i < 4; ++i) {
            corners[2 * i] = best->corners[i].x;
            corners[2 * i + 1] = best->corners[i].y;
        }
        *confidence = std::clamp(best->confidence, 0.0, 1.0);
        return 1;
    } catch (...) {
        // Nothing may cross the C boundary: a failure inside OpenCV finds no outline.
        return 0;
    }
}
