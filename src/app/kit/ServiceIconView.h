#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

// The square logo of a login's service: a generated logo when the service is one of the known
// services, otherwise the brand image. Decorative: callers show the service name beside it.
class ServiceIconView : public QWidget
{
    Q_OBJECT
public:
    // `service` is the service as the user typed it, not its display name.
    ServiceIconView(const QString& service, int size, QWidget* parent = nullptr);

    QString service() const { return m_service; }
    void setService(const QString& service);
    int iconSize() const { return m_size; }
    // Empty when the brand image is shown.
    std::optional<QString> iconName() const { return m_iconName; }

    // An exact known name wins; otherwise the matcher's choice; otherwise none.
    static std::optional<QString> iconName(const QString& service, const QStringList& knownServices);
    // The known services, read once from the built-in list.
    static const QStringList& knownServices();

    // The logo of a known service: a monogram tile in a colour of its own.
    static QPixmap logo(const QString& name, int side, qreal devicePixelRatio = 1.0);
    // The application's brand image, filling a square of `side`.
    static QPixmap brandImage(int side, qreal devicePixelRatio = 1.0);

    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_service;
    int m_size;
    std::optional<QString> m_iconName;
};
