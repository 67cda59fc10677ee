/*
 * Writes a drag's card as a JSON object and reads it back under the same four keys, so a changed
 * key or value form must change in both functions.
 */
#include "services/link/wire/LinkDragItem.h"

Json::Value LinkDragItem::toJson() const
{
    Json::Value object = Json::Value::object();
    Json::put(object, "kind", LinkItemSelection::rawValue(kind));
    Json::put(object, "title", title);
    Json::put(object, "group", group);
    Json::put(object, "preview", preview);
    return object;
}

LinkDragItem LinkDragItem::fromJson(const Json::Value& object)
{
    LinkDragItem item;
    const auto kind = LinkItemSelection::kindFromRawValue(Json::need(object, "kind", Json::string));
    // The text was present but names no known kind, so the whole item is refused.
    if (!kind)
        throw Json::JsonError(Json::JsonError::wrongType, "kind");
    item.kind = *kind;
    item.title = Json::need(object, "title", Json::string);
    item.group = Json::maybe(object, "group", Json::string);
    item.preview = Json::maybe(object, "preview", Json::data);
    return item;
}
