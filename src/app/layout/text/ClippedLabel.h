#pragma once

#include <QLabel>
#include <QString>

// Plain text that may be far longer than its room (a name as typed): wrapped within the label's
// width to at most `lineLimit` lines, the last cut with an ellipsis when more would follow. The
// whole text stays its accessible name, and its tooltip while it is cut. It asks for no width of
// its own, so a long text never widens what holds it.
class ClippedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClippedLabel(int lineLimit, QWidget* parent = nullptr);

    int lineLimit() const { return m_lineLimit; }
    const QString& fullText() const { return m_text; }
    void setFullText(const QString& text);
    bool isCut() const { return m_cut; }

    // `text` laid out in lines of `width` in `font`, at most `lines` of them; when it needs more,
    // the last one ends in an ellipsis and `cut` is set. The lines are joined with line feeds. No
    // more of the text is laid out than the lines could hold, so a text of megabytes costs no more
    // than a short one.
    static QString clippedText(const QString& text, const QFont& font, int width, int lines, bool* cut = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    int m_lineLimit;
    QString m_text;
    bool m_cut = false;
};
