#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// The four edges of a screen, as drag positions name them.
enum class LinkEdge
{
    left,
    right,
    top,
    bottom,
};

inline constexpr std::array<LinkEdge, 4> allLinkEdges { LinkEdge::left, LinkEdge::right, LinkEdge::top,
                                                        LinkEdge::bottom };

// What the peer sends; never localized.
QString linkEdgeRawValue(LinkEdge edge);
// Exact, case-sensitive match; nullopt for any other text.
std::optional<LinkEdge> linkEdgeFromRawValue(QStringView rawValue);

size_t qHash(LinkEdge edge, size_t seed = 0) noexcept;
