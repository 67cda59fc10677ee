#pragma once

#include "vault/store/ModelContext.h"

#include <QUuid>
#include <concepts>

// A stored type with a manual order: one read-write signed 64-bit `order`. All eight stored
// types are orderable.
template<typename T>
concept OrderableModel = PersistentModelType<T> && requires(T& model)
{
    {
        model.order
        } -> std::same_as<qint64&>;
};

// A group type whose `id` a backup restore may set, so that a recreated group keeps the identity
// it had in the archive.
template<typename T>
concept BackupIdentifiableGroup = PersistentModelType<T> && T::isBackupIdentifiableGroup && requires(T& group)
{
    {
        group.id
        } -> std::same_as<QUuid&>;
};
