/*
 * Converts audio items to and from JSON. Reading is lenient, unlike that of groups: only the title
 * is required, and the other fields fall back when absent.
 */
#include "vault/files/AudioItem.h"

#include "common/UuidText.h"

#include <cmath>

Json::Value AudioItem::toJson() const
{
    Json::Value object = Json::Value::object();
    Json::put(object, "id", id);
    Json::put(object, "title", title);
    Json::put(object, "duration", duration);
    Json::put(object, "groupID", groupID);
    Json::put(object, "deletedAt", deletedAt);
    return object;
}

AudioItem AudioItem::fromJson(const Json::Value& object)
{
    if (!object.is_object())
        throw Json::JsonError(Json::JsonError::wrongType, "AudioItem");
    AudioItem item;
    item.title = Json::required(Json::string(object, "title"), "title");
    // An item stored without an id gets a new random one on each read, so the id stays the same
    // only once the item is written back.
    item.id = Json::string(object, "id").value_or(UuidText::random());
    // A number too large for a double parses as infinity; it is no more a duration than a string.
    const auto duration = Json::number(object, "duration");
    // Only finiteness is tested: 12.5 is kept, while a missing duration becomes 0.
    item.duration = duration && std::isfinite(*duration) ? *duration : 0.0;
    item.groupID = Json::string(object, "groupID");
    const auto deletedAt = Json::number(object, "deletedAt");
    if (deletedAt && std::isfinite(*deletedAt))
        item.deletedAt = Timestamp::fromReferenceSeconds(*deletedAt);
    return item;
}
