#pragma once

#include "vault/records/VaultSection.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

class AppModel;
class AudioLibrary;
class ModelContext;
struct RecordCounts;

// One group row of the sidebar.
struct GroupReference
{
    // A stored group's UUID text, or an audio group's id.
    QString id;
    QString name;
    int count = 0;

    bool operator==(const GroupReference&) const = default;
};

size_t qHash(const GroupReference& group, size_t seed = 0) noexcept;

// What the sidebar shows and does with groups: the counts of its rows, the naming prompt, the
// message of the last failed group operation, and the operations that change groups or move
// dropped records. Stored records go through group management, audio through the audio library.
// Main thread only.
class SidebarViewModel : public QObject
{
    Q_OBJECT
public:
    class Prompt
    {
    public:
        enum class Kind
        {
            create,
            rename,
        };

        static Prompt create(VaultSection section) { return { Kind::create, section, {} }; }
        static Prompt rename(VaultSection section, GroupReference group) { return { Kind::rename, section, group }; }

        Kind kind() const { return m_kind; }
        VaultSection section() const { return m_section; }
        // Only a rename names a group.
        const GroupReference& group() const { return m_group; }
        // "create-" and the section's raw value, or "rename-" and the group's id.
        QString id() const;
        // "New Group", "New Album", "Rename Group" or "Rename Album".
        QString title() const;

        bool operator==(const Prompt&) const = default;

    private:
        Prompt(Kind kind, VaultSection section, GroupReference group)
            : m_kind(kind)
            , m_section(section)
            , m_group(std::move(group))
        {
        }

        Kind m_kind;
        VaultSection m_section;
        GroupReference m_group;
    };

    // Where a group row may move from its menu; none when the row is not in the list.
    struct MoveOptions
    {
        int index = 0;
        bool canMoveUp = false;
        bool canMoveDown = false;
    };

    SidebarViewModel(AppModel& app, AudioLibrary& audio, ModelContext& context, QObject* parent = nullptr);

    const std::optional<Prompt>& prompt() const { return m_prompt; }
    void setPrompt(const std::optional<Prompt>& prompt);
    const QString& promptText() const { return m_promptText; }
    void setPromptText(const QString& text);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);

    void beginCreate(VaultSection section);
    void beginRename(VaultSection section, const GroupReference& group);
    // Creates or renames with the text as typed, reports a failure, and closes the prompt. A text
    // longer than a name holds (PasteLimit::maxNameLength) is refused with the name field's message.
    void submitPrompt(ModelContext& context, AudioLibrary& audio);
    // Puts the records named by `ids` into the group, or out of every group when `toGroup` is none.
    // False refuses the drop: the move failed and the message says why.
    bool moveItems(const QStringList& ids, const std::optional<QString>& toGroup, VaultSection section,
                   ModelContext& context, AudioLibrary& audio);

    // What one drawing of the sidebar shows, with the groups, "Other" and "Recently Deleted" of the
    // chosen section: the same figures as the calls below, each record type counted once.
    struct Counts
    {
        std::map<VaultSection, int> items;
        QList<GroupReference> groups;
        int ungrouped = 0;
        int trash = 0;
        bool vaultHoldsRecords = false;
    };
    Counts counts(VaultSection selected) const;

    // Live records of the section; for the codes, live logins with a two-factor account.
    int itemCount(VaultSection section) const;
    // The section's groups by ascending order, each with the number of its live records.
    QList<GroupReference> groupReferences(VaultSection section) const;
    // Live records in no group ("Other").
    int ungroupedCount(VaultSection section) const;
    // Records in "Recently Deleted".
    int trashCount(VaultSection section) const;
    // Whether any record exists, deleted ones included (audio only from its live lists).
    bool vaultHoldsRecords() const;

    static std::optional<MoveOptions> moveOptions(const QList<GroupReference>& groups, const GroupReference& group);
    // The ids after taking out the entries at `sources` and putting them, in their order, in front
    // of the entry that stood at `destination` (at the end for the list's length).
    static QStringList movedIDs(const QStringList& ids, QList<int> sources, int destination);
    // Stores the new order of the section's groups; writes nothing when the order stays.
    void moveGroups(const QList<GroupReference>& groups, const QList<int>& sources, int destination,
                    VaultSection section);
    // Deletes the group at once; a selection of that group moves to the whole section first.
    void removeGroup(const GroupReference& group, VaultSection section);
    // Drop of texts onto a group row (its id) or onto "Other" (none), for the selected section.
    bool drop(const QStringList& texts, const std::optional<QString>& toGroup);
    // Record ids out of dropped text: one per line, blank lines skipped.
    static QStringList droppedIDs(const QString& text);

signals:
    void promptChanged();
    void promptTextChanged();
    void errorMessageChanged();
    // Records, groups or audio lists changed: counts and rows must be read again.
    void contentChanged();

private:
    void report(const std::exception& error);
    // Counts of the section's record type; none for the codes and audio.
    std::optional<RecordCounts> storedCounts(VaultSection section) const;
    QList<GroupReference> storedGroupReferences(VaultSection section, const RecordCounts& counts) const;

    AppModel& m_app;
    AudioLibrary& m_audio;
    ModelContext& m_context;
    std::optional<Prompt> m_prompt;
    QString m_promptText;
    std::optional<QString> m_errorMessage;
};
