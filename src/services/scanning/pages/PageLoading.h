#pragma once

#include "services/scanning/pages/PageCandidate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QMimeData;

// One kind of file a page may come from.
struct PageType
{
    // As the messages and the file chooser name it: "JPEG", "PNG", "HEIC", "TIFF", "PDF".
    QString name;
    QString mimeType;
    // Lower case, without the dot.
    QStringList extensions;
    bool isPdf = false;
};

// A dropped or pasted piece of data (a PDF, or an image): what the desktop hands over in place of
// a file.
struct PageDataItem
{
    // None when the data could not be read from its source.
    std::optional<QByteArray> data;
    bool isPdf = false;
};

struct PageLoadResult
{
    // In input order, and within a PDF in page order.
    QList<PageCandidate> pages;
    // One for each input left out, in the order the problems occurred.
    QStringList messages;
};

// Turns files, dropped data and the clipboard into page candidates, and what could not be used into
// messages for the user: a loader never fails as a whole. Inputs are handled one after the other, in
// order. The loaders run on a worker thread and touch nothing of the GUI.
namespace PageLoading {

// The most bytes one file or item may hold ("25 MB" in the messages).
inline constexpr qint64 sizeLimit = 25 * 1024 * 1024;
// A document holds at most ten pages: no more are drawn, decoded or kept in one run.
inline constexpr int defaultPageLimit = 10;

// JPEG, PNG, HEIC, TIFF and PDF, in that order.
const QList<PageType>& acceptedPageTypes();
// The accepted type of a file name's extension (any case); none for other names.
std::optional<PageType> pageTypeForFileName(const QString& fileName);

// Only regular files are read (a link is followed), and never more than one byte over the limit.
PageLoadResult loadPagesFromFiles(const QList<QUrl>& urls, int pageLimit = defaultPageLimit);
PageLoadResult loadPagesFromData(const QList<PageDataItem>& items, int pageLimit = defaultPageLimit);
// `clipboard` must be a copy that this thread may read, not the clipboard's own data. A PDF wins
// over the images; of these, PNG before TIFF before JPEG before HEIC, and only one is taken.
PageLoadResult loadPagesFromPasteboard(const QMimeData& clipboard, int pageLimit = defaultPageLimit);

// The candidates of one input's bytes, appended to the running loader's lists; `name` names it in
// messages. Nothing is added once `pages` holds `pageLimit` pages, and a PDF stops there. A file
// whose decoding failed, that needs a password or is too large adds no page and says so.
void makePageCandidates(const QByteArray& bytes, bool isPdf, const QString& name, QList<PageCandidate>& pages,
                        QStringList& messages, int pageLimit = defaultPageLimit);

} // namespace PageLoading
