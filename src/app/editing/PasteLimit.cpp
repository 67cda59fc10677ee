/*
 * Measures a paste against a character limit before it is inserted, and words the message for one
 * that is turned away; nothing here changes the document.
 */
#include "app/editing/PasteLimit.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

bool PasteLimit::admits(const QTextCursor& cursor, const QMimeData& source, qsizetype limit)
{
    if (!source.hasText())
        return true;
    const QTextDocument* document = cursor.document();
    // The document counts the paragraph separator after its last block too.
    const qsizetype length = document ? document->characterCount() - 1 : 0;
    // The selection will be replaced, so it gives its room back: 990 characters with 20 selected
    // keep 970, and a limit of 1000 then admits 30.
    const qsizetype kept = length - (cursor.selectionEnd() - cursor.selectionStart());
    return source.text().size() <= limit - kept;
}

QString PasteLimit::refusal(qsizetype limit)
{
    return QCoreApplication::translate("PasteLimit",
                                       "This text is too long to paste here. This field holds at most %1 characters.")
        .arg(QLocale().toString(limit));
}
