/*
 * Turns the stored fields of an identity document into typed answers and back. Kind and reminder
 * are held as raw text and a raw day count: the getters map a value they do not know to a default
 * without altering the field, and the setters write the raw form. The page list and the reminder
 * identifier are worked out anew on each call.
 */
#include "vault/records/DocumentItem.h"

#include "vault/records/DocumentReminders.h"
#include "vault/store/TableCodec.h"

DocumentItem::DocumentItem(QString kindRawValue, QByteArray encryptedName, QByteArray encryptedIDNumber,
                           QByteArray encryptedExpiryDate, QString frontImageFileName,
                           std::optional<QString> backImageFileName, QStringList imageFileNames,
                           std::optional<qint64> reminderDaysBefore, Timestamp createdAt,
                           std::optional<Timestamp> deletedAt, qint64 order)
{
    // The parameters hide the fields of the same name, hence this-> below. The group is no
    // parameter, so a new document has none until one is assigned.
    id = QUuid::createUuid();
    this->kindRawValue = std::move(kindRawValue);
    this->encryptedName = std::move(encryptedName);
    this->encryptedIDNumber = std::move(encryptedIDNumber);
    this->encryptedExpiryDate = std::move(encryptedExpiryDate);
    this->frontImageFileName = std::move(frontImageFileName);
    this->backImageFileName = std::move(backImageFileName);
    this->imageFileNames = std::move(imageFileNames);
    this->reminderDaysBefore = reminderDaysBefore;
    this->createdAt = createdAt;
    this->deletedAt = deletedAt;
    this->order = order;
}

DocumentItem::DocumentItem(StoredData) { }

const EntityCodec& DocumentItem::entity()
{
    using V = DocumentItemValues;
    // Built once, on the first call. Asking for the group's codec here makes sure that it exists
    // before this one refers to it.
    static const auto codec = makeTableCodec<DocumentItem>(
        "DocumentItem", 4, &DocumentGroup::entity(), column("id", &V::id), column("kindRawValue", &V::kindRawValue),
        column("encryptedName", &V::encryptedName), column("encryptedIDNumber", &V::encryptedIDNumber),
        column("encryptedExpiryDate", &V::encryptedExpiryDate), column("frontImageFileName", &V::frontImageFileName),
        column("backImageFileName", &V::backImageFileName), column("imageFileNames", &V::imageFileNames),
        column("reminderDaysBefore", &V::reminderDaysBefore), column("createdAt", &V::createdAt),
        column("deletedAt", &V::deletedAt), column("order", &V::order), relation("groupRowID", &V::group));
    return codec;
}

DocumentKind DocumentItem::kind() const
{
    return DocumentKind::fromRawValue(kindRawValue).value_or(DocumentKind::passport);
}

void DocumentItem::setKind(DocumentKind kind)
{
    kindRawValue = kind.rawValue();
}

DocumentReminderOption DocumentItem::reminder() const
{
    if (!reminderDaysBefore)
        return DocumentReminderOption::off;
    // A stored 14 reads as off, but the field keeps 14 until setReminder() is called.
    return DocumentReminderOption::fromRawValue(*reminderDaysBefore).value_or(DocumentReminderOption::off);
}

void DocumentItem::setReminder(DocumentReminderOption option)
{
    // The raw value of off is 0. Stored as a number, it would be a lead time of 0 days, for which
    // reminderDate() gives 09:00 on the expiry day instead of no reminder.
    if (option == DocumentReminderOption::off)
        reminderDaysBefore.reset();
    else
        reminderDaysBefore = option.days();
}

QStringList DocumentItem::pageImageFileNames() const
{
    if (!imageFileNames.isEmpty())
        return imageFileNames;
    QStringList names { frontImageFileName };
    if (backImageFileName)
        names.append(*backImageFileName);
    // A null QString equals an empty one, so this drops empty names too: an empty front with the
    // back "b" gives just "b", and two empty names give an empty list.
    names.removeAll(QString());
    return names;
}

QString DocumentItem::reminderIdentifier() const
{
    return documentReminderIdentifier(id);
}
