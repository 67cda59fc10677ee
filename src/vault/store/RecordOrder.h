#pragma once

#include "vault/store/OrderableModel.h"
#include "vault/store/StoreError.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

enum class SortOrder
{
    forward,
    reverse
};

// The order a new record of type T gets: the largest order of all its records plus one, 0 for
// the first. Records in "Recently Deleted" count; gaps are never filled. StoreError(noNextOrder)
// when the largest order is already the greatest integer.
template<OrderableModel T> qint64 nextOrder(ModelContext& context)
{
    const auto records = context.fetch<T>();
    // With no records the largest counts as -1; otherwise it is the largest stored, even below -1.
    qint64 largest = records.empty() ? -1 : records.front()->order;
    for (const auto& record : records)
        largest = std::max(largest, record->order);
    if (largest == std::numeric_limits<qint64>::max())
        throw StoreError(StoreError::noNextOrder);
    return largest + 1;
}

// Makes a record with the next order, inserts it and saves. A failed fetch or `make` inserts
// nothing; a failed save leaves the new record in the context for the caller to roll back.
template<OrderableModel T>
void insertWithNextOrder(ModelContext& context, const std::function<std::shared_ptr<T>(qint64 order)>& make)
{
    const qint64 order = nextOrder<T>(context);
    std::shared_ptr<T> record = make(order);
    context.insert(record);
    context.save();
}

// Gives the records, in the sequence passed, consecutive orders (reverse: the first gets the
// highest) and saves once. Records not passed keep their orders. A failed save leaves the new
// orders in the context for the caller to roll back.
template<OrderableModel T>
void renumberOrder(const std::vector<std::shared_ptr<T>>& records, SortOrder sortOrder, ModelContext& context)
{
    const auto count = static_cast<qint64>(records.size());
    for (qint64 i = 0; i < count; ++i)
        records[static_cast<std::size_t>(i)]->order = sortOrder == SortOrder::forward ? i : count - 1 - i;
    context.save();
}
