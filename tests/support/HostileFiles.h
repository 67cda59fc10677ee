#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

// Small files made to hurt a decoder, made at run time: each once held the program for minutes or
// took gigabytes.

// A PDF of the given objects, numbered from 1 in order (object 1 the catalog), with an exact
// cross-reference table.
inline QByteArray pdfOfObjects(const QList<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A page tree whose only kid is itself.
inline QByteArray selfReferencingPageTreePdf()
{
    return pdfOfObjects({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>" });
}

// A content stream object, compressed to a few hundred kilobytes, that unpacks to 200 MB of filled
// rectangles.
inline const QByteArray& hugeContentStream()
{
    static const QByteArray object = [] {
        const QByteArray operation = "0 0 1 1 re f\n";
        QByteArray content;
        content.reserve(200 * 1024 * 1024);
        while (content.size() + operation.size() <= content.capacity())
            content += operation;
        // qCompress puts the unpacked length before the zlib stream.
        const QByteArray stream = qCompress(content, 9).mid(4);
        return "<< /Length " + QByteArray::number(stream.size()) + " /Filter /FlateDecode >>\nstream\n" + stream
            + "\nendstream";
    }();
    return object;
}

// A plain page, then one whose content stream unpacks to 200 MB (the PDF takes about 400 KB); or
// that page alone.
inline QByteArray hugeContentStreamPdf(bool plainPageFirst = false)
{
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ";
    if (!plainPageFirst)
        return pdfOfObjects({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              page + "4 0 R >>", hugeContentStream() });
    return pdfOfObjects({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                          page + "4 0 R >>", "<< /Length 12 >>\nstream\n0 0 9 9 re f\nendstream", page + "6 0 R >>",
                          hugeContentStream() });
}

// `count` blank pages.
inline QByteArray blankPagesPdf(int count)
{
    QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>" };
    QByteArray kids;
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    for (int i = 0; i < count; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
    return pdfOfObjects(objects);
}

namespace HostileFilesDetail {

inline void appendLittle(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
}

} // namespace HostileFilesDetail

// A 62-byte BMP of 33,554,434 x 1 pixels of 24 bits, of which the file holds two.
inline QByteArray wideBmp()
{
    using HostileFilesDetail::appendLittle;
    QByteArray bmp = "BM";
    appendLittle(bmp, 62, 4);
    appendLittle(bmp, 0, 4);
    appendLittle(bmp, 54, 4);
    appendLittle(bmp, 40, 4);
    appendLittle(bmp, 33'554'434, 4);
    appendLittle(bmp, 1, 4);
    appendLittle(bmp, 1, 2);
    appendLittle(bmp, 24, 2);
    for (int field = 0; field < 6; ++field)
        appendLittle(bmp, 0, 4);
    return bmp + QByteArray(8, '\x80');
}

// A 43-byte GIF whose screen is `width` x `height` and whose one picture is a single pixel.
inline QByteArray hugeCanvasGif(quint16 width = 0xffff, quint16 height = 0xffff)
{
    using HostileFilesDetail::appendLittle;
    QByteArray gif = "GIF89a";
    appendLittle(gif, width, 2);
    appendLittle(gif, height, 2);
    gif += QByteArray("\x80\x00\x00", 3);
    gif += QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    gif += QByteArray("\x21\xf9\x04\x00\x00\x00\x00\x00", 8);
    gif += '\x2c';
    appendLittle(gif, 0, 2);
    appendLittle(gif, 0, 2);
    appendLittle(gif, 1, 2);
    appendLittle(gif, 1, 2);
    gif += '\x00';
    gif += QByteArray("\x02\x02\x44\x01\x00\x3b", 6);
    return gif;
}
