#pragma once

#include <QAbstractButton>
#include <QList>
#include <QUrl>
#include <optional>

// The restore sheet's drop zone: shows the chosen archive's name, takes a dropped archive, and
// asks for the file dialog when clicked.
class ArchiveDropZone : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int minimumHeight = 110;

    explicit ArchiveDropZone(QWidget* parent = nullptr);

    // The first of `urls` that is a local file ending exactly in ".moravelle", case included.
    static std::optional<QUrl> firstArchive(const QList<QUrl>& urls);

    void setArchive(const std::optional<QUrl>& archive);
    const std::optional<QUrl>& archive() const { return m_archive; }
    bool isTargeted() const { return m_isTargeted; }
    // The line under the symbol, and the symbol's name.
    QString caption() const;
    QString symbolName() const;

    QSize sizeHint() const override;

signals:
    void archiveDropped(const QUrl& archive);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);

    std::optional<QUrl> m_archive;
    bool m_isTargeted = false;
};
