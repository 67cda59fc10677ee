#pragma once

#include <QByteArray>
#include <QWidget>
#include <optional>

class QLabel;
class QMimeData;
class QPushButton;
class TOTPSetupViewModel;

// The drop zone of the "QR Image" method: what was found or a prompt, "Choose Image…", and a dashed
// border that lights up while a drag is over it. The first dropped item is read; the rest are
// ignored.
class QRDropZone : public QWidget
{
    Q_OBJECT
public:
    QRDropZone(TOTPSetupViewModel* viewModel, QWidget* parent = nullptr);

    bool isDropTargeted() const { return m_dropTargeted; }
    QPushButton& chooseButton() { return *m_choose; }

    // The bytes of a drop's first item: the first file's contents, or the first format's data;
    // nothing for a drop without items.
    static std::optional<QByteArray> firstItem(const QMimeData& data);

signals:
    void chooseImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showDetected();
    void setDropTargeted(bool targeted);

    TOTPSetupViewModel* m_viewModel;
    // The prompt: a symbol above a line of text.
    QWidget* m_prompt;
    // What was found: a check mark beside the account's name.
    QWidget* m_found;
    QLabel* m_foundName;
    QPushButton* m_choose;
    bool m_dropTargeted = false;
};
