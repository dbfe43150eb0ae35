/*
 * Keeps m_records and the name index in step: replace rebuilds the index from the new records,
 * find looks a name up, and append adds to both. Callers hold lock() for every call.
 */
#include "ServerList.h"

void ServerList::replace(std::vector<FWWoWServer> records)
{
    m_records = std::move(records);
    m_indexByName.clear();
    m_indexByName.reserve(m_records.size());
    // try_emplace keeps the first index for a repeated name.
    for (std::size_t i = 0; i < m_records.size(); ++i)
        m_indexByName.try_emplace(m_records[i].serverName().toStdString(), i);
}

void ServerList::clear()
{
    m_records.clear();
    m_indexByName.clear();
}

FWWoWServer *ServerList::find(const std::string &utf8Name)
{
    const auto found = m_indexByName.find(utf8Name);
    return found == m_indexByName.end() ? nullptr : &m_records[found->second];
}

void ServerList::append(const std::string &utf8Name, FWWoWServer record)
{
    // The current size becomes the new record's position once it is pushed.
    m_indexByName.try_emplace(utf8Name, m_records.size());
    m_records.push_back(std::move(record));
}
