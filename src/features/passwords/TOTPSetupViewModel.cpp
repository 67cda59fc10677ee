/*
 * Holds what a two-factor setup form has been given and turns the chosen entry into an account or
 * an error text. The setters share one helper that stores a value and emits its signal. An image
 * goes through detectQRCode, which reads it on a worker and leaves the finding in m_detected;
 * makeAccount later returns that finding, or parses the link or key on the spot. An image's
 * account can therefore be returned only after its detection has been applied.
 */
#include "features/passwords/TOTPSetupViewModel.h"

#include "common/SecureWipe.h"
#include "common/WorkerTask.h"
#include "credentials/services/UnicodeText.h"
#include "credentials/totp/QRCodeReader.h"
#include "platform/decoding/DecodeError.h"

namespace {

// Stores first and emits second, so a slot that calls the getter sees the new value. An equal
// value emits nothing, which keeps a bound field and the model from answering each other without
// end.
template<typename T, typename Signal> void assign(TOTPSetupViewModel* model, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    emit(model->*changed)();
}

} // namespace

QString TOTPSetupViewModel::rawValue(Method method)
{
    switch (method) {
    case Method::qrImage:
        return QStringLiteral("qrImage");
    case Method::link:
        return QStringLiteral("link");
    case Method::setupKey:
        return QStringLiteral("setupKey");
    }
    return {};
}

// Reads back what rawValue writes by trying each method's text. The match is exact, case included:
// "link" gives Method::link, "Link" gives nothing.
std::optional<TOTPSetupViewModel::Method> TOTPSetupViewModel::methodFromRawValue(QStringView raw)
{
    for (Method method : { Method::qrImage, Method::link, Method::setupKey }) {
        if (raw == rawValue(method))
            return method;
    }
    return std::nullopt;
}

QString TOTPSetupViewModel::title(Method method)
{
    switch (method) {
    case Method::qrImage:
        return tr("QR Image");
    case Method::link:
        return tr("Link");
    case Method::setupKey:
        return tr("Setup Key");
    }
    return {};
}

TOTPSetupViewModel::TOTPSetupViewModel(QString issuer, QString account, QObject* parent)
    : QObject(parent)
    , m_issuer(std::move(issuer))
    , m_account(std::move(account))
{
}

TOTPSetupViewModel::~TOTPSetupViewModel()
{
    secureWipe(m_link);
    secureWipe(m_setupKey);
}

void TOTPSetupViewModel::setMethod(Method method)
{
    assign(this, m_method, method, &TOTPSetupViewModel::methodChanged);
}

void TOTPSetupViewModel::setLink(const QString& link)
{
    assign(this, m_link, link, &TOTPSetupViewModel::linkChanged);
}

void TOTPSetupViewModel::setSetupKey(const QString& setupKey)
{
    assign(this, m_setupKey, setupKey, &TOTPSetupViewModel::setupKeyChanged);
}

void TOTPSetupViewModel::setIssuer(const QString& issuer)
{
    assign(this, m_issuer, issuer, &TOTPSetupViewModel::issuerChanged);
}

void TOTPSetupViewModel::setAccount(const QString& account)
{
    assign(this, m_account, account, &TOTPSetupViewModel::accountChanged);
}

void TOTPSetupViewModel::setErrorMessage(const std::optional<QString>& message)
{
    assign(this, m_errorMessage, message, &TOTPSetupViewModel::errorMessageChanged);
}

void TOTPSetupViewModel::setDetected(const std::optional<TOTPAccount>& account)
{
    assign(this, m_detected, account, &TOTPSetupViewModel::detectedChanged);
}

QFuture<void> TOTPSetupViewModel::detectQRCode(const QByteArray& imageBytes)
{
    // The work captures the bytes by value, so it does not depend on the caller's array staying
    // alive.
    m_detection = WorkerTask::runLatest(
        this, m_detections, [imageBytes] { return QRCodeReader::totpAccount(imageBytes); },
        [this](WorkerOutcome<std::optional<TOTPAccount>> outcome) {
            try {
                const std::optional<TOTPAccount> account = outcome.value();
                // The account is set before the message, so a slot on errorMessageChanged already
                // sees the matching detected().
                setDetected(account);
                setErrorMessage(account ? std::nullopt
                                        : std::optional<QString>(tr("No two-factor QR code was found in that image.")));
            } catch (const DecodeError& error) {
                setDetected(std::nullopt);
                setErrorMessage(error.message(tr("The image")));
            }
        });
    return m_detection;
}

std::optional<TOTPAccount> TOTPSetupViewModel::makeAccount()
{
    // Clearing first means a success leaves no old error behind. It also makes a repeated error
    // emit twice, once when cleared and once when set again.
    setErrorMessage(std::nullopt);
    try {
        switch (m_method) {
        case Method::qrImage:
            if (!m_detected)
                setErrorMessage(tr("Choose or drop a QR code image first."));
            return m_detected;
        case Method::link:
            return TOTPAccount::parse(m_link);
        case Method::setupKey:
            return TOTPAccount(UnicodeText::trimSpaces(m_issuer), UnicodeText::trimSpaces(m_account), m_setupKey);
        }
    } catch (const TOTPAccountError&) {
        setErrorMessage(tr("That isn't a valid two-factor setup. Check the link or key and try again."));
    }
    return std::nullopt;
}
