#pragma once

#include "common/StaleGuard.h"
#include "credentials/totp/TOTPAccount.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>

// What the user entered in "Add Two-Factor Code": a QR image, an otpauth link, or a setup key with
// an issuer and an account name; turned into a TOTPAccount or an error text. Made afresh each time
// the sheet opens; nothing of it is stored. Main thread only.
class TOTPSetupViewModel : public QObject
{
    Q_OBJECT
public:
    enum class Method
    {
        qrImage,
        link,
        setupKey,
    };

    static QString rawValue(Method method);
    static std::optional<Method> methodFromRawValue(QStringView raw);
    // "QR Image", "Link" or "Setup Key", in the current language.
    static QString title(Method method);

    TOTPSetupViewModel(QString issuer, QString account, QObject* parent = nullptr);
    // The typed link and key hold the account's secret.
    ~TOTPSetupViewModel() override;

    Method method() const { return m_method; }
    const QString& link() const { return m_link; }
    const QString& setupKey() const { return m_setupKey; }
    const QString& issuer() const { return m_issuer; }
    const QString& account() const { return m_account; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // The account read from the last QR image.
    const std::optional<TOTPAccount>& detected() const { return m_detected; }

    // Each announces a change only when the value differs.
    void setMethod(Method method);
    void setLink(const QString& link);
    void setSetupKey(const QString& setupKey);
    void setIssuer(const QString& issuer);
    void setAccount(const QString& account);
    void setErrorMessage(const std::optional<QString>& message);

    // Reads the account of the first otpauth QR code in an image file's bytes, off the main thread
    // (the image is decoded in the guarded decoder); an image without one clears the account found
    // before and says so. Only the newest image counts. The future ends once the result is applied.
    QFuture<void> detectQRCode(const QByteArray& imageBytes);
    // The detection under way, or the last one; for tests.
    const QFuture<void>& pendingDetection() const { return m_detection; }
    // The account for the chosen method, or nothing after setting the error text. Changes nothing
    // else.
    std::optional<TOTPAccount> makeAccount();

signals:
    void methodChanged();
    void linkChanged();
    void setupKeyChanged();
    void issuerChanged();
    void accountChanged();
    void errorMessageChanged();
    void detectedChanged();

private:
    void setDetected(const std::optional<TOTPAccount>& account);

    Method m_method = Method::qrImage;
    QString m_link;
    QString m_setupKey;
    QString m_issuer;
    QString m_account;
    std::optional<QString> m_errorMessage;
    std::optional<TOTPAccount> m_detected;
    StaleGuard m_detections;
    QFuture<void> m_detection;
};
