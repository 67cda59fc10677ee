#pragma once

#include "common/Json.h"
#include "services/backup/LinkItemSelection.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What a card dragged between the two screens shows; the payload of the drag's first message.
struct LinkDragItem
{
    LinkItemSelection::Kind kind = LinkItemSelection::Kind::password;
    // May be empty.
    QString title;
    // The record's group or album, if it has one.
    std::optional<QString> group;
    // An encoded JPEG or PNG image of the record.
    std::optional<QByteArray> preview;

    bool operator==(const LinkDragItem&) const = default;

    // Absent fields are left out.
    Json::Value toJson() const;
    // Null reads as absent. Throws Json::JsonError for a missing "kind" or "title", a value of
    // another form, an unknown kind or a preview that is not padded standard Base64.
    static LinkDragItem fromJson(const Json::Value& object);
};
