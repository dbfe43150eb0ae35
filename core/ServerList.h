#pragma once

#include "core/FWWoWServer.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The server records of the chosen region in feed order, one per name, with an index from name to
// record so a refresh finds each server without scanning the list. Every change goes through this
// class, which keeps the index consistent with the records. Hold lock() around every call.
class ServerList {
public:
    std::mutex &lock() { return m_lock; }

    const std::vector<FWWoWServer> &records() const { return m_records; }
    // A list from elsewhere: of two records of one name, the first is the one found afterwards.
    void replace(std::vector<FWWoWServer> records);
    void clear();

    // The record of that name (UTF-8), or nullptr; valid until the next append.
    FWWoWServer *find(std::string_view utf8Name);
    // Appends a record for a name that find() did not know.
    void append(std::string utf8Name, FWWoWServer record);

private:
    // Open addressing with linear probing in a table at most half full: one probe or two per
    // lookup, over a flat array that stays small in the cache.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t record = kEmpty;
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    FWWoWServer *findIndexed(std::string_view utf8Name);
    void index(std::uint32_t record, std::uint64_t hash);
    void rebuildIndex(std::size_t capacity);

    std::mutex m_lock;
    std::vector<FWWoWServer> m_records;
    std::vector<std::string> m_utf8Names; // beside m_records, index for index
    std::vector<bool> m_shadowed; // a record of a name that an earlier record holds: never found
    std::vector<Slot> m_slots; // a power of two in size, or empty
    std::size_t m_nextGuess = 0;
};
