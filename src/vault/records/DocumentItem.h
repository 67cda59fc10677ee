#pragma once

#include "common/Clock.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentKind.h"
#include "vault/records/DocumentReminderOption.h"
#include "vault/store/PersistentModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

// The stored fields of an identity document, in stored order.
struct DocumentItemValues
{
    QUuid id;
    QString kindRawValue;
    QByteArray encryptedName;
    QByteArray encryptedIDNumber;
    // Sealed "yyyy-MM-dd" text, or sealed empty text when the document has no expiry date.
    QByteArray encryptedExpiryDate;
    // Legacy page names; current documents fill them with their first and second page.
    QString frontImageFileName;
    std::optional<QString> backImageFileName;
    // Base names of all page files, in page order.
    QStringList imageFileNames;
    // Absent means no reminder.
    std::optional<qint64> reminderDaysBefore;
    Timestamp createdAt;
    std::optional<Timestamp> deletedAt;
    qint64 order = 0;
    std::shared_ptr<DocumentGroup> group;

    bool operator==(const DocumentItemValues&) const = default;
};

// One identity document: sealed texts and the names of its sealed page images.
class DocumentItem final : public StoredModel<DocumentItemValues>
{
public:
    // A new document with a fresh id.
    DocumentItem(QString kindRawValue, QByteArray encryptedName, QByteArray encryptedIDNumber,
                 QByteArray encryptedExpiryDate, QString frontImageFileName,
                 std::optional<QString> backImageFileName = std::nullopt, QStringList imageFileNames = {},
                 std::optional<qint64> reminderDaysBefore = std::nullopt, Timestamp createdAt = Clock::now(),
                 std::optional<Timestamp> deletedAt = std::nullopt, qint64 order = 0);
    explicit DocumentItem(StoredData);

    static const EntityCodec& entity();

    // The stored kind; a passport when the raw value names no kind.
    DocumentKind kind() const;
    void setKind(DocumentKind kind);
    // Absent, or any number but 7, 30, 90 and 180, reads as off; off is stored as absent.
    DocumentReminderOption reminder() const;
    void setReminder(DocumentReminderOption option);
    // The page list when it has names; otherwise the legacy front and back names that are not empty.
    QStringList pageImageFileNames() const;
    // Names the document's notification: "document-reminder-" and the upper-case id.
    QString reminderIdentifier() const;

private:
    const EntityCodec& codec() const override { return entity(); }
};
