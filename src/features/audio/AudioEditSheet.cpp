/*
 * Edits the title and group of one item on a private copy and hands the result out through
 * saveRequested, without writing it anywhere itself. The chosen group lives in m_groupID, not in
 * the combo box, so the box can be emptied and refilled from m_groups without losing the choice. A
 * change of the title text runs refreshSave, which ties the Save button to canSave; save tests the
 * same condition again, emits and then accepts.
 */
#include "features/audio/AudioEditSheet.h"

#include "features/audio/AudioGroupPicker.h"

#include "app/editing/BoundedLineEdit.h"
#include "app/editing/PasteLimit.h"
#include "app/kit/SystemFont.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace audioeditsheet {

// Tab is named apart because Unicode counts it as a control character, not as Separator_Space. A
// line feed is a control character too and is not named, so it stays.
bool isTrimmed(QChar character)
{
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

} // namespace audioeditsheet

AudioEditSheet::AudioEditSheet(const AudioItem& item, std::vector<AudioGroup> groups, QWidget* parent)
    : QDialog(parent)
    , m_itemID(item.id)
    , m_groups(std::move(groups))
    , m_groupID(item.groupID)
{
    setWindowTitle(tr("Edit Recording"));
    setFixedWidth(sheetWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(16);

    auto* heading = new QLabel(tr("Edit Recording"), this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(systemFont(17, QFont::Bold));
    stack->addWidget(heading);

    auto* form = new QFormLayout;
    m_title = new BoundedLineEdit(PasteLimit::maxNameLength, this);
    m_title->setText(item.title);
    m_title->setObjectName(QStringLiteral("title"));
    connect(m_title, &QLineEdit::textChanged, this, &AudioEditSheet::refreshSave);
    connect(m_title, &BoundedLineEdit::pasteRefused, this, &AudioEditSheet::pasteRefused);
    form->addRow(tr("Title"), m_title);
    m_group = new QComboBox(this);
    m_group->setObjectName(QStringLiteral("group"));
    // activated comes from a choice by the user and not from the setCurrentIndex in
    // AudioGroupPicker::fill, so a refill can't overwrite m_groupID. "Other" is added without
    // data: its QVariant is invalid and becomes nullopt.
    connect(m_group, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_group->itemData(index);
        m_groupID = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    });
    form->addRow(tr("Group"), m_group);
    stack->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // A push button in a dialog is auto-default unless told otherwise, and would take Return while
    // it has the focus.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    // The one default button: Return presses it, and does nothing while it is disabled.
    m_save = new QPushButton(tr("Save"), this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &AudioEditSheet::save);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    // Last, because these two use m_group, m_title and m_save. The title was set before
    // textChanged was connected, so Save has not been matched to it yet.
    refreshGroupPicker();
    refreshSave();
}

QString AudioEditSheet::title() const
{
    return m_title->text();
}

void AudioEditSheet::setGroups(std::vector<AudioGroup> groups)
{
    m_groups = std::move(groups);
    refreshGroupPicker();
}

QString AudioEditSheet::trimmedTitle(const QString& title)
{
    qsizetype begin = 0;
    qsizetype end = title.size();
    while (begin < end && audioeditsheet::isTrimmed(title[begin]))
        ++begin;
    // Stopping at begin makes a title of nothing but spaces come out empty. For " \tMemo " begin
    // stops at 2 and end at 6, and mid(2, 4) gives "Memo".
    while (end > begin && audioeditsheet::isTrimmed(title[end - 1]))
        --end;
    return title.mid(begin, end - begin);
}

bool AudioEditSheet::canSave() const
{
    return !trimmedTitle(m_title->text()).isEmpty();
}

void AudioEditSheet::save()
{
    if (!canSave())
        return;
    // Before accept(), whose finished signal makes AudioView clear the item being edited.
    emit saveRequested(m_itemID, trimmedTitle(m_title->text()), m_groupID);
    accept();
}

void AudioEditSheet::refreshGroupPicker()
{
    AudioGroupPicker::fill(*m_group, m_groups, m_groupID);
}

void AudioEditSheet::refreshSave()
{
    m_save->setEnabled(canSave());
}
