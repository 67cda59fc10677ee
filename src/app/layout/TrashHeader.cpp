#include "app/layout/TrashHeader.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"
#include "app/layout/ErrorAlert.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

TrashHeader::TrashHeader(bool isEmpty, std::function<void()> emptyTrash, QWidget* parent)
    : QWidget(parent)
    , m_isEmpty(isEmpty)
    , m_emptyTrash(std::move(emptyTrash))
    , m_notice(new QLabel(tr("Items are deleted permanently after %n days.", nullptr, retentionDays), this))
    , m_emptyButton(new QPushButton(tr("Empty"), this))
{
    m_notice->setObjectName(QStringLiteral("trashNotice"));
    m_notice->setFont(systemFont(noticePixelSize));
    m_notice->setTextFormat(Qt::PlainText);
    // In a narrow list the notice wraps rather than being cut.
    m_notice->setWordWrap(true);

    // A small control: the notice's text size, and only as wide as its text needs (styles give
    // push buttons a wide minimum).
    m_emptyButton->setObjectName(QStringLiteral("emptyTrashButton"));
    m_emptyButton->setFont(systemFont(noticePixelSize));
    m_emptyButton->setFixedWidth(QFontMetrics(m_emptyButton->font()).horizontalAdvance(m_emptyButton->text())
                                 + 2 * emptyButtonPadding);
    m_emptyButton->setEnabled(!m_isEmpty);
    connect(m_emptyButton, &QPushButton::clicked, this, &TrashHeader::confirmEmptying);

    // The button's text sits on the notice's first line: both at the top, the notice moved down by
    // what the button adds around its text of the same size.
    const int lineHeight = QFontMetrics(m_notice->font()).height();
    m_notice->setContentsMargins(0, std::max(0, (m_emptyButton->sizeHint().height() - lineHeight) / 2), 0, 0);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(m_notice, 1, Qt::AlignTop);
    layout->addWidget(m_emptyButton, 0, Qt::AlignTop);

    connect(&Appearance::shared(), &Appearance::changed, this, &TrashHeader::applyColours);
    applyColours();
}

void TrashHeader::setEmpty(bool isEmpty)
{
    m_isEmpty = isEmpty;
    m_emptyButton->setEnabled(!isEmpty);
}

void TrashHeader::confirmEmptying()
{
    if (m_confirmation)
        return;
    const QString title = tr("Delete everything in Recently Deleted?");
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("emptyTrashConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(tr("This can't be undone."));
    QPushButton* remove = box->addButton(tr("Delete Permanently"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deletePermanentlyButton"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return and Escape both keep the records.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    ErrorAlert::fitTitle(*box);
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        const bool confirmed = box->clickedButton() == remove;
        m_confirmation = nullptr;
        if (!confirmed || !m_emptyTrash)
            return;
        // Emptying may well remove this header while the caller's function runs, and the dialog
        // with it while it is still sending this signal: the closed dialog leaves the header (it
        // deletes itself later), and the function is a copy.
        box->setParent(nullptr);
        const std::function<void()> emptyTrash = m_emptyTrash;
        emptyTrash();
    });
    m_confirmation = box;
    box->open();
}

void TrashHeader::applyColours()
{
    m_notice->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
}
