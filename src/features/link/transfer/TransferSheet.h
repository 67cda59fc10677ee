#pragma once

#include "services/link/session/LinkSession.h"
#include "services/link/wire/TransferSummary.h"

#include <QDialog>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

class AppServices;
class LinkService;
class QLabel;
class QLocale;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The sheet that pairs this computer with the phone and moves the whole vault between the two. It
// owns no model: every change of the link redraws it from the link service, the current session
// and its own three fields, which live as long as one presentation.
class TransferSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 500;

    // What the area between the header and the buttons shows.
    enum class Panel
    {
        // No link, or the vault is locked and the link inactive.
        unlockFirst,
        // The pairings are still being read from the keyring.
        loading,
        // The keyring could not be read: no offer is made, since phones may well be paired.
        keyringUnreadable,
        pairing,
        waiting,
        connected,
    };

    using Operation = std::function<QFuture<TransferSummary>(LinkSession&)>;

    explicit TransferSheet(AppServices& services, QWidget* parent = nullptr);
    ~TransferSheet() override;

    // The QR code of the text's UTF-8 bytes at error correction level M with a quiet zone of four
    // modules, one pixel per module; a null image when no code can be made. Enlarged only when
    // drawn, without smoothing.
    static QImage makeQRCodeImage(const QString& text);
    // The fraction as a whole percentage in the locale: 0.42 reads "42%" in English.
    static QString percentText(double fraction, const QLocale& locale);
    // The names as alternatives: "A", "A or B", "A, B, or C".
    static QString alternatives(const QStringList& names);

    Panel panel() const { return m_panel; }
    bool isPairingAnother() const { return m_isPairingAnother; }
    const std::optional<LinkSession::Outcome>& outcome() const { return m_outcome; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // Starts one whole-vault transfer on the session. The result belongs to this presentation only.
    void startTransfer(LinkSession::Direction direction, const Operation& operation, LinkSession& session);

signals:
    // The sheet was drawn again from the link's state.
    void changed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Everything the state area is drawn from except the progress fraction, which moves too often
    // to rebuild for.
    struct Shape
    {
        Panel panel = Panel::unlockFirst;
        // Counts offers instead of holding one: the offer's URL carries the pairing secret.
        quint64 offer = 0;
        QUuid device;
        QString deviceName;
        LinkSession* session = nullptr;
        LinkSession::Activity::Kind activity = LinkSession::Activity::idle;
        QList<QPair<QUuid, QString>> pairings;
        void* proximity = nullptr;
        std::optional<QString> linkError;
        std::optional<LinkSession::Outcome> outcome;
        std::optional<QString> error;
        bool showsPairAnother = false;
        bool operator==(const Shape&) const = default;
    };

    void observeLink();
    void observeSession();
    void linkStateChanged();
    void refresh();
    Shape currentShape() const;
    void offerPairingOnAppear();
    void disappear();
    void pairAnother();

    void rebuild(const Shape& shape);
    QWidget* makePairingPanel(const Shape& shape);
    QWidget* makeWaitingPanel(const Shape& shape);
    QWidget* makeConnectedPanel(const Shape& shape);
    QWidget* makeActivityBlock(const Shape& shape);
    QWidget* makeProgressBlock(const QString& title, bool hasValue);
    QWidget* makeOutcomeBox(const LinkSession::Outcome& outcome, const QString& deviceName);
    void updateProgress();

    AppServices& m_services;
    QPointer<LinkService> m_link;
    QPointer<LinkSession> m_session;
    // The session and device last seen, to tell when they change.
    LinkSession* m_seenSession = nullptr;
    std::optional<QUuid> m_seenDevice;
    quint64 m_offerGeneration = 0;

    bool m_isPairingAnother = false;
    std::optional<LinkSession::Outcome> m_outcome;
    std::optional<QString> m_errorMessage;

    bool m_appeared = false;
    bool m_offerDecided = false;
    bool m_disappeared = false;

    Panel m_panel = Panel::unlockFirst;
    std::optional<Shape> m_shape;
    QVBoxLayout* m_stateArea = nullptr;
    QWidget* m_content = nullptr;
    QPushButton* m_pairAnother = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_percent = nullptr;
};
