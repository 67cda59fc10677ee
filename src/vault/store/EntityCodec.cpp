/*
 * Puts together the SQL texts for one stored type from its table and column names. setColumnNames
 * has to run before a statement is asked for, since the other methods build on the texts it
 * stores.
 */
#include "vault/store/EntityCodec.h"

#include <vector>

namespace {

// The quotes let a keyword such as order serve as a column name.
std::string quoted(const char* identifier)
{
    return '"' + std::string(identifier) + '"';
}

} // namespace

void EntityCodec::setColumnNames(const std::vector<const char*>& names)
{
    m_columnCount = static_cast<int>(names.size());
    m_columnNames.assign(names.begin(), names.end());
    std::string list;
    std::string parameters;
    std::string assignments;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // For the columns id and name the three texts become "id", "name" then ?, ? and "id" = ?,
        // "name" = ?. The row id in the UPDATE is then parameter 3.
        const char* separator = i == 0 ? "" : ", ";
        list += separator + quoted(names[i]);
        parameters += separator + std::string("?");
        assignments += separator + quoted(names[i]) + " = ?";
    }
    const std::string table = quoted(m_table);
    m_selectColumns = "SELECT rowID, " + list + " FROM " + table;
    m_select = m_selectColumns + " ORDER BY rowID";
    m_insert = "INSERT INTO " + table + " (" + list + ") VALUES (" + parameters + ")";
    m_update = "UPDATE " + table + " SET " + assignments + " WHERE rowID = ?";
    m_delete = "DELETE FROM " + table + " WHERE rowID = ?";
}

int EntityCodec::columnIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < m_columnNames.size(); ++i) {
        if (m_columnNames[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

std::string EntityCodec::selectStatement(const std::string& condition) const
{
    return m_selectColumns + " WHERE " + condition + " ORDER BY rowID";
}

std::string EntityCodec::sliceStatement() const
{
    // Descending order lets a caller continue from the smallest row id it has seen.
    return m_selectColumns + " WHERE rowID < ? ORDER BY rowID DESC LIMIT ?";
}

std::string EntityCodec::existsStatement() const
{
    return "SELECT 1 FROM " + quoted(m_table) + " WHERE rowID = ?";
}
