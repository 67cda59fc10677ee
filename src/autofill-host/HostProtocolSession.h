#pragma once

#include "autofill-host/HostFrameReader.h"
#include "autofill-host/HostProtocol.h"

#include <QObject>
#include <QString>
#include <optional>

class AutoFillHost;
class QSocketNotifier;
struct HostOutcome;

// `moravelle-autofill --protocol`: reads requests (HostProtocol) from one descriptor and writes
// each one's answer to another, in the order they came, one request at a time on the host. At
// the end of the input the open request is cancelled as userCanceled and those still waiting are
// answered so, and the session ends; a frame too long to read is answered with an error and ends
// it at once, as does an output that no longer takes answers.
class HostProtocolSession : public QObject
{
    Q_OBJECT
public:
    HostProtocolSession(AutoFillHost& host, int input, int output, QObject* parent = nullptr);
    ~HostProtocolSession() override;

    void start();

signals:
    // The program's exit status: 0 after the end of the input, 1 when the stream went out of step
    // or the answers could not be written.
    void ended(int status);

private:
    // A request that came in, or what was wrong with its frame.
    struct Waiting
    {
        std::optional<HostRequest> request;
        QString error;
    };

    void readInput();
    void endInput(int status, std::optional<QString> error = std::nullopt);
    void startNext();
    void answer(const HostOutcome& outcome);
    void write(JsonWriter& writer);

    AutoFillHost& m_host;
    int m_input;
    int m_output;
    QSocketNotifier* m_notifier = nullptr;
    HostFrameReader m_reader;
    QList<Waiting> m_waiting;
    bool m_busy = false;
    bool m_inputEnded = false;
    bool m_over = false;
    int m_status = 0;
    // The error that ends the session, answered after every request before it.
    std::optional<QString> m_finalError;
};
