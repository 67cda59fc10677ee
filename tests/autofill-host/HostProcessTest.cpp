// The host as a program: moravelle-autofill started as a child, on the offscreen platform, with the
// tests' scripted plug-in in place of the real one.
#include "common/Json.h"
#include "credentials/autofill/AutoFillSharedStore.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace hostprocesstest {

// The host takes a bare file name here; one with a path in front is refused as bad usage.
const QString pluginFile = QStringLiteral("MoravelleAutoFillTestPlugin.so");

// Puts the payload's length in front as four bytes, lowest first: "[1]" goes out as 03 00 00 00
// and then its three characters.
QByteArray frame(QByteArrayView payload)
{
    char length[4];
    qToLittleEndian(quint32(payload.size()), length);
    return QByteArray(length, 4) + payload.toByteArray();
}

// Runs a host process for a test and talks to it over its standard streams. SetUp() only prepares
// the environment, start() launches the host, send() and answer() exchange frames, and finish()
// closes the input and collects the rest. The plug-in's side is seen through the log file it
// writes.
class HostProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Starts from this process's own environment, so the child finds the same AutoFill store
        // that a test opens afterwards.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MORAVELLE_TEST_PLUGIN_LOG"), logPath());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_host.setProcessEnvironment(environment);
        // Error text mixed into the output would shift the length prefixes that answer() reads.
        m_host.setProcessChannelMode(QProcess::SeparateChannels);
    }

    void TearDown() override
    {
        if (m_host.state() != QProcess::NotRunning) {
            m_host.kill();
            m_host.waitForFinished(-1);
        }
    }

    QString logPath() const { return m_folder.filePath(QStringLiteral("calls.log")); }

    void start(const QStringList& command)
    {
        m_host.start(QStringLiteral(MORAVELLE_AUTOFILL_HOST),
                     QStringList { QStringLiteral("--test-plugin"), pluginFile } + command);
        ASSERT_TRUE(m_host.waitForStarted(-1));
    }

    void send(QByteArrayView json) { m_host.write(frame(json)); }

    // The next answer; a null value when the host ended without one.
    Json::Value answer()
    {
        // The four length bytes must be there before the length can be read; then it waits for 4
        // plus that many, so a 20-byte answer is whole at 24. Nothing is waited for when finish()
        // has already collected the answer.
        while (m_output.size() < 4 || m_output.size() < 4 + qFromLittleEndian<quint32>(m_output.constData())) {
            // False once the host has ended, but its last bytes may have come in meanwhile, so
            // they are read before giving up.
            if (!m_host.waitForReadyRead(-1)) {
                m_output += m_host.readAllStandardOutput();
                if (m_output.size() < 4 || m_output.size() < 4 + qFromLittleEndian<quint32>(m_output.constData()))
                    return {};
            }
            m_output += m_host.readAllStandardOutput();
        }
        const qsizetype length = qFromLittleEndian<quint32>(m_output.constData());
        const QByteArray payload = m_output.sliced(4, length);
        // One read can bring several answers; whatever follows this one stays for the next call.
        m_output.remove(0, 4 + length);
        return Json::decode(payload);
    }

    // Closes the host's input and waits for it to end; its exit status.
    int finish()
    {
        m_host.closeWriteChannel();
        EXPECT_TRUE(m_host.waitForFinished(-1));
        m_output += m_host.readAllStandardOutput();
        // A crash gives -1, which no test here expects as an exit status.
        return m_host.exitStatus() == QProcess::NormalExit ? m_host.exitCode() : -1;
    }

    // What the plug-in was asked, a line per call.
    std::string calls() const
    {
        QFile file(logPath());
        // A log that was never created gives the same empty text as a plug-in that was never
        // asked.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().toStdString();
    }

    QTemporaryDir m_folder;
    QProcess m_host;
    QByteArray m_output;
};

const std::string shown = "appear visible=1 size=420x380 frameless=1 ontop=1";
const std::string hidden = "disappear visible=0";

std::string lines(std::initializer_list<std::string> calls)
{
    std::string text;
    for (const std::string& call : calls)
        text += call + '\n';
    return text;
}

Json::Value json(const char* text)
{
    return Json::Value::parse(text);
}

Json::Value cancel(int code)
{
    Json::Value value = Json::Value::object();
    value["result"] = "cancel";
    value["domain"] = "ASExtensionErrorDomain";
    value["code"] = code;
    return value;
}

TEST_F(HostProcessTest, ListShowsTheInterfaceUntilTheUserPicksALogin)
{
    start({ QStringLiteral("--protocol") });
    send(R"({"request":"list","serviceIdentifiers":[{"identifier":"pick.example","type":"domain"},)"
         R"({"identifier":"https://pick.example/a","type":"url"}]})");
    EXPECT_EQ(answer(), json(R"({"result":"complete","user":"alice","password":"pa55\"word"})"));
    send(R"({"request":"listCodes","serviceIdentifiers":[{"identifier":"pick.example","type":"domain"}]})");
    EXPECT_EQ(answer(), json(R"({"result":"complete","code":"123456"})"));
    EXPECT_EQ(finish(), 0);
    // Both requests go through one process, and the window comes up and goes away for each. A URL
    // is logged with its type behind it, a domain bare.
    EXPECT_EQ(calls(),
              lines({ "list pick.example https://pick.example/a(url)", shown, hidden, "listCodes 1", shown, hidden }));
}

TEST_F(HostProcessTest, ProvideWithoutInteractionIsShownTheInterfaceOnCode100)
{
    start({ QStringLiteral("--protocol") });
    // A fragment without outer braces: each use opens and closes the objects around it and may add
    // a record identifier.
    const char* identity = R"("serviceIdentifier":{"identifier":"example.com","type":"domain"},"user":"bob")";
    send(QByteArray(R"({"request":"provideWithoutUI","type":"password","credentialIdentity":{"kind":"password",)")
         + identity + R"(,"recordIdentifier":"AB"}})");
    EXPECT_EQ(answer(), json(R"({"result":"complete","user":"bob","password":"secret"})"));
    send(QByteArray(R"({"request":"provide","type":"oneTimeCode","credentialIdentity":{"kind":"oneTimeCode",)")
         + identity + R"(,"recordIdentifier":"CD"}})");
    EXPECT_EQ(answer(), json(R"({"result":"complete","code":"654321"})"));
    // A plug-in that completes at once is never shown.
    send(
        R"({"request":"provideWithoutUI","type":"password","credentialIdentity":{"kind":"password",)"
        R"("serviceIdentifier":{"identifier":"example.com","type":"domain"},"user":"silent","recordIdentifier":"EF"}})");
    EXPECT_EQ(answer(), json(R"({"result":"complete","user":"silent","password":"quiet"})"));
    // A cancellation before the interface shows keeps it hidden.
    send(QByteArray(R"({"request":"provideWithoutUI","type":"password","credentialIdentity":{"kind":"password",)")
         + identity + "}}");
    EXPECT_EQ(answer(), cancel(101));
    EXPECT_EQ(finish(), 0);
    // CD has no provideWithoutUI line, since "provide" goes straight to the interface. The last
    // request differs from the first only in naming no record, logged as "-", and no window lines
    // follow it.
    EXPECT_EQ(calls(),
              lines({ "provideWithoutUI bob", "provideInterface 1 password example.com bob AB", shown, hidden,
                      "provideInterface 3 code example.com bob CD", shown, hidden, "provideWithoutUI silent",
                      "provideWithoutUI bob", "provideInterface 1 password example.com bob -" }));
}

TEST_F(HostProcessTest, CancellationsEndTheRequestAndAWindowClosedCancelsIt)
{
    start({ QStringLiteral("--protocol") });
    send(R"({"request":"list","serviceIdentifiers":[{"identifier":"cancel.example","type":"domain"}]})");
    EXPECT_EQ(answer(), cancel(1));
    send(R"({"request":"list","serviceIdentifiers":[{"identifier":"close.example","type":"domain"}]})");
    EXPECT_EQ(answer(), cancel(1));
    send(R"({"request":"configure"})");
    EXPECT_EQ(answer(), json(R"({"result":"complete"})"));
    EXPECT_EQ(finish(), 0);
    // Both cancelled lists answer with code 1 and only the log tells them apart: the first ends
    // before a window shows, the second after its window was up.
    EXPECT_EQ(calls(),
              lines({ "list cancel.example", "list close.example", shown, hidden, "configure", shown, hidden }));
}

TEST_F(HostProcessTest, AnswersInOrderAndKeepsReadingAfterAMalformedRequest)
{
    start({ QStringLiteral("--protocol") });
    // All in one write: the requests wait their turn.
    m_host.write(frame(R"({"request":"list","serviceIdentifiers":[{"identifier":"pick.example","type":"domain"}]})")
                 + frame("[1]") + frame(R"({"request":"configure"})") + frame(R"({"request":"wipe"})"));
    EXPECT_EQ(answer()["result"], "complete");
    // Valid JSON, but an array. Its frame was whole, so the next one still starts in the right
    // place.
    EXPECT_EQ(answer(), json(R"({"result":"error","message":"The request is not a JSON object."})"));
    EXPECT_EQ(answer(), json(R"({"result":"complete"})"));
    EXPECT_EQ(answer()["result"], "error");
    EXPECT_EQ(finish(), 0);
}

TEST_F(HostProcessTest, TheEndOfTheInputCancelsTheOpenRequest)
{
    start({ QStringLiteral("--protocol") });
    // The answer comes only when the request ends, so the loop below polls the log instead,
    // pausing up to 100 ms a round and giving up if the host dies.
    send(R"({"request":"list","serviceIdentifiers":[{"identifier":"wait.example","type":"domain"}]})");
    // Once the window is up, the request waits for a user who never comes.
    while (calls() != lines({ "list wait.example", shown }) && m_host.state() == QProcess::Running)
        m_host.waitForReadyRead(100);
    // Closing the input is the event being tested. finish() also drains the output, so the answer
    // below is taken from m_output after the host has gone.
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(answer(), cancel(1));
    EXPECT_EQ(calls(), lines({ "list wait.example", shown, hidden }));
}

TEST_F(HostProcessTest, AFrameTooLongEndsTheHostWithAnError)
{
    start({ QStringLiteral("--protocol") });
    send(R"({"request":"configure"})");
    char length[4];
    // 1048577, one byte above 1 MiB. Only 64 bytes follow, so the host has to refuse on the length
    // alone; waiting for the rest would hang the test.
    qToLittleEndian(quint32((1 << 20) + 1), length);
    m_host.write(QByteArray(length, 4) + QByteArray(64, '{'));
    EXPECT_EQ(answer(), json(R"({"result":"complete"})"));
    EXPECT_EQ(answer()["result"], "error");
    // finish() is not used because it would close the input; the host has to end by itself.
    EXPECT_TRUE(m_host.waitForFinished(-1));
    EXPECT_EQ(m_host.exitCode(), 1);
}

TEST_F(HostProcessTest, ConfigureRecordsTheHostAsOn)
{
    start({ QStringLiteral("configure") });
    EXPECT_EQ(finish(), 0);
    // Outside protocol mode the output is plain text with no length in front, so it is compared
    // directly and not through answer().
    EXPECT_EQ(m_output, "Done\n");
    EXPECT_EQ(calls(), lines({ "configure", shown, hidden }));
    AutoFillSharedStore store;
    EXPECT_TRUE(store.defaults().boolean(AutoFillSharedStore::hostEnabledKey));
}

TEST_F(HostProcessTest, RefusesUnknownCommandsAndPluginsFromElsewhere)
{
    for (const QStringList& arguments :
         { QStringList {}, QStringList { QStringLiteral("--help") }, QStringList { QStringLiteral("list") },
           QStringList { QStringLiteral("configure"), QStringLiteral("now") },
           QStringList { QStringLiteral("fill"), QStringLiteral("--url") },
           QStringList { QStringLiteral("--test-plugin"), QStringLiteral("../") + pluginFile,
                         QStringLiteral("configure") } }) {
        QProcess host;
        host.start(QStringLiteral(MORAVELLE_AUTOFILL_HOST), arguments);
        ASSERT_TRUE(host.waitForFinished(-1));
        // 64 is EX_USAGE in sysexits.h, the status for a command line that is refused.
        EXPECT_EQ(host.exitCode(), 64) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(host.readAllStandardError().startsWith("Usage: moravelle-autofill"));
    }
    // A plug-in of another kind is never asked to do anything.
    QProcess host;
    host.start(QStringLiteral(MORAVELLE_AUTOFILL_HOST),
               { QStringLiteral("--test-plugin"), QStringLiteral("moravelle-autofill"), QStringLiteral("configure") });
    ASSERT_TRUE(host.waitForFinished(-1));
    // A bare name gets past the check on the arguments, so the failure comes from the file itself
    // and gives 1, not 64.
    EXPECT_EQ(host.exitCode(), 1);
    EXPECT_TRUE(host.readAllStandardError().contains("is not Moravelle's AutoFill plug-in"));
}

// A second press of the fill shortcut while the window is open would take that window for the page.
TEST_F(HostProcessTest, OneFillAtATime)
{
    QProcessEnvironment environment = m_host.processEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
    // Has to come before start(). The runtime folder is the test's own, so its lock neither meets
    // nor blocks one of the user's.
    m_host.setProcessEnvironment(environment);
    // The name has to be the one the host locks. This object keeps the lock until the test
    // returns.
    QLockFile open(m_folder.filePath(QStringLiteral("moravelle-autofill-fill.lock")));
    ASSERT_TRUE(open.tryLock(0));
    start({ QStringLiteral("fill") });
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(m_host.readAllStandardError(), "moravelle-autofill: AutoFill is already open.\n");
    EXPECT_EQ(calls(), "") << "the plug-in is never asked";
}

} // namespace hostprocesstest
