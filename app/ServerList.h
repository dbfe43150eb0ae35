#pragma once

#include "FWWoWServer.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The server records of the chosen region in feed order, one per name, with an index from name to
// record so a refresh finds each server without scanning the list. Every change goes through this
// class, which keeps the index consistent with the records. Hold lock() around every call.
class ServerList {
public:
    std::mutex &lock() { return m_lock; }

    const std::vector<FWWoWServer> &records() const { return m_records; }
    // A list from elsewhere: the first record of a name is the one found afterwards.
    void replace(std::vector<FWWoWServer> records);
    void clear();

    // The record of that name (UTF-8), or nullptr; valid until the next append.
    FWWoWServer *find(const std::string &utf8Name);
    // Appends a record for a name that find() did not know.
    void append(const std::string &utf8Name, FWWoWServer record);

private:
    std::mutex m_lock;
    std::vector<FWWoWServer> m_records;
    std::unordered_map<std::string, std::size_t> m_indexByName;
};
