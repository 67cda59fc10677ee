#pragma once

#include <QFuture>
#include <QPromise>
#include <QtGlobal>
#include <condition_variable>
#include <mutex>

// An archive file that is still being written while it is read, so that opening it need not wait
// for its last byte: the writer says how far the file has grown, a reader on a worker waits for
// the bytes it needs. The file counts as whole only once the writer has said it ended as announced;
// until then a reader that has read every byte waits, so that nothing from a transfer that still
// fails is ever used.
class ArchiveArrival
{
public:
    // `size` is the file's length once whole.
    explicit ArchiveArrival(quint64 size);
    ~ArchiveArrival();
    ArchiveArrival(const ArchiveArrival&) = delete;
    ArchiveArrival& operator=(const ArchiveArrival&) = delete;

    quint64 size() const { return m_size; }

    // The writer's side. `total` bytes from the start are in the file (written, not necessarily
    // flushed: readers use another descriptor on the same file).
    void arrived(quint64 total);
    // Every announced byte is in the file and the transfer ended as it should.
    void complete();
    // The file will never be whole; waiting readers give up. Does nothing once complete.
    void abandon();

    // Blocks until the first `total` bytes (at most the size) are in the file; false once the
    // file was abandoned. Any thread but the writer's.
    bool waitFor(quint64 total) const;
    // Blocks until the file is complete (true) or abandoned (false).
    bool waitForCompletion() const;
    // Ends when the file is complete, or with an exception when it was abandoned. For readers on
    // the writer's thread, which must not block.
    QFuture<void> whole() const { return m_whole.future(); }

private:
    const quint64 m_size;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    quint64 m_arrived = 0;
    bool m_complete = false;
    bool m_abandoned = false;
    QPromise<void> m_whole;
};
