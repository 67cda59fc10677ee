/*
 * Builds filters as flat lists of clauses: a named constructor makes a one-clause filter, and
 * joining two filters appends one list to the other, so the result can express only "or".
 */
#include "vault/store/RecordFilter.h"

#include <utility>

RecordFilter::RecordFilter(Clause clause)
    : m_clauses { std::move(clause) }
{
}

RecordFilter RecordFilter::holdsNothing(std::string column)
{
    // The bound stays default-built, since this test compares with nothing.
    return RecordFilter({ Test::holdsNothing, std::move(column), {} });
}

RecordFilter RecordFilter::holdsContent(std::string column)
{
    return RecordFilter({ Test::holdsContent, std::move(column), {} });
}

RecordFilter RecordFilter::before(std::string column, Timestamp bound)
{
    return RecordFilter({ Test::before, std::move(column), bound });
}

RecordFilter RecordFilter::operator||(const RecordFilter& other) const
{
    RecordFilter result = *this;
    result.m_clauses.insert(result.m_clauses.end(), other.m_clauses.begin(), other.m_clauses.end());
    return result;
}
