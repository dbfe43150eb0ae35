#include "core/ServerList.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace {

std::uint64_t hashOf(std::string_view utf8Name)
{
    return std::hash<std::string_view> {}(utf8Name);
}

// A table at most half full.
std::size_t capacityFor(std::size_t records)
{
    return std::bit_ceil(std::max<std::size_t>(64, records * 2));
}

} // namespace

void ServerList::replace(std::vector<FWWoWServer> records)
{
    m_records = std::move(records);
    m_utf8Names.clear();
    m_utf8Names.reserve(m_records.size());
    m_nextGuess = 0;
    for (const FWWoWServer &record : m_records)
        m_utf8Names.push_back(record.serverName().toStdString());
    rebuildIndex(capacityFor(m_records.size()));
}

void ServerList::clear()
{
    m_records.clear();
    m_utf8Names.clear();
    m_shadowed.clear();
    m_slots.clear();
    m_nextGuess = 0;
}

FWWoWServer *ServerList::find(std::string_view utf8Name)
{
    // A refresh names the servers in the order the list holds them, so the record after the one
    // found last is tried first: the list is then walked in order, which the cache follows.
    if (m_nextGuess < m_records.size() && !m_shadowed[m_nextGuess] && m_utf8Names[m_nextGuess] == utf8Name)
        return &m_records[m_nextGuess++];
    return findIndexed(utf8Name);
}

FWWoWServer *ServerList::findIndexed(std::string_view utf8Name)
{
    if (m_slots.empty())
        return nullptr;
    const std::uint64_t hash = hashOf(utf8Name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.record == kEmpty)
            return nullptr;
        if (slot.hash == hash && m_utf8Names[slot.record] == utf8Name) {
            m_nextGuess = slot.record + 1;
            return &m_records[slot.record];
        }
    }
}

void ServerList::append(std::string utf8Name, FWWoWServer record)
{
    const std::uint64_t hash = hashOf(utf8Name);
    m_records.push_back(std::move(record));
    m_utf8Names.push_back(std::move(utf8Name));
    m_shadowed.push_back(false);
    const auto position = std::uint32_t(m_records.size() - 1);
    if (m_records.size() * 2 > m_slots.size())
        rebuildIndex(capacityFor(m_records.size()));
    else
        index(position, hash);
}

void ServerList::index(std::uint32_t record, std::uint64_t hash)
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].record != kEmpty)
        i = (i + 1) & mask;
    m_slots[i] = Slot { hash, record };
}

void ServerList::rebuildIndex(std::size_t capacity)
{
    m_slots.assign(capacity, Slot {});
    m_shadowed.assign(m_records.size(), false);
    for (std::uint32_t record = 0; record < m_records.size(); ++record) {
        // Of two records of one name only the first is found, as a scan in list order would.
        if (findIndexed(m_utf8Names[record]))
            m_shadowed[record] = true;
        else
            index(record, hashOf(m_utf8Names[record]));
    }
    m_nextGuess = 0;
}
