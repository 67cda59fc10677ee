/*
 * Follows the link's current session and turns each outcome or error it reports into a toast.
 * setLink watches the link for a change of session, and observeSession moves the connections from
 * the old session to the new one, so that at most one session is heard at a time.
 */
#include "app/shell/link/LinkTransferToasts.h"

#include "app/kit/ToastCenter.h"
#include "services/link/LinkService.h"
#include "services/link/session/LinkSession.h"

LinkTransferToasts::LinkTransferToasts(ToastCenter& toasts, QObject* parent)
    : QObject(parent)
    , m_toasts(toasts)
{
}

void LinkTransferToasts::setLink(LinkService* link)
{
    if (m_link == link)
        return;
    if (m_link)
        disconnect(m_link, nullptr, this, nullptr);
    m_link = link;
    if (m_link)
        connect(m_link, &LinkService::sessionChanged, this, &LinkTransferToasts::observeSession);
    // The link may already have a session, for which no further change would be signalled; with a
    // null link this lets go of the old one.
    observeSession();
}

void LinkTransferToasts::observeSession()
{
    LinkSession* session = m_link ? m_link->session() : nullptr;
    // Connecting the same session a second time would show each toast twice.
    if (session == m_session)
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (!session)
        return;
    connect(session, &LinkSession::lastOutcomeChanged, this, &LinkTransferToasts::outcomeChanged);
    connect(session, &LinkSession::lastErrorChanged, this, &LinkTransferToasts::errorChanged);
}

void LinkTransferToasts::outcomeChanged()
{
    if (!m_session || !m_session->lastOutcome())
        return;
    const LinkSession::Outcome& outcome = *m_session->lastOutcome();
    const QString phone = m_session->peer().deviceName;
    // The count goes in before the name, so a "%n" in a device name stays as it is. With 3
    // restored items and a device named Pixel, the untranslated text starts "Received from Pixel:
    // 3 new items".
    const QString message = outcome.direction == LinkSession::Direction::received
        ? tr("Received from %1: %n new items added", nullptr, outcome.summary.restored).arg(phone)
        : tr("Sent to %1").arg(phone);
    m_toasts.show(message, QStringLiteral("checkmark.circle.fill"));
}

void LinkTransferToasts::errorChanged()
{
    // The signal also has to be ignored when it leaves no error to show.
    if (!m_session || !m_session->lastError())
        return;
    m_toasts.show(*m_session->lastError(), QStringLiteral("exclamationmark.triangle.fill"));
}
