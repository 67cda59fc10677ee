#pragma once

#include "common/Timestamp.h"

#include <string>
#include <vector>

// Which records a filtered fetch gives: those for which any one of its tests holds. A test names a
// column of the type's own codec; a bound travels as a bound parameter, never as statement text.
class RecordFilter
{
public:
    enum class Test
    {
        // The column holds no value.
        holdsNothing,
        // The column holds a text or bytes that are not empty.
        holdsContent,
        // The column holds a date strictly before the bound.
        before,
    };
    struct Clause
    {
        Test test;
        std::string column;
        Timestamp bound;
    };

    static RecordFilter holdsNothing(std::string column);
    static RecordFilter holdsContent(std::string column);
    static RecordFilter before(std::string column, Timestamp bound);

    // Holds when either filter holds.
    RecordFilter operator||(const RecordFilter& other) const;

    const std::vector<Clause>& clauses() const { return m_clauses; }

private:
    explicit RecordFilter(Clause clause);

    std::vector<Clause> m_clauses;
};
