#pragma once

#include <QAbstractButton>

// A button drawn as a line of link text in the interface accent, underlined under the pointer. The
// text is drawn as it is: an "&" in it (it may come from the user's typing) is neither hidden nor a
// shortcut.
class LinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    LinkButton(const QString& text, int pixelSize, QWidget* parent = nullptr);

    void setLinkText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
