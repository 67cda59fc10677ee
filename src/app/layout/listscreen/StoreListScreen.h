#pragma once

#include "app/commands/VaultActions.h"
#include "app/layout/ListColumn.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/listscreen/ListScreen.h"
#include "app/layout/listscreen/SearchWarmUp.h"
#include "app/layout/text/MenuText.h"
#include "app/shell/ScreenRegistry.h"
#include "app/shell/link/SendToPhoneMenu.h"
#include "common/Error.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QElapsedTimer>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class AppModel;
class AppServices;

// A list screen over records of the store: `ViewModel` is its StoreListModel, `ListModel` the rows
// of its sections (a SectionRowsModel made over the view model). It reads every record and group
// of the section again after each save or rollback of the store, lists those of the sidebar's
// choice and the search in a ListColumn, and hands the user's actions on them to the view model:
// choosing and folding, the row menus, the Delete key, emptying "Recently Deleted", the drag within
// a section. Each screen adds its detail, its own commands and entries, and its counts.
template<class ViewModel, class ListModel> class StoreListScreen : public ListScreen
{
public:
    using Record = typename ViewModel::Record;
    using RecordGroup = typename ViewModel::RecordGroup;
    using Items = typename ViewModel::Items;
    using Groups = typename ViewModel::Groups;

    ViewModel& viewModel() { return m_viewModel; }
    ListModel& listModel() { return *m_listModel; }
    ListColumn* column() const { return m_column; }
    QListView* list() const { return m_column->list(); }

    // The selected record, looked up among all records (one the search or the sidebar's choice
    // hides too, one in "Recently Deleted"); null for none.
    std::shared_ptr<Record> selectedItem() const
    {
        const std::optional<QUuid>& id = m_viewModel.selectedID();
        if (!id)
            return nullptr;
        const auto found
            = std::find_if(m_items.begin(), m_items.end(), [&](const auto& item) { return item->id == *id; });
        return found == m_items.end() ? nullptr : *found;
    }

    // The menu commands on `item` (the selection, or none): a new record always; for a record
    // that is not in "Recently Deleted", its move there; then the screen's own.
    VaultActions vaultActions(const std::shared_ptr<Record>& item)
    {
        VaultActions actions;
        QPointer<StoreListScreen> self(this);
        actions.newItem = [self] {
            if (self)
                self->newItem();
        };
        if (item && !item->deletedAt) {
            actions.moveToTrash = [self, item] {
                if (self)
                    self->m_viewModel.moveToTrash(item, self->m_context);
            };
        }
        addVaultActions(actions, item);
        return actions;
    }

    // A row's menu: restore and deletion for good in "Recently Deleted"; otherwise the screen's
    // own entries, "Move to Group" and "Move to Recently Deleted".
    QMenu* rowMenu(const std::shared_ptr<Record>& item, QWidget* parent)
    {
        auto* menu = new QMenu(parent);
        menu->setObjectName(m_rowMenuName);
        QPointer<StoreListScreen> self(this);
        if (item->deletedAt) {
            menu->addAction(tr("Restore"), this, [self, item] {
                if (self)
                    self->m_viewModel.restore(item, self->m_context);
            });
            // At once: only the header's "Empty" asks first.
            menu->addAction(tr("Delete Permanently"), this, [self, item] {
                if (self)
                    self->m_viewModel.deletePermanently(item, self->m_context);
            });
            return menu;
        }
        addRowEntries(menu, item);
        QMenu* groups = menu->addMenu(tr("Move to Group"));
        groups->setObjectName(QStringLiteral("moveToGroupMenu"));
        groups->addAction(tr("Other"), this, [self, item] {
            if (self)
                self->m_viewModel.setGroup(item, nullptr, self->m_context);
        });
        Groups sorted = m_groups;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a->order < b->order; });
        for (const auto& group : sorted) {
            // A name as the user typed it, cut to a menu's width.
            QAction* entry = groups->addAction(MenuText::entry(group->decryptedName(), groups->font()));
            connect(entry, &QAction::triggered, this, [self, item, group] {
                if (self)
                    self->m_viewModel.setGroup(item, group, self->m_context);
            });
        }
        menu->addSeparator();
        menu->addAction(tr("Move to Recently Deleted"), this, [self, item] {
            if (self)
                self->m_viewModel.moveToTrash(item, self->m_context);
        });
        return menu;
    }

    // After a drag within one section; nothing in "Recently Deleted" or while anything is typed
    // in the search field, spaces too.
    void reorder(const Items& items)
    {
        if (selection().kind() == SidebarSelection::Kind::trash || !m_viewModel.searchText().isEmpty())
            return;
        m_viewModel.move(items, m_context);
    }

    // Every record in "Recently Deleted" deleted for good, after the header's confirmation.
    void emptyTrash() { m_viewModel.emptyTrash(m_items, m_context); }

    // The Delete key: the selected record goes to "Recently Deleted"; one already there stays.
    void trashSelectedItem()
    {
        const auto item = selectedItem();
        if (item && !item->deletedAt)
            m_viewModel.moveToTrash(item, m_context);
    }

    // A new record: the empty list's button, the toolbar and the menu command.
    virtual void newItem() = 0;

    // While the records of a screen that loads in slices are still being read.
    bool isLoading() const override { return m_loading.has_value(); }

    // How many records the first slice reads, before the first frame (tests make it small).
    static void setFirstSliceSize(int size) { s_firstSlice = size; }

protected:
    struct List
    {
        QAbstractItemDelegate* delegate;
        ListColumn::Invitation invitation;
        // The object name of the row menus.
        QString rowMenuName;
        // The toolbar's buttons, in their order, and those of them that show only while a record
        // outside "Recently Deleted" is selected.
        QList<QAction*> actions;
        QList<QAction*> liveActions;
    };

    // The view model is made of `modelArguments`.
    template<class... ModelArguments>
    StoreListScreen(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent,
                    ModelArguments&&... modelArguments)
        : ListScreen(environment.toolBar, selection, parent)
        , m_app(environment.app)
        , m_services(environment.services)
        , m_context(environment.context)
        , m_viewModel(std::forward<ModelArguments>(modelArguments)...)
    {
        connect(&m_context, &ModelContext::didSave, this, [this] { scheduleReload(true); });
        connect(&m_context, &ModelContext::didRollback, this, [this] { scheduleReload(true); });
        m_nextSlice.setSingleShot(true);
        connect(&m_nextSlice, &QTimer::timeout, this, [this] { readSlices(); });
        connect(&m_viewModel.searchWarmUp(), &SearchWarmUp::finished, this, [this] {
            if (m_searchWaits)
                scheduleReload(false);
        });
        // What was read so far goes with the key; nothing more is read.
        connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, [this] {
            if (!m_loading)
                return;
            stopLoading();
            m_items.clear();
            m_groups.clear();
            m_listModel->setSections({});
        });
    }

    // The screen's first read goes in slices: the newest records first, listed at once, then the
    // rest a slice per turn of the event loop, so a large vault shows its first rows without
    // waiting for all of them; they are listed together once all are read. Every later read (a
    // save, a rollback, another choice in the sidebar) reads all at once, ending a sliced one.
    // Call before the first reload.
    void loadInSlices() { m_loadsInSlices = true; }

    ~StoreListScreen() override
    {
        // The detail is destroyed with the widget base, after this screen's own parts; an editor
        // that saves as it goes must not reach them.
        disconnect(&m_context, nullptr, this, nullptr);
    }

    // Makes the list column of the rows and the frame around it.
    void buildList(List list, const Frame& frame)
    {
        m_listModel = new ListModel(m_viewModel);
        m_column = new ListColumn(m_listModel, list.delegate, std::move(list.invitation), [this] { emptyTrash(); });
        m_rowMenuName = std::move(list.rowMenuName);
        m_liveActions = std::move(list.liveActions);
        connect(m_column, &ListColumn::actionRequested, this, [this] { newItem(); });
        connect(m_column, &ListColumn::rowChosen, this, [this](int row) {
            if (const auto item = m_listModel->itemAt(row))
                m_viewModel.setSelectedID(item->id);
        });
        connect(m_column->list(), &QListView::clicked, this, [this](const QModelIndex& index) {
            // Any click on a header flips the fold its section is in.
            if (const std::optional<QString> section = m_listModel->headerSectionID(index.row()))
                m_viewModel.toggleSection(*section);
        });
        m_column->setRowMenu([this](int row) {
            const auto item = m_listModel->itemAt(row);
            return item ? rowMenu(item, this) : nullptr;
        });
        connect(m_column, &ListColumn::deleteRequested, this, [this] { trashSelectedItem(); });
        buildFrame(m_viewModel, m_column, std::move(list.actions), frame);
    }

    // The screen's entries in the menu of a row outside "Recently Deleted", before "Move to Group".
    virtual void addRowEntries(QMenu*, const std::shared_ptr<Record>&) { }
    // The screen's own menu commands for `item` (the selection, or none).
    virtual void addVaultActions(VaultActions&, const std::shared_ptr<Record>&) { }
    // The line under the title for `count` records listed.
    virtual QString countText(int count) = 0;
    // Shows the selection's detail, or the placeholder.
    virtual void updateDetail() = 0;

    // For a detail that shows one record (setItem, item, refresh): the selected record in it, or
    // the placeholder while none is selected.
    template<class Detail> void showSelectedIn(Detail* detail)
    {
        const auto item = selectedItem();
        if (!item) {
            detail->setItem(nullptr);
            detailStack()->setCurrentWidget(noSelectionView());
            return;
        }
        if (detail->item() == item)
            detail->refresh();
        else
            detail->setItem(item);
        detailStack()->setCurrentWidget(detail);
    }

    // Shows the selected record's row as selected, or none.
    void syncListSelection()
    {
        const std::optional<QUuid>& id = m_viewModel.selectedID();
        m_column->showSelectedRow(id ? m_listModel->rowOf(*id) : -1);
    }

    void fetch() override
    {
        const bool sliced = m_loadsInSlices && !m_fetchedOnce;
        m_fetchedOnce = true;
        m_searchTextsOpened = false;
        stopLoading();
        try {
            m_groups = m_context.template fetch<RecordGroup>();
            if (sliced) {
                m_loading.emplace();
                m_loading->stored = m_context.template fetchSlice<Record>(m_loading->cursor, s_firstSlice);
                m_items = m_loading->stored;
                addPart(m_loading->stored);
                if (m_loading->cursor.done)
                    completeLoading();
                else
                    m_nextSlice.start(0);
            } else {
                m_items = m_context.template fetch<Record>();
            }
        } catch (const std::exception& error) {
            failLoading(error);
        }
    }

    void rebuild() override
    {
        // Checked before the sections are made: making them for a search opens every text here.
        if (searchWaitsForItsTexts())
            return;
        showSections(m_viewModel.sections(m_items, m_groups, selection()));
    }

    void showSections(std::vector<typename ViewModel::Section> sections)
    {
        if (searchWaitsForItsTexts())
            return;
        const bool trash = selection().kind() == SidebarSelection::Kind::trash;
        if constexpr (requires { m_listModel->setReorderable(true); })
            m_listModel->setReorderable(!trash && m_viewModel.searchText().isEmpty());
        m_listModel->setSections(std::move(sections));
        const int count = m_listModel->itemCount();
        showTitles(countText(count));
        m_column->showListed(count, trash, m_viewModel.searchText());
        syncListSelection();
        updateDetail();
        updateActions();
    }

    // Once every record is read, the texts a search reads are opened on workers; until they are, a
    // search waits for them rather than opening each here, and the rows stay as they are.
    bool searchWaitsForItsTexts()
    {
        if (!m_searchTextsOpened && !isLoading()) {
            m_searchTextsOpened = true;
            m_viewModel.warmUpSearch(m_items);
        }
        m_searchWaits = !m_viewModel.searchText().isEmpty() && (isLoading() || m_viewModel.searchWarmUp().isRunning());
        if (m_searchWaits)
            selectionChanged();
        return m_searchWaits;
    }

    void selectionChanged() override
    {
        syncListSelection();
        updateDetail();
        updateActions();
    }

    void updateActions() override
    {
        const auto item = selectedItem();
        const bool live = item && !item->deletedAt;
        for (QAction* action : m_liveActions)
            action->setVisible(live);
        if (isVisible())
            FocusedVaultActions::shared().publish(this, vaultActions(item));
    }

    // Adds the "Send to" entry for `item` of `kind`, shown as `title`; with a picture of its row
    // when `withRow`.
    void addSendToPhone(QMenu* menu, const std::shared_ptr<Record>& item, LinkItemSelection::Kind kind,
                        const QString& title, bool withRow)
    {
        std::optional<QString> group;
        if (item->group)
            group = item->group->decryptedName();
        std::optional<SendToPhoneRow> row;
        const int index = withRow ? m_listModel->rowOf(item->id) : -1;
        if (index >= 0)
            row = SendToPhoneRow { list(), m_listModel->index(index, 0) };
        SendToPhoneMenu::addEntry(
            menu,
            { m_app,
              m_services,
              { LinkDragItem { kind, title, group, std::nullopt }, LinkItemSelection(kind, QList<QUuid> { item->id }) },
              std::nullopt,
              row });
    }

    AppModel& m_app;
    AppServices& m_services;
    ModelContext& m_context;
    ViewModel m_viewModel;
    // Every record and group of the section, as last read.
    Items m_items;
    Groups m_groups;
    ListModel* m_listModel = nullptr;
    ListColumn* m_column = nullptr;

private:
    // A view model that makes its sections a part at a time (SectionsInParts) gets them made as the
    // slices come; any other makes them once all are read.
    struct NoParts
    {
    };
    template<class Model> static auto partsOf(int) -> typename Model::SectionsInParts;
    template<class Model> static auto partsOf(long) -> NoParts;
    using Parts = decltype(partsOf<ViewModel>(0));
    static constexpr bool makesPartsInSlices = !std::is_same_v<Parts, NoParts>;
    using Sections = std::vector<typename ViewModel::Section>;

    struct Loading
    {
        ModelContext::SliceCursor cursor;
        // Newest row first.
        Items stored;
        std::optional<Parts> parts;
    };

    void addPart(const Items& stored)
    {
        if constexpr (makesPartsInSlices) {
            if (!m_loading->parts)
                m_loading->parts.emplace(m_viewModel, selection());
            m_loading->parts->addStored(stored);
        }
    }

    // Reads slices for a short while, then lets the event loop run; lists everything at the end.
    void readSlices()
    {
        if (!m_loading)
            return;
        QElapsedTimer clock;
        clock.start();
        const std::size_t turnStart = m_loading->stored.size();
        try {
            while (!m_loading->cursor.done && clock.elapsed() < sliceMilliseconds) {
                Items slice = m_context.template fetchSlice<Record>(m_loading->cursor, sliceSize);
                m_loading->stored.insert(m_loading->stored.end(), std::make_move_iterator(slice.begin()),
                                         std::make_move_iterator(slice.end()));
            }
            // This turn's records together: one merge per turn, while they are fresh in memory.
            addPart(Items(m_loading->stored.begin() + static_cast<std::ptrdiff_t>(turnStart), m_loading->stored.end()));
        } catch (const std::exception& error) {
            failLoading(error);
            rebuildAfterLoading(std::nullopt);
            return;
        }
        if (!m_loading->cursor.done) {
            m_nextSlice.start(0);
            return;
        }
        rebuildAfterLoading(completeLoading());
    }

    // The records as fetch gives them: the stored ones in the order first stored, then the new
    // ones; and their sections when they were made as the slices came and still hold.
    std::optional<Sections> completeLoading()
    {
        Items all = std::move(m_loading->stored);
        std::reverse(all.begin(), all.end());
        Items inserted = m_context.template fetchInserted<Record>();
        std::optional<Sections> sections;
        if constexpr (makesPartsInSlices) {
            if (m_loading->parts && m_loading->parts->isCurrent())
                sections = m_loading->parts->finish(inserted, m_groups);
        }
        all.insert(all.end(), inserted.begin(), inserted.end());
        m_items = std::move(all);
        stopLoading();
        return sections;
    }

    void rebuildAfterLoading(std::optional<Sections> sections)
    {
        if (sections)
            showSections(std::move(*sections));
        else
            rebuild();
        emit loaded();
    }

    void failLoading(const std::exception& error)
    {
        stopLoading();
        m_items.clear();
        m_groups.clear();
        m_viewModel.setErrorMessage(Error::describe(error, metaObject()->className()));
    }

    void stopLoading()
    {
        m_nextSlice.stop();
        m_loading.reset();
    }

    // A slice of the store's rows, and how long the slices of one turn of the event loop may take.
    static constexpr int sliceSize = 250;
    static constexpr int sliceMilliseconds = 12;
    static inline int s_firstSlice = 1500;

    QString m_rowMenuName;
    QList<QAction*> m_liveActions;
    bool m_loadsInSlices = false;
    bool m_fetchedOnce = false;
    bool m_searchTextsOpened = false;
    bool m_searchWaits = false;
    std::optional<Loading> m_loading;
    QTimer m_nextSlice;
};
