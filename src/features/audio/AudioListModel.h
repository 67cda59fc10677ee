#pragma once

#include "app/layout/SectionRowsModel.h"
#include "features/audio/AudioViewModel.h"
#include "vault/files/AudioItem.h"

#include <QList>

// The rows of the audio list: for each section a header (when it has a title) and, unless the
// section is folded, its recordings. A row can be dragged to another place in its own section
// only; it carries nothing but the item's id.
class AudioListModel : public ReorderableRowsModel<AudioItem>
{
    Q_OBJECT
public:
    enum Role
    {
        isHeaderRole = Qt::UserRole + 1,
        // Items: the duration as the list shows it, the item's id.
        durationRole,
        itemIDRole,
        // Headers: the number of items listed in the section, whether it is folded.
        countRole,
        isCollapsedRole,
        sectionIDRole,
    };

    static inline const QString rowMimeType = QStringLiteral("application/x-moravelle-audio-row");

    explicit AudioListModel(AudioViewModel& viewModel, QObject* parent = nullptr);

    void setSections(const QList<AudioViewModel::Section>& sections);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // A drag ended inside one section: these are its items in their new order.
    void reorderRequested(const QList<AudioItem>& items);

protected:
    void reorder(const Items& items) override;

private:
    AudioViewModel& m_viewModel;
};
