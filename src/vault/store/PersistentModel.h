#pragma once

#include <QtGlobal>
#include <memory>

class EntityCodec;
class ModelContext;

// Base of the eight stored record and group types. The context keeps, per object, the values
// as last loaded or saved: an object whose values differ from those is changed, and rolling back
// puts them back. Objects are shared: one object per stored row in a context.
class PersistentModel
{
public:
    PersistentModel(const PersistentModel&) = delete;
    PersistentModel& operator=(const PersistentModel&) = delete;
    virtual ~PersistentModel() = default;

    // The context that manages the object, or null while it is not inserted (or after its removal
    // was saved).
    ModelContext* modelContext() const { return m_context; }

    // Only the context can make this tag, so only it can build an object from stored data.
    class StoredData
    {
        friend class ModelContext;
        template<typename, typename...> friend class TableCodec;
        StoredData() = default;
    };

protected:
    PersistentModel() = default;

private:
    friend class ModelContext;

    virtual const EntityCodec& codec() const = 0;
    virtual bool hasUnsavedValues() const = 0;
    virtual void restoreSavedValues() = 0;
    virtual void markValuesSaved() = 0;

    ModelContext* m_context = nullptr;
    // The table's row id; 0 until the insert is saved.
    qint64 m_rowID = 0;
    bool m_pendingInsert = false;
    bool m_pendingRemoval = false;
    // Its row was deleted (by a save, or found gone on a fetch): a record that still points to it
    // has no group, and only an explicit insert stores it again.
    bool m_deleted = false;
};

// Gives a type its saved-values bookkeeping: `Values` is the plain struct of its stored fields.
template<typename Values> class StoredModel : public PersistentModel, public Values
{
protected:
    StoredModel() = default;

    const Values& values() const { return *this; }

private:
    // Counting reads the values as last saved beside the current ones.
    template<typename, typename...> friend class TableCodec;
    const Values& savedValues() const { return m_saved; }

    bool hasUnsavedValues() const final { return !(values() == m_saved); }
    void restoreSavedValues() final { static_cast<Values&>(*this) = m_saved; }
    void markValuesSaved() final { m_saved = values(); }

    Values m_saved;
};
