#pragma once

#include "common/Clock.h"
#include "common/UuidText.h"
#include "platform/images/ImageCoding.h"
#include "support/AudioTestSupport.h"
#include "support/FakeNotificationCenter.h"
#include "support/StoreSnapshot.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PageImageStore.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QColor>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTime>
#include <ctime>
#include <memory>
#include <optional>

// A vault store in a real SQLite file, a vault folder for page files, a fresh key, a notification
// centre that answers as the test says, and a clock pinned to noon on 10 April 2030 in Berlin.
class DocumentStoreTest : public AudioTestSupport::VaultFolderTest
{
protected:
    struct Document
    {
        QString name;
        QString idNumber = QString();
        // The plaintext of the sealed expiry field.
        QString expiry = QString();
        QString kind = QStringLiteral("Passport");
        std::shared_ptr<DocumentGroup> group = nullptr;
        qint64 order = 0;
        std::optional<Timestamp> deletedAt = std::nullopt;
        // Page files written for it, each a JPEG of this size.
        QList<QSize> pages = { QSize(40, 30) };
        std::optional<qint64> reminderDaysBefore = std::nullopt;
    };

    void SetUp() override
    {
        AudioTestSupport::VaultFolderTest::SetUp();
        m_oldZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        Clock::setFixedNow(at(QDate(2030, 4, 10), QTime(12, 0)));
    }
    void TearDown() override
    {
        Clock::setFixedNow(std::nullopt);
        qputenv("TZ", m_oldZone);
        ::tzset();
        AudioTestSupport::VaultFolderTest::TearDown();
    }

    ModelContext& context() { return container->mainContext(); }

    static Timestamp at(const QDate& date, const QTime& time)
    {
        return Timestamp::fromDateTime(QDateTime(date, time, Qt::LocalTime));
    }

    // A JPEG of one colour.
    static QByteArray jpeg(const QSize& size, QColor colour = Qt::darkCyan)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return *jpegData(image, 0.9);
    }

    static QString pagePath(const QString& baseName) { return documentImageURL(baseName); }

    // Seals the image as the page file of that name.
    void writePage(const QString& baseName, const QSize& size)
    {
        writeFile(pagePath(baseName), encryptData(jpeg(size), *currentVaultKey.load()));
    }

    std::shared_ptr<DocumentItem> add(const Document& document)
    {
        QStringList names;
        const QString stem = UuidText::random();
        for (qsizetype i = 0; i < document.pages.size(); ++i) {
            names.append(stem + QStringLiteral("-page-%1").arg(i + 1));
            writePage(names.last(), document.pages[i]);
        }
        auto item = std::make_shared<DocumentItem>(
            document.kind, encryptString(document.name), encryptString(document.idNumber),
            encryptString(document.expiry), names.value(0),
            names.size() >= 2 ? std::optional<QString>(names[1]) : std::nullopt, names, document.reminderDaysBefore,
            Clock::now(), document.deletedAt, document.order);
        item->group = document.group;
        context().insert(item);
        context().save();
        return item;
    }

    std::shared_ptr<DocumentGroup> addGroup(const QString& name, qint64 order)
    {
        auto group = std::make_shared<DocumentGroup>(encryptString(name), Clock::now(), order);
        context().insert(group);
        context().save();
        return group;
    }

    // Every write to the documents table fails until allowed again, as with a full disk.
    void failSaves() { StoreSnapshot::failWritesTo(*container, "DocumentItem"); }
    void allowSaves() { StoreSnapshot::allowWritesTo(*container, "DocumentItem"); }

    QTemporaryDir storeFolder;
    std::shared_ptr<ModelContainer> container
        = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(QStringLiteral("Vault.sqlite"))));
    FakeNotificationCenter center;

private:
    QByteArray m_oldZone;
};
