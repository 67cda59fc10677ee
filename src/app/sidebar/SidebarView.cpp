/*
 * Draws the sidebar column and turns clicks, drags and menu choices in it into changes of the
 * app's selection and of the groups. The rows are a copy that is thrown away: a rebuild clears the
 * list and fills it from the view model's counts, keeping in item roles what painting, dropping
 * and selecting later read back. User actions go to the app or the view model, whose signals then
 * bring the rows, the naming prompt and the error alert up to date. Rebuilds asked for by those
 * signals wait for the next turn of the event loop, when no list event is using the items.
 */
#include "app/sidebar/SidebarView.h"

#include "app/editing/BoundedLineEdit.h"
#include "app/editing/PasteLimit.h"
#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/layout/ErrorAlert.h"
#include "app/shell/AppModel.h"
#include "app/sidebar/BackupNudge.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 28;
constexpr int headerHeight = 26;

// Paints a row's count as a badge at its right edge; a count of 0 shows none. A row is as wide as
// the list and its name is cut to leave room for the badge: a long name neither widens the list
// nor pushes the count out of view.
class BadgeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QFont badgeFont(const QFont& base)
    {
        QFont font = base;
        font.setPixelSize(11);
        return font;
    }

    // At least 20 pixels wide, so a single digit still gets a pill. With a right edge at 199 and a
    // digit 6 wide, 6 + 10 is raised to 20 and the badge starts at 199 - 20 - 6 = 173. Both the
    // cutting of the name and the drawing of the badge use this rectangle, so they agree.
    static QRect badgeRect(const QStyleOptionViewItem& option, int count)
    {
        const int width
            = std::max(20, QFontMetrics(badgeFont(option.font)).horizontalAdvance(QString::number(count)) + 10);
        return { option.rect.right() - width - 6, option.rect.center().y() - 8, width, 16 };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem rowOption(option);
        initStyleOption(&rowOption, index);
        const int kind = index.data(SidebarList::kindRole).toInt();
        if (kind == SidebarList::header) {
            QFont font = rowOption.font;
            font.setPixelSize(11);
            font.setWeight(QFont::DemiBold);
            rowOption.font = font;
            rowOption.fontMetrics = QFontMetrics(font);
            rowOption.palette.setColor(QPalette::Text, Palette::secondary());
        }
        const int count = index.data(SidebarList::countRole).toInt();
        const QWidget* widget = option.widget;
        // An option without a widget falls back to the application's style.
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Cut by hand, so that the name stops short of the badge; a name of megabytes is measured
        // only as far as the row could show it.
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &rowOption, widget);
        // The pixels left for the name. With the text starting at 30 and the badge at 173 this is
        // 173 - 6 - 30 = 137; without a badge the text runs to the edge the style gives. Never
        // negative, even in a list too narrow for the badge.
        const int room = std::max(0, (count > 0 ? badgeRect(option, count).left() - 6 : textRect.right())
                                         - textRect.left());
        const QString head = rowOption.text.left(room + 1);
        rowOption.text = rowOption.fontMetrics.elidedText(head, Qt::ElideRight, room);
        // If the shortened head fits the row whole, elidedText() adds no ellipsis although
        // characters were dropped; it is added here so that the cut still shows.
        if (head.size() < index.data().toString().size() && rowOption.text == head)
            rowOption.text += QChar(0x2026);
        style->drawControl(QStyle::CE_ItemViewItem, &rowOption, painter, widget);
        if (count <= 0)
            return;
        // The painter goes on to other rows, so the pen, brush, font and antialiasing set for the
        // badge are undone afterwards.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setFont(badgeFont(option.font));
        const QRect badge = badgeRect(option, count);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Palette::primary(Palette::current(), 0.08));
        painter->drawRoundedRect(badge, 8, 8);
        painter->setPen(Palette::secondary());
        painter->drawText(badge, Qt::AlignCenter, QString::number(count));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const bool isHeader = index.data(SidebarList::kindRole).toInt() == SidebarList::header;
        // No width of its own: the row takes the list's.
        return { 0, isHeader ? headerHeight : rowHeight };
    }
};

// Takes null, as itemAt() returns over empty space, and answers -1, which equals no RowKind;
// callers can compare the result without a null test of their own.
int kindOf(const QListWidgetItem* item)
{
    return item ? item->data(SidebarList::kindRole).toInt() : -1;
}

} // namespace

// --- SidebarList

bool SidebarList::accepts(const QDropEvent* event) const
{
    // Asked on each drag move and once more at the drop, so a drop is judged by the same rule that
    // the cursor showed.
    const QMimeData* data = event->mimeData();
    const QPoint position = event->position().toPoint();
    // Only this list makes group rows to drag.
    if (data->hasFormat(groupRowsMimeType))
        return gapAt(position) >= 0;
    if (!data->hasText())
        return false;
    // Texts land on a group or on "Other"; sections, headers, "Recently Deleted" and empty space
    // refuse them.
    const int kind = kindOf(itemAt(position));
    return kind == groupRow || kind == otherRow;
}

// A gap's number is the count of groups above it, so three groups have gaps 0 to 3. The upper half
// of the group at 1 gives gap 1, its lower half gap 2.
int SidebarList::gapAt(const QPoint& position) const
{
    QListWidgetItem* item = itemAt(position);
    const int kind = kindOf(item);
    if (kind == groupRow) {
        const int index = item->data(groupIndexRole).toInt();
        return position.y() < visualItemRect(item).center().y() ? index : index + 1;
    }
    // "Other" comes right after the last group, so a drop on it means the end of the groups: gap 3
    // with three groups, 0 with none.
    if (kind == otherRow) {
        int groups = 0;
        for (int row = 0; row < count(); ++row)
            groups += kindOf(this->item(row)) == groupRow ? 1 : 0;
        return groups;
    }
    return -1;
}

// Judges the format alone, not the place: a drag may come in over a header and go on to a group
// row, and refusing it here would keep the later moves from arriving.
void SidebarList::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasText() || data->hasFormat(groupRowsMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarList::dragMoveEvent(QDragMoveEvent* event)
{
    if (accepts(event)) {
        // A reordered group moves, while dropped texts are offered as a copy, so their source is
        // not told to remove anything.
        event->setDropAction(event->mimeData()->hasFormat(groupRowsMimeType) ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The base class is not called, since it would insert or move items by itself. The drop is only
// reported through the callbacks, and the rows change with the rebuild that follows the view
// model's signal.
void SidebarList::dropEvent(QDropEvent* event)
{
    if (!accepts(event)) {
        event->ignore();
        return;
    }
    const QMimeData* data = event->mimeData();
    const QPoint position = event->position().toPoint();
    if (data->hasFormat(groupRowsMimeType)) {
        QList<int> sources;
        // Reads back what mimeData() wrote: "0,2" becomes the positions 0 and 2.
        for (const QByteArray& part : data->data(groupRowsMimeType).split(','))
            sources.append(part.toInt());
        // accepts() has already ruled out -1 for this position, so the callback gets a real gap.
        const int gap = gapAt(position);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        if (onMoveGroups)
            onMoveGroups(sources, gap);
        return;
    }
    QListWidgetItem* item = itemAt(position);
    // No group id stands for "Other": the view model is given nullopt instead of an empty text.
    const std::optional<QString> group
        = kindOf(item) == groupRow ? std::optional(item->data(groupIDRole).toString()) : std::nullopt;
    // The dropped text is handed on whole, as a list of one. Without a callback, or when it
    // answers false, the drop is refused.
    const bool taken = onDropTexts && onDropTexts({ data->text() }, group);
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Writes the positions of the group rows among the groups, not their rows in the list, joined by
// commas. Items of other kinds are left out.
QMimeData* SidebarList::mimeData(const QList<QListWidgetItem*>& items) const
{
    QList<QByteArray> positions;
    for (const QListWidgetItem* item : items) {
        if (kindOf(item) == groupRow)
            positions.append(QByteArray::number(item->data(groupIndexRole).toInt()));
    }
    // With no group row among the items there is nothing to drag; startDrag() takes the null as a
    // sign to stop.
    if (positions.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(groupRowsMimeType, positions.join(','));
    return data;
}

QStringList SidebarList::mimeTypes() const
{
    return { groupRowsMimeType, QStringLiteral("text/plain") };
}

void SidebarList::startDrag(Qt::DropActions)
{
    // Only group rows move, and the row under the press is the one dragged.
    QListWidgetItem* item = currentItem();
    if (kindOf(item) != groupRow)
        return;
    QMimeData* data = mimeData({ item });
    if (!data)
        return;
    // The drag takes over the data. exec() returns only when the drag has ended, so a drop on this
    // same list runs inside it. Its result is not used: unlike the base class, this takes no row
    // out of the list after a move.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void SidebarList::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, so that the row rectangles read by the callback are the new ones.
    QListWidget::resizeEvent(event);
    if (onGeometryChanged)
        onGeometryChanged();
}

void SidebarList::scrollContentsBy(int dx, int dy)
{
    // Scrolling moves the rows within the viewport, so their reported frames have to follow; again
    // after the base class has done its part.
    QListWidget::scrollContentsBy(dx, dy);
    if (onGeometryChanged)
        onGeometryChanged();
}

// --- SidebarView

SidebarView::SidebarView(AppModel& app, AudioLibrary& audio, ModelContext& context, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_audio(audio)
    , m_context(context)
    , m_viewModel(app, audio, context)
    , m_list(new SidebarList(this))
    , m_footer(new QWidget(this))
    , m_nudge(new BackupNudge(false, m_footer))
    , m_backupState([] { return BackupState::never; })
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);

    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    // A view does not own its delegate, so the list is made its parent to free it.
    m_list->setItemDelegate(new BadgeDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows are as wide as the list: it never scrolls sideways.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font;
    font.setPixelSize(13);
    m_list->setFont(font);

    m_list->onDropTexts = [this](const QStringList& texts, const std::optional<QString>& group) {
        return m_viewModel.drop(texts, group);
    };
    // Passes m_groups, the order the rows were built from, because the dragged positions count in
    // that order even if the data has changed since and a rebuild is still waiting.
    m_list->onMoveGroups = [this](const QList<int>& sources, int destination) {
        m_viewModel.moveGroups(m_groups, sources, destination, m_app.selection().section());
    };
    m_list->onGeometryChanged = [this] { reportRowFrames(); };

    auto* footerLayout = new QVBoxLayout(m_footer);
    footerLayout->setContentsMargins(10, 10, 10, 10);
    footerLayout->setSpacing(8);
    footerLayout->addWidget(m_nudge);
    connect(m_nudge, &BackupNudge::clicked, this, [this] { m_app.setSheet(AppModel::Sheet::backup()); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 8, 0);
    layout->setSpacing(0);
    // The list takes all spare height, including that of the footer while it is hidden.
    layout->addWidget(m_list, 1);
    layout->addWidget(m_footer);

    // Only moves made by the user may change the app's selection. Clearing the list and
    // showSelection() move the current row too, and m_rebuilding filters those out; a null item
    // means that no row is current.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (m_rebuilding || !item)
            return;
        // Group, "Other" and "Recently Deleted" rows are shown for the selected section alone, so
        // they need no section of their own; only a section row carries one.
        const VaultSection selected = m_app.selection().section();
        switch (kindOf(item)) {
        case SidebarList::sectionRow:
            m_app.setSelection(
                SidebarSelection::vault(static_cast<VaultSection>(item->data(SidebarList::sectionRole).toInt())));
            break;
        case SidebarList::groupRow:
            m_app.setSelection(SidebarSelection::group(selected, item->data(SidebarList::groupIDRole).toString()));
            break;
        case SidebarList::otherRow:
            m_app.setSelection(SidebarSelection::ungrouped(selected));
            break;
        case SidebarList::trashRow:
            m_app.setSelection(SidebarSelection::trash(selected));
            break;
        default:
            break;
        }
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QListWidgetItem* item = m_list->itemAt(position);
        if (kindOf(item) != SidebarList::groupRow)
            return;
        QMenu* menu = makeGroupMenu(item);
        // popup() returns at once, so nothing here could delete the menu later. Without this
        // attribute each right click would leave one more menu under the sidebar.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(position));
    });
    // Within the shown section the rows stay and only the highlight moves. Another section has
    // other groups and counts, so its rows have to be made anew.
    connect(&m_app, &AppModel::selectionChanged, this, [this] {
        // The list may be inside its own selection change: rebuild after it.
        if (m_app.selection().section() == m_shownSection)
            showSelection();
        else
            scheduleRebuild();
    });
    // A drop or a menu action may be running inside the list: rebuild after it.
    connect(&m_viewModel, &SidebarViewModel::contentChanged, this, &SidebarView::scheduleRebuild);
    connect(&m_viewModel, &SidebarViewModel::promptChanged, this, &SidebarView::syncPrompt);
    // Put off by one turn of the event loop: syncError() reads the message as it stands then, so
    // of several changes in one turn the last is shown.
    connect(&m_viewModel, &SidebarViewModel::errorMessageChanged, this,
            [this] { QTimer::singleShot(0, this, &SidebarView::syncError); });
    connect(&Appearance::shared(), &Appearance::changed, this, &SidebarView::applyColours);
    // Runs before the first rebuild, while the list is still empty, so it sets the style sheet
    // without filling the list a first time.
    applyColours();
    rebuild();
}

// The function has to be callable: updateBackupState() calls it here at once and again after each
// rebuild, without testing it.
void SidebarView::setBackupState(std::function<BackupState()> state)
{
    m_backupState = std::move(state);
    updateBackupState();
}

void SidebarView::refresh()
{
    rebuild();
}

// Appends to the end of the list, which owns the item, so the order of calls in rebuild() is the
// order on screen. Kind and count are set here; section, group id and position are added by the
// caller.
QListWidgetItem* SidebarView::addRow(SidebarList::RowKind kind, const QString& text, const QString& symbol, int count)
{
    auto* item = new QListWidgetItem(text, m_list);
    item->setData(SidebarList::kindRole, kind);
    item->setData(SidebarList::countRole, count);
    if (!symbol.isEmpty())
        item->setData(Qt::UserRole, symbol);
    item->setIcon(symbol.isEmpty() ? QIcon() : Symbols::icon(symbol, 13, Palette::interfaceAccent()));
    // Built up from nothing, because a new item is by default selectable and draggable. A header
    // can't be chosen, a group can be dragged and dropped on, and "Other" can only be dropped on.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (kind != SidebarList::header)
        flags |= Qt::ItemIsSelectable;
    if (kind == SidebarList::groupRow)
        flags |= Qt::ItemIsDragEnabled;
    if (kind == SidebarList::groupRow || kind == SidebarList::otherRow)
        flags |= Qt::ItemIsDropEnabled;
    item->setFlags(flags);
    return item;
}

// Needs a section that has a groups title, which is read without a test; rebuild() checks it
// first.
void SidebarView::addGroupHeader(VaultSection section)
{
    QListWidgetItem* item = addRow(SidebarList::header, QString(), QString(), 0);
    // The item's own text stays empty, or it would be painted beneath the label. The title is kept
    // as accessible text, where headers() finds it.
    item->setData(Qt::AccessibleTextRole, *groupsTitle(section));
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(4, 0, 2, 0);
    auto* title = new QLabel(*groupsTitle(section), header);
    title->setObjectName(QStringLiteral("groupsTitle"));
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* plus = new QToolButton(header);
    plus->setObjectName(QStringLiteral("newGroupButton"));
    plus->setAutoRaise(true);
    plus->setIcon(Symbols::icon(QStringLiteral("plus"), 12, Palette::secondary()));
    const QString label = section == VaultSection::photos ? tr("New Album") : tr("New Group");
    plus->setToolTip(label);
    plus->setAccessibleName(label);
    // The section is captured by value, so the button creates a group in the section it was made
    // for.
    connect(plus, &QToolButton::clicked, this, [this, section] { m_viewModel.beginCreate(section); });
    layout->addWidget(plus, 0, Qt::AlignVCenter);
    // The list takes ownership of the widget and deletes it with the item, which is why it was
    // made without a parent.
    m_list->setItemWidget(item, header);
}

void SidebarView::scheduleRebuild()
{
    // One change often arrives as several signals (a save, then the audio lists one by one): they
    // share one rebuild.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // The flag is tested again because a direct rebuild, as from refresh(), clears it in the
    // meantime; the timer then has nothing left to do.
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildPending)
            rebuild();
    });
}

// Makes all rows again for the selected section. Any item pointer taken before this call is dead
// after it.
void SidebarView::rebuild()
{
    m_rebuildPending = false;
    // Raised before clear(), which already changes the current row and would otherwise be taken
    // for a choice by the user.
    m_rebuilding = true;
    const VaultSection selected = m_app.selection().section();
    const int scroll = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    m_list->clear();
    m_groups.clear();
    m_shownSection = selected;

    // Read once, so that the badges, the group rows and the backup reminder all come from the same
    // state.
    const SidebarViewModel::Counts counts = m_viewModel.counts(selected);
    addRow(SidebarList::header, tr("Vault"), QString(), 0);
    for (const VaultSection section : allVaultSections) {
        QListWidgetItem* item
            = addRow(SidebarList::sectionRow, title(section), systemImage(section), counts.items.at(section));
        item->setData(SidebarList::sectionRole, static_cast<int>(section));
    }
    // A section without a groups title gets neither group rows nor "Other", and m_groups stays
    // empty.
    if (groupsTitle(selected)) {
        addGroupHeader(selected);
        m_groups = counts.groups;
        const QString symbol
            = selected == VaultSection::photos ? QStringLiteral("rectangle.stack") : QStringLiteral("folder");
        for (int index = 0; index < m_groups.size(); ++index) {
            const GroupReference& group = m_groups[index];
            QListWidgetItem* item = addRow(SidebarList::groupRow, group.name, symbol, group.count);
            item->setData(SidebarList::groupIDRole, group.id);
            // The same index as in m_groups; the group menu and the reordering look the group up
            // by it, so the rows and m_groups must keep one order.
            item->setData(SidebarList::groupIndexRole, index);
        }
        addRow(SidebarList::otherRow, tr("Other"), QStringLiteral("tray"), counts.ungrouped);
    }
    if (selected != VaultSection::codes) {
        addRow(SidebarList::header, tr("Library"), QString(), 0);
        addRow(SidebarList::trashRow, tr("Recently Deleted"), QStringLiteral("trash"), counts.trash);
    }
    showSelection();
    // Put back after showSelection(), because making a row current can scroll the list to it.
    m_list->verticalScrollBar()->setValue(scroll);
    m_rebuilding = false;
    m_holdsRecords = counts.vaultHoldsRecords;
    updateBackupState();
    reportRowFrames();
}

void SidebarView::showSelection()
{
    const SidebarSelection& selection = m_app.selection();
    QListWidgetItem* target = nullptr;
    switch (selection.kind()) {
    case SidebarSelection::Kind::vault:
        target = sectionItem(selection.section());
        break;
    case SidebarSelection::Kind::group:
        target = groupItem(selection.groupID());
        break;
    case SidebarSelection::Kind::ungrouped:
        target = otherItem();
        break;
    case SidebarSelection::Kind::trash:
        target = trashItem();
        break;
    }
    // Saved and restored instead of simply lowered: when rebuild() is the caller, the flag has to
    // stay raised until it is done.
    const bool wasRebuilding = m_rebuilding;
    m_rebuilding = true;
    // Without a matching row, as for a group that is no longer listed, nothing is highlighted and
    // the app's selection is left as it is.
    if (target)
        m_list->setCurrentItem(target);
    else
        m_list->clearSelection();
    m_rebuilding = wasRebuilding;
}

// Walks the rows on each call, since row numbers shift with the number of groups. The pointer is
// good only until the next rebuild; the same goes for the other lookups.
QListWidgetItem* SidebarView::sectionItem(VaultSection section) const
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        if (kindOf(item) == SidebarList::sectionRow
            && item->data(SidebarList::sectionRole).toInt() == static_cast<int>(section))
            return item;
    }
    return nullptr;
}

// Finds groups of the shown section only, as no others have rows.
QListWidgetItem* SidebarView::groupItem(const QString& groupID) const
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        if (kindOf(item) == SidebarList::groupRow && item->data(SidebarList::groupIDRole).toString() == groupID)
            return item;
    }
    return nullptr;
}

QListWidgetItem* SidebarView::otherItem() const
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (kindOf(m_list->item(row)) == SidebarList::otherRow)
            return m_list->item(row);
    }
    return nullptr;
}

QListWidgetItem* SidebarView::trashItem() const
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (kindOf(m_list->item(row)) == SidebarList::trashRow)
            return m_list->item(row);
    }
    return nullptr;
}

QStringList SidebarView::headers() const
{
    QStringList result;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        if (kindOf(item) != SidebarList::header)
            continue;
        result.append(item->text().isEmpty() ? item->data(Qt::AccessibleTextRole).toString() : item->text());
    }
    return result;
}

QMenu* SidebarView::makeGroupMenu(QListWidgetItem* item)
{
    auto* menu = new QMenu(this);
    const VaultSection section = m_app.selection().section();
    const int index = item->data(SidebarList::groupIndexRole).toInt();
    // A position outside m_groups gives a menu without entries instead of a read past the end.
    if (index < 0 || index >= m_groups.size())
        return menu;
    // Copies, because the menu can outlive a rebuild that replaces m_groups and deletes the item.
    // The actions below capture these and never the item.
    const GroupReference group = m_groups[index];
    const QList<GroupReference> groups = m_groups;
    connect(menu->addAction(tr("Rename…")), &QAction::triggered, this,
            [this, section, group] { m_viewModel.beginRename(section, group); });
    // When there are no move options for the group, both move entries are left out.
    if (const auto options = SidebarViewModel::moveOptions(groups, group)) {
        const int i = options->index;
        QAction* up = menu->addAction(tr("Move Up"));
        up->setEnabled(options->canMoveUp);
        connect(up, &QAction::triggered, this,
                [this, groups, section, i] { m_viewModel.moveGroups(groups, { i }, i - 1, section); });
        QAction* down = menu->addAction(tr("Move Down"));
        down->setEnabled(options->canMoveDown);
        // Destinations are gaps counted while the group is still in place. For A, B, C and i = 0,
        // gap 1 is A's own lower edge and changes nothing; gap 2 lies beyond B and gives B, A, C.
        // Moving up needs only i - 1, the gap above the previous group.
        connect(down, &QAction::triggered, this,
                [this, groups, section, i] { m_viewModel.moveGroups(groups, { i }, i + 2, section); });
    }
    menu->addSeparator();
    QAction* remove = menu->addAction(tr("Delete Group"));
    remove->setObjectName(QStringLiteral("deleteGroup"));
    connect(remove, &QAction::triggered, this, [this, group, section] { m_viewModel.removeGroup(group, section); });
    return menu;
}

// Tells the app where the section rows lie, in coordinates of the window. A row at (0, 26) in a
// viewport that starts at (8, 12) of the window is reported at (8, 38). A row scrolled out of view
// is reported too, with a frame outside the viewport.
void SidebarView::reportRowFrames()
{
    QWidget* top = window();
    for (const VaultSection section : allVaultSections) {
        QListWidgetItem* item = sectionItem(section);
        if (!item)
            continue;
        const QRect rect = m_list->visualItemRect(item);
        m_app.sidebarRowFrames().insert(section, QRect(m_list->viewport()->mapTo(top, rect.topLeft()), rect.size()));
    }
}

void SidebarView::updateBackupState()
{
    const BackupState state = m_backupState();
    m_nudge->setHasBackup(state != BackupState::never);
    // Shown for a missing or due backup, but only when the vault holds records: an empty vault
    // gets no reminder in any state. The records are those of the last rebuild, so a call on its
    // own rereads just the backup state.
    const bool shows = state != BackupState::current && m_holdsRecords;
    m_nudge->setVisible(shows);
    // Hidden along with the card, or the footer's margins would leave an empty strip below the
    // list.
    m_footer->setVisible(shows);
}

void SidebarView::syncPrompt()
{
    const auto& prompt = m_viewModel.prompt();
    if (!prompt) {
        if (m_promptDialog)
            m_promptDialog->close();
        return;
    }
    if (m_promptDialog)
        m_promptDialog->close();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("groupPrompt"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(prompt->title());
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(prompt->title(), dialog);
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* field = new BoundedLineEdit(PasteLimit::maxNameLength, dialog);
    // Set before textChanged is connected, so filling the field is not sent back to the view model
    // as an edit.
    field->setText(m_viewModel.promptText());
    field->setObjectName(QStringLiteral("promptField"));
    // Told in the alert of the sidebar's failures, over the prompt, which stays open.
    connect(field, &BoundedLineEdit::pasteRefused, this,
            [this](qsizetype limit) { m_viewModel.setErrorMessage(PasteLimit::refusal(limit)); });
    field->setPlaceholderText(tr("Name"));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    save->setDefault(true);
    layout->addWidget(buttons);
    // Each edit goes straight to the view model, so submitPrompt() needs no text from the dialog.
    connect(field, &QLineEdit::textChanged, &m_viewModel, &SidebarViewModel::setPromptText);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this] { m_viewModel.submitPrompt(m_context, m_audio); });
    // finished comes after Save, Cancel and a closed window alike, so the prompt is cleared
    // however the dialog ends.
    connect(dialog, &QDialog::finished, this, [this] { m_viewModel.setPrompt(std::nullopt); });
    // The dialog deletes itself on closing and the guarded pointer then turns null by itself.
    // open() does not wait for an answer; the outcome arrives through the signals above.
    m_promptDialog = dialog;
    dialog->open();
    field->setFocus();
}

void SidebarView::syncError()
{
    const auto& message = m_viewModel.errorMessage();
    if (!message) {
        if (m_errorAlert)
            m_errorAlert->close();
        return;
    }
    // A further failure while the alert is open replaces its text instead of stacking a second
    // alert.
    if (m_errorAlert) {
        m_errorAlert->setText(*message);
        return;
    }
    auto* alert
        = new QMessageBox(QMessageBox::Warning, tr("Couldn't Update Group"), *message, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("groupErrorAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The error's own text, never read as markup.
    alert->setTextFormat(Qt::PlainText);
    QPushButton* ok = alert->addButton(tr("OK"), QMessageBox::RejectRole);
    // Escape does the same as the only button.
    alert->setEscapeButton(ok);
    alert->setDefaultButton(ok);
    ErrorAlert::fitTitle(*alert);
    // Dismissing the alert clears the message, so that the view model holds one only while it is
    // being shown.
    connect(alert, &QMessageBox::finished, this, [this] { m_viewModel.setErrorMessage(std::nullopt); });
    m_errorAlert = alert;
    alert->open();
}

void SidebarView::applyColours()
{
    const QColor text = Palette::primary();
    QColor selected = Palette::interfaceAccent();
    // Faint enough to keep the row's text readable on it. The style sheet needs the colour written
    // with its alpha: 0.22 of 255 is 56, so the text starts with "#38".
    selected.setAlphaF(0.22f);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: %1; outline: none; }"
                                         "QListWidget::item { border-radius: 6px; padding-left: 4px; }"
                                         "QListWidget::item:selected { background: %2; color: %1; }")
                              .arg(text.name(QColor::HexArgb), selected.name(QColor::HexArgb)));
    // Symbols are coloured when their row is made, so a style sheet alone would leave them in the
    // old colours. An empty list has no symbols to renew.
    if (!m_rebuilding && m_list->count() > 0)
        rebuild();
}

void SidebarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Shows through the list, whose own background is transparent. The line on the right edge is
    // drawn afterwards, or the fill would cover it.
    painter.fillRect(rect(), Palette::material(Palette::Material::ultraThin));
    painter.fillRect(QRect(width() - 1, 0, 1, height()), Palette::primary(Palette::current(), 0.10));
}
