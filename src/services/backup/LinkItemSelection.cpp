/*
 * Carries one kind and the ids of its records between the program, its JSON form and hashing.
 * rawValue is the one source of the kind's fixed text: toJson writes it, kindFromRawValue searches
 * by it and qHash mixes it in. fromJson reads back what toJson wrote and throws instead of
 * returning a partial selection.
 */
#include "services/backup/LinkItemSelection.h"

#include "common/UuidText.h"

#include <QCoreApplication>
#include <QHashFunctions>

LinkItemSelection::LinkItemSelection(Kind kind, QStringList ids)
    : kind(kind)
    , ids(std::move(ids))
{
}

LinkItemSelection::LinkItemSelection(Kind kind, const QList<QUuid>& ids)
    : kind(kind)
{
    // The parameter hides the member of the same name, so this-> is what reaches the list being
    // filled.
    this->ids.reserve(ids.size());
    for (const QUuid& id : ids)
        this->ids.append(UuidText::format(id));
}

QString LinkItemSelection::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::password:
        return QStringLiteral("password");
    case Kind::note:
        return QStringLiteral("note");
    case Kind::document:
        return QStringLiteral("document");
    case Kind::photo:
        return QStringLiteral("photo");
    case Kind::audio:
        return QStringLiteral("audio");
    }
    // The switch has no default, so a compiler can warn about a kind added without its text; a
    // value outside the enumerators is undefined behaviour here.
    Q_UNREACHABLE();
    return {};
}

std::optional<LinkItemSelection::Kind> LinkItemSelection::kindFromRawValue(QStringView rawValue)
{
    // A kind left out of allKinds would still be written by toJson but refused by fromJson.
    for (const Kind kind : allKinds) {
        if (rawValue == LinkItemSelection::rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

QString LinkItemSelection::title(Kind kind)
{
    switch (kind) {
    case Kind::password:
        return QCoreApplication::translate("LinkItemSelection", "Password");
    case Kind::note:
        return QCoreApplication::translate("LinkItemSelection", "Note");
    case Kind::document:
        return QCoreApplication::translate("LinkItemSelection", "Document");
    case Kind::photo:
        return QCoreApplication::translate("LinkItemSelection", "Photo");
    case Kind::audio:
        return QCoreApplication::translate("LinkItemSelection", "Audio");
    }
    Q_UNREACHABLE();
    return {};
}

Json::Value LinkItemSelection::toJson() const
{
    Json::Value object = Json::Value::object();
    Json::put(object, "kind", rawValue(kind));
    Json::Value list = Json::Value::array();
    for (const QString& id : ids)
        list.push_back(id.toStdString());
    object["ids"] = std::move(list);
    return object;
}

LinkItemSelection LinkItemSelection::fromJson(const Json::Value& object)
{
    const auto kind = kindFromRawValue(Json::need(object, "kind", Json::string));
    if (!kind)
        throw Json::JsonError(Json::JsonError::wrongType, "kind");
    const Json::Value* list = Json::present(object, "ids");
    if (!list)
        throw Json::JsonError(Json::JsonError::missingKey, "ids");
    if (!list->is_array())
        throw Json::JsonError(Json::JsonError::wrongType, "ids");
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(list->size()));
    // One element that is not a string refuses the whole list, while an empty array passes. The
    // texts are not checked to be UUIDs.
    for (const auto& id : *list) {
        if (!id.is_string())
            throw Json::JsonError(Json::JsonError::wrongType, "ids");
        ids.append(QString::fromStdString(id.get_ref<const std::string&>()));
    }
    return { *kind, std::move(ids) };
}

size_t qHash(const LinkItemSelection& selection, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, LinkItemSelection::rawValue(selection.kind));
    // The ids are mixed in list order because operator== compares them in order too.
    seed = combine(seed, selection.ids.size());
    for (const QString& id : selection.ids)
        seed = combine(seed, id);
    return seed;
}
