/*
 * Converts audio groups to and from JSON and hashes them. Reading is strict: a group with a
 * missing key is refused whole rather than filled with defaults.
 */
#include "vault/files/AudioGroup.h"

#include <QHashFunctions>
#include <cmath>

Json::Value AudioGroup::toJson() const
{
    Json::Value object = Json::Value::object();
    Json::put(object, "id", id);
    Json::put(object, "name", name);
    Json::put(object, "order", order);
    Json::put(object, "createdAt", createdAt);
    return object;
}

AudioGroup AudioGroup::fromJson(const Json::Value& object)
{
    if (!object.is_object())
        throw Json::JsonError(Json::JsonError::wrongType, "AudioGroup");
    AudioGroup group;
    group.id = Json::required(Json::string(object, "id"), "id");
    group.name = Json::required(Json::string(object, "name"), "name");
    group.order = Json::required(Json::integer(object, "order"), "order");
    group.createdAt = Json::required(Json::date(object, "createdAt"), "createdAt");
    // A date can be a number and still be unusable: 1e999 arrives as infinity and is refused like
    // a value of the wrong type.
    if (!std::isfinite(group.createdAt.referenceSeconds()))
        throw Json::JsonError(Json::JsonError::wrongType, "createdAt");
    return group;
}

size_t qHash(const AudioGroup& group, size_t seed) noexcept
{
    // Covers the same four fields that the defaulted equality compares, with the date taken as its
    // seconds.
    return qHashMulti(seed, group.id, group.name, group.order, group.createdAt.referenceSeconds());
}
