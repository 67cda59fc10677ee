#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <functional>

// PDF fixtures made at run time.

// A PDF written by hand, one page of `size` points per content stream, with the standard Helvetica
// as /F1 for text. The cross-reference table is exact, so the renderer needs no repair.
inline QByteArray handWrittenPdf(const QList<QByteArray>& pageContents, QSizeF size = { 612, 792 },
                                 const QByteArray& trailerExtra = {})
{
    const auto number = [](double value) { return QByteArray::number(value); };
    QList<QByteArray> objects;
    QByteArray kids;
    for (qsizetype i = 0; i < pageContents.size(); ++i)
        kids += number(4 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + number(pageContents.size()) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (qsizetype i = 0; i < pageContents.size(); ++i) {
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(size.width()) + " " + number(size.height())
                + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + number(5 + 2 * i) + " 0 R >>";
        objects << "<< /Length " + number(pageContents[i].size()) + " >>\nstream\n" + pageContents[i] + "\nendstream";
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + number(objects.size() + 1) + " /Root 1 0 R " + trailerExtra + " >>\nstartxref\n"
        + number(xref) + "\n%%EOF\n";
    return pdf;
}

// A content stream that writes each line in 24-point Helvetica, one under the other.
inline QByteArray textLines(const QList<QByteArray>& lines)
{
    QByteArray content = "BT /F1 24 Tf 72 700 Td";
    for (qsizetype i = 0; i < lines.size(); ++i)
        content += (i ? " 0 -30 Td (" : " (") + lines[i] + ") Tj";
    return content + " ET";
}

// The standard security handler with a user password: opening it without one fails.
inline QByteArray encryptedPdf()
{
    const QByteArray hash(32, '\x5a');
    return handWrittenPdf({ textLines({ "Secret" }) }, { 612, 792 },
                          "/Encrypt << /Filter /Standard /V 1 /R 2 /O <" + hash.toHex() + "> /U <" + hash.toHex()
                              + "> /P -4 >> /ID [<00112233445566778899aabbccddeeff> "
                                "<00112233445566778899aabbccddeeff>]");
}

// A PDF whose pages have exactly the given sizes in points (no snapping to paper sizes), each drawn
// by `draw` with one pixel per point, page index given.
inline QByteArray writtenPdf(const QList<QSizeF>& pageSizes, const std::function<void(QPainter&, int)>& draw = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageMargins({});
    const auto exact = [](QSizeF size) { return QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch); };
    writer.setPageSize(exact(pageSizes.value(0, QSizeF(612, 792))));
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pageSizes.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(exact(pageSizes[i]));
            writer.newPage();
        }
        if (draw)
            draw(painter, int(i));
    }
    painter.end();
    return bytes;
}
