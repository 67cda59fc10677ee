#include "services/link/wire/LinkDragPosition.h"

#include <cmath>

namespace {
namespace dragposition {

// The parser turns a number past the range of a double into an infinity, which nothing could
// send back: such a number is refused as the peer's own decoder refuses it.
std::optional<double> finite(const Json::Value& object, const char* key)
{
    const auto value = Json::number(object, key);
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace dragposition
} // namespace

Json::Value LinkDragPosition::toJson() const
{
    Json::Value object = Json::Value::object();
    Json::put(object, "edge", linkEdgeRawValue(edge));
    Json::put(object, "progress", progress);
    Json::put(object, "along", along);
    Json::put(object, "crossed", crossed);
    return object;
}

LinkDragPosition LinkDragPosition::fromJson(const Json::Value& object)
{
    LinkDragPosition position;
    const auto edge = linkEdgeFromRawValue(Json::need(object, "edge", Json::string));
    if (!edge)
        throw Json::JsonError(Json::JsonError::wrongType, "edge");
    position.edge = *edge;
    position.progress = Json::need(object, "progress", dragposition::finite);
    position.along = Json::need(object, "along", dragposition::finite);
    position.crossed = Json::maybe(object, "crossed", dragposition::finite);
    return position;
}
