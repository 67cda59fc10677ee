/*
 * Maps each screen edge to its wire word and back; parsing compares against the writer's own
 * words, so the two directions cannot drift apart.
 */
#include "services/link/wire/LinkEdge.h"

#include <QHashFunctions>

QString linkEdgeRawValue(LinkEdge edge)
{
    switch (edge) {
    case LinkEdge::left:
        return QStringLiteral("left");
    case LinkEdge::right:
        return QStringLiteral("right");
    case LinkEdge::top:
        return QStringLiteral("top");
    case LinkEdge::bottom:
        return QStringLiteral("bottom");
    }
    // A new edge needs a case above, or it lands here with undefined behaviour, and an entry in
    // allLinkEdges, or its word reads as nullopt.
    Q_UNREACHABLE();
    return {};
}

std::optional<LinkEdge> linkEdgeFromRawValue(QStringView rawValue)
{
    for (const LinkEdge edge : allLinkEdges) {
        if (rawValue == linkEdgeRawValue(edge))
            return edge;
    }
    return std::nullopt;
}

size_t qHash(LinkEdge edge, size_t seed) noexcept
{
    return qHash(linkEdgeRawValue(edge), seed);
}
