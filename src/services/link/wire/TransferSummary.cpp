/*
 * Converts the three merge counts to and from a JSON object, with a range check on the way in.
 */
#include "services/link/wire/TransferSummary.h"

#include <limits>

namespace {
namespace transfersummary {

std::optional<int> count(const Json::Value& object, const char* key)
{
    const auto value = Json::integer(object, key);
    // Tested while still in the wide type, since the cast below could change the value: 2147483648
    // gives nullopt, not a negative count.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace transfersummary
} // namespace

Json::Value TransferSummary::toJson() const
{
    Json::Value object = Json::Value::object();
    Json::put(object, "restored", restored);
    Json::put(object, "skipped", skipped);
    Json::put(object, "conflicts", conflicts);
    return object;
}

TransferSummary TransferSummary::fromJson(const Json::Value& object)
{
    // Filled by position, so the order must stay that of the struct's fields.
    return { Json::need(object, "restored", transfersummary::count),
             Json::need(object, "skipped", transfersummary::count),
             Json::need(object, "conflicts", transfersummary::count) };
}
