#include "platform/decoding/GuardedDecoder.h"

#include "common/LazyModule.h"
#include "platform/decoding/DecodeError.h"
#include "platform/decoding/DecoderWire.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORAVELLE_DECODER_UNDER_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define MORAVELLE_DECODER_UNDER_ASAN 1
#endif

namespace GuardedDecoder {

namespace {

using Clock = std::chrono::steady_clock;
using DecoderWire::Kind;
using DecoderWire::Status;

[[noreturn]] void fail(DecodeError::Code code = DecodeError::failed)
{
    throw DecodeError(code);
}

double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// The children running, so that stopAll can end them; a child stays listed until it is killed, so
// its pid cannot have been reused when stopAll kills it.
struct Children
{
    std::mutex mutex;
    std::set<pid_t> running;
    bool stopped = false;
};

Children& children()
{
    static Children registry;
    return registry;
}

bool stoppedAll()
{
    Children& registry = children();
    const std::lock_guard lock(registry.mutex);
    return registry.stopped;
}

QString programPath()
{
    for (const QString& folder : LazyModule::defaultFolders()) {
        const QString path = QDir(folder).filePath(QLatin1String(programName));
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

// The program's environment; under the address sanitizer, which reserves far more address space
// than any limit would allow, with its own limit on the memory the child uses instead.
std::vector<QByteArray> childEnvironment([[maybe_unused]] const Limits& limits)
{
    std::vector<QByteArray> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
#ifdef MORAVELLE_DECODER_UNDER_ASAN
    if (limits.addressSpace > 0) {
        const QByteArray name = "ASAN_OPTIONS=";
        const auto options = std::find_if(environment.begin(), environment.end(),
                                          [&](const QByteArray& variable) { return variable.startsWith(name); });
        // An allocation beyond the limit fails rather than ending the child, as it does under the
        // limit on address space.
        const QByteArray megabytes = QByteArray::number(limits.addressSpace >> 20);
        const QByteArray limit = "hard_rss_limit_mb=" + megabytes + ":max_allocation_size_mb=" + megabytes
            + ":allocator_may_return_null=1";
        if (options == environment.end())
            environment.push_back(name + limit);
        else
            *options += ':' + limit;
    }
#endif
    return environment;
}

// One child for one call: spawned with its limits, asked once, read answer by answer, and killed
// and reaped when the call ends, whatever it gave.
class ChildRun
{
public:
    explicit ChildRun(const Limits& limits)
        : m_limits(limits)
    {
        const QByteArray program = QFile::encodeName(programPath());
        if (program.isEmpty())
            fail();
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            fail();
        m_socket = sockets[0];

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's end becomes its stdin and stdout (dup2 clears close-on-exec); nothing else
        // of ours reaches it.
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigfillset(&defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        char* const arguments[] = { const_cast<char*>(program.constData()), nullptr };
        std::vector<QByteArray> environment = childEnvironment(m_limits);
        std::vector<char*> variables;
        for (QByteArray& variable : environment)
            variables.push_back(variable.data());
        variables.push_back(nullptr);

        int spawned = 0;
        {
            Children& registry = children();
            const std::lock_guard lock(registry.mutex);
            spawned = registry.stopped ? ECANCELED
                                       : ::posix_spawn(&m_pid, program.constData(), &actions, &attributes,
                                                       arguments, variables.data());
            if (spawned == 0)
                registry.running.insert(m_pid);
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(sockets[1]);
        if (spawned != 0) {
            m_pid = 0;
            ::close(m_socket);
            fail();
        }
        // The child reads its request before it touches anything from outside, and the request is
        // sent only once the limits hold.
        // The child raises the soft limit by the time for each answer after giving one (see
        // DecoderMain.cpp); the hard limit holds for the whole call.
        const rlimit cpuLimit { rlim_t(std::max(1, m_limits.cpuSecondsEach)),
                                rlim_t(std::max({ 1, m_limits.cpuSecondsEach, m_limits.cpuSecondsAll })) };
        bool limited = ::prlimit(m_pid, RLIMIT_CPU, &cpuLimit, nullptr) == 0;
#ifndef MORAVELLE_DECODER_UNDER_ASAN
        if (m_limits.addressSpace > 0) {
            const rlimit addressLimit { rlim_t(m_limits.addressSpace), rlim_t(m_limits.addressSpace) };
            limited = limited && ::prlimit(m_pid, RLIMIT_AS, &addressLimit, nullptr) == 0;
        }
#endif
        if (!limited) {
            end();
            fail();
        }
    }

    ~ChildRun() { end(); }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // Sends the request, within the time for an answer; a child that is gone or does not take it
    // gives no answer, which next() tells.
    void ask(Kind kind, const QByteArray& request)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(m_limits.answerSeconds);
        char header[12];
        qToLittleEndian(quint32(kind), header);
        qToLittleEndian(quint64(request.size()), header + 4);
        if (writeExactly(header, sizeof header, deadline))
            writeExactly(request.constData(), request.size(), deadline);
        ::shutdown(m_socket, SHUT_WR);
    }

    // The next frame; throws `failed` when none comes in time or it is malformed.
    DecoderWire::Frame next()
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(m_limits.answerSeconds);
        char header[12];
        readExactly(header, sizeof header, deadline);
        const auto kind = Kind(qFromLittleEndian<quint32>(header));
        const quint64 length = qFromLittleEndian<quint64>(header + 4);
        if (length > quint64(DecoderWire::maxFrameLength))
            fail();
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        readExactly(payload.data(), qint64(length), deadline);
        return { kind, std::move(payload) };
    }

    // The status that ends an answer, from its frame.
    static Status statusOf(const DecoderWire::Frame& frame)
    {
        if (frame.kind != Kind::status || frame.payload.size() != 4)
            fail();
        const auto status = Status(qFromLittleEndian<quint32>(frame.payload.constData()));
        if (status > Status::tooLarge)
            fail();
        return status;
    }

private:
    bool writeExactly(const char* data, qint64 length, Clock::time_point deadline)
    {
        while (length > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd writable { m_socket, POLLOUT, 0 };
            const int ready = ::poll(&writable, 1, int(std::min<qint64>(left.count(), 60'000)));
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready <= 0)
                continue;
            const ssize_t sent
                = ::send(m_socket, data, size_t(std::min<qint64>(length, 1 << 20)), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (sent <= 0)
                return false;
            data += sent;
            length -= sent;
        }
        return true;
    }

    void readExactly(char* data, qint64 length, Clock::time_point deadline)
    {
        while (length > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                fail(DecodeError::timedOut);
            pollfd readable { m_socket, POLLIN, 0 };
            const int ready = ::poll(&readable, 1, int(std::min<qint64>(left.count(), 60'000)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                fail();
            if (ready == 0)
                continue;
            const ssize_t got = ::recv(m_socket, data, size_t(std::min<qint64>(length, 1 << 20)), MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // The child ended (or was killed) before it had said everything.
            if (got <= 0)
                fail(endedWith());
            data += got;
            length -= got;
        }
    }

    // Why the child ended before it had answered. Killed at its limit on CPU time, it ran out of
    // time; ending with the status of a failed allocation, or killed by someone else than us (the
    // system ends processes that way when memory runs short), it ran out of memory. A crash, or our
    // own stopAll, reads as a file that could not be read.
    DecodeError::Code endedWith()
    {
        int status = 0;
        rusage usage {};
        if (!reap(status, usage))
            return DecodeError::failed;
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status) == DecoderWire::outOfMemoryExit ? DecodeError::outOfMemory
                                                                        : DecodeError::failed;
        }
        if (!WIFSIGNALED(status))
            return DecodeError::failed;
        const int signal = WTERMSIG(status);
        const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        // The kernel sends SIGKILL at the hard limit, counted in whole ticks.
        const int hardLimit = std::max({ 1, m_limits.cpuSecondsEach, m_limits.cpuSecondsAll });
        if (signal == SIGXCPU || (signal == SIGKILL && cpu + 0.5 >= hardLimit))
            return DecodeError::timedOut;
        if (signal == SIGKILL && !stoppedAll())
            return DecodeError::outOfMemory;
        return DecodeError::failed;
    }

    // Waits for the child, which closed its end as it ended, and takes it out of the list. One that
    // is still there after a while is killed, and its status says nothing.
    bool reap(int& status, rusage& usage)
    {
        {
            Children& registry = children();
            const std::lock_guard lock(registry.mutex);
            registry.running.erase(m_pid);
        }
        const pid_t pid = std::exchange(m_pid, 0);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
        for (;;) {
            const pid_t reaped = ::wait4(pid, &status, WNOHANG, &usage);
            if (reaped == pid)
                return true;
            if (reaped < 0 && errno != EINTR)
                return false;
            if (Clock::now() >= deadline)
                break;
            ::usleep(5'000);
        }
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }

    void end()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            {
                Children& registry = children();
                const std::lock_guard lock(registry.mutex);
                registry.running.erase(m_pid);
            }
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            m_pid = 0;
        }
        if (m_socket >= 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }

    Limits m_limits;
    pid_t m_pid = 0;
    int m_socket = -1;
};

QByteArray request(std::initializer_list<qint64> numbers, const QByteArray& bytes = {})
{
    QByteArray payload;
    payload.reserve(qsizetype(numbers.size() * 8) + bytes.size());
    for (qint64 number : numbers)
        DecoderWire::appendNumber(payload, number);
    payload.append(bytes);
    return payload;
}

bool withinSide(const QImage& image, int largestSide)
{
    return !image.isNull() && std::max(image.width(), image.height()) <= largestSide;
}

} // namespace

// Code built with the address sanitizer runs two to three times slower: its times stretch alike.
#ifdef MORAVELLE_DECODER_UNDER_ASAN
constexpr int timeScale = 3;
#else
constexpr int timeScale = 1;
#endif

Limits imageLimits()
{
    return { qint64(2) << 30, 20 * timeScale, 20 * timeScale, 60 * timeScale };
}

Limits pdfLimits()
{
    return { qint64(2) << 30, 5 * timeScale, 30 * timeScale, 30 * timeScale };
}

Limits recognitionLimits()
{
    return { qint64(2) << 30, 60 * timeScale, 60 * timeScale, 120 * timeScale };
}

QImage decodeImage(const QByteArray& bytes, int largestSide, qint64 maxPixels)
{
    return decodeImage(bytes, largestSide, maxPixels, imageLimits());
}

QImage decodeImage(const QByteArray& bytes, int largestSide, qint64 maxPixels, const Limits& limits)
{
    if (bytes.isEmpty() || largestSide <= 0 || maxPixels < 0)
        return {};
    ChildRun child(limits);
    child.ask(Kind::decodeImage, request({ largestSide, maxPixels }, bytes));
    QImage image;
    for (;;) {
        DecoderWire::Frame frame = child.next();
        if (frame.kind == Kind::image && image.isNull()) {
            image = DecoderWire::imageFromPayload(frame.payload);
            if (!withinSide(image, largestSide))
                fail();
            continue;
        }
        switch (ChildRun::statusOf(frame)) {
        case Status::done:
            if (image.isNull())
                fail();
            return image;
        case Status::tooLarge:
            fail(DecodeError::tooLarge);
        case Status::unreadable:
            return {};
        case Status::needsPassword:
            break;
        }
        fail();
    }
}

int renderPdfPages(const QByteArray& bytes, int pageLimit, double scale, int largestSide,
                   const std::function<void(const QImage&)>& page)
{
    if (bytes.isEmpty() || pageLimit <= 0 || largestSide <= 0 || !(scale > 0))
        return 0;
    ChildRun child(pdfLimits());
    child.ask(Kind::pdfPages, request({ pageLimit, qint64(std::llround(scale * 1000)), largestSide }, bytes));
    int drawn = 0;
    for (;;) {
        DecoderWire::Frame frame = child.next();
        if (frame.kind == Kind::image && drawn < pageLimit) {
            const QImage image = DecoderWire::imageFromPayload(frame.payload);
            frame.payload.clear();
            if (!withinSide(image, largestSide))
                fail();
            page(image);
            ++drawn;
            continue;
        }
        switch (ChildRun::statusOf(frame)) {
        case Status::done:
        case Status::unreadable:
            return drawn;
        case Status::needsPassword:
            fail(DecodeError::needsPassword);
        case Status::tooLarge:
            break;
        }
        fail();
    }
}

QString pdfText(const QByteArray& bytes, int pageLimit, qsizetype maxLength)
{
    if (bytes.isEmpty() || pageLimit <= 0 || maxLength <= 0)
        return {};
    ChildRun child(pdfLimits());
    child.ask(Kind::pdfText, request({ pageLimit, maxLength }, bytes));
    QString text;
    for (;;) {
        const DecoderWire::Frame frame = child.next();
        if (frame.kind == Kind::text && text.isEmpty()) {
            text = QString::fromUtf8(frame.payload).left(maxLength);
            continue;
        }
        switch (ChildRun::statusOf(frame)) {
        case Status::done:
            return text;
        case Status::unreadable:
            return {};
        case Status::needsPassword:
            fail(DecodeError::needsPassword);
        case Status::tooLarge:
            break;
        }
        fail();
    }
}

QStringList recognizeLines(const QImage& image)
{
    if (image.isNull())
        return {};
    ChildRun child(recognitionLimits());
    child.ask(Kind::recognizeLines, DecoderWire::imagePayload(image));
    QStringList lines;
    for (;;) {
        const DecoderWire::Frame frame = child.next();
        if (frame.kind == Kind::text && lines.isEmpty()) {
            lines = QString::fromUtf8(frame.payload).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            continue;
        }
        if (ChildRun::statusOf(frame) == Status::done)
            return lines;
        fail();
    }
}

void stopAll()
{
    Children& registry = children();
    const std::lock_guard lock(registry.mutex);
    registry.stopped = true;
    for (pid_t pid : registry.running)
        ::kill(pid, SIGKILL);
}

void resume()
{
    Children& registry = children();
    const std::lock_guard lock(registry.mutex);
    registry.stopped = false;
}

int runningCount()
{
    Children& registry = children();
    const std::lock_guard lock(registry.mutex);
    return int(registry.running.size());
}

} // namespace GuardedDecoder
