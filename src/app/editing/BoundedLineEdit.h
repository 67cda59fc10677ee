#pragma once

#include <QClipboard>
#include <QLineEdit>

// A single-line field for a name, bounded as the editors of long text are (PasteLimit): text
// pasted or dropped into it that would make it longer than its limit is refused whole, and
// `pasteRefused` says so, where a plain line edit keeps the start of a megabyte paste without a
// word. Typing stops at the limit. Text set by code is cut at the limit too.
class BoundedLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit BoundedLineEdit(qsizetype limit, QWidget* parent = nullptr);

    qsizetype limit() const { return m_limit; }
    // Whether `text` inserted in place of the selection keeps the field within its limit.
    bool admits(const QString& text) const;
    // Pastes the clipboard's text (or the primary selection's) in place of the selection, or
    // refuses it when it does not fit.
    void pasteFrom(QClipboard::Mode mode);

signals:
    void pasteRefused(qsizetype limit);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether `text` added without replacing the selection fits.
    bool admitsBeside(const QString& text) const;

    qsizetype m_limit;
};
