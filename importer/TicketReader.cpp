#include "importer/TicketReader.h"

#include "importer/pluginkit/TWMetadataKeys.h"
#include "platform/PlistStructureGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHolder = std::unique_ptr<void, PlistFree>;

struct FileCloser {
    void operator()(const int *fd) const { ::close(*fd); }
};

bool isType(plist_t node, plist_type type)
{
    return node && plist_get_node_type(node) == type;
}

// libplist keeps a string's length apart from its bytes; a string with a NUL inside makes the two
// disagree, and copying or reading it back then fails an assertion in libplist or reads past the
// copy. Such a string is no usable text, so it is skipped like a value of the wrong type.
plist_t copyText(plist_t node)
{
    if (!isType(node, PLIST_STRING))
        return nullptr;
    std::uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    if (!text || std::strlen(text) != length)
        return nullptr;
    return plist_new_string(text);
}

// A string with a NUL inside anywhere in the value makes the whole value unusable: libplist would
// read past its copy when the host writes the attributes out.
bool holdsBrokenText(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return !text || std::strlen(text) != length;
    }
    case PLIST_ARRAY: {
        const std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (holdsBrokenText(plist_array_get_item(node, i)))
                return true;
        }
        return false;
    }
    case PLIST_DICT: {
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        bool broken = false;
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            std::free(key);
            if (!value || (broken = holdsBrokenText(value)))
                break;
        }
        std::free(iterator);
        return broken;
    }
    default:
        return false;
    }
}

// Title and version are copied as they stand, whatever their type.
plist_t copyValue(plist_t node)
{
    if (!node || holdsBrokenText(node))
        return nullptr;
    return plist_copy(node);
}

bool setAttribute(TWMutableDictionaryRef attributes, const char *key, plist_t value)
{
    PlistHolder holder(value);
    return holder && TWDictionarySetValue(attributes, key, holder.get());
}

// Only strings are names; any other value under "Name" is skipped like a missing one.
PlistHolder notificationNames(plist_t allNotifications)
{
    PlistHolder names(plist_new_array());
    const std::uint32_t count = plist_array_get_size(allNotifications);
    for (std::uint32_t i = 0; i < count; ++i) {
        plist_t notification = plist_array_get_item(allNotifications, i);
        if (!isType(notification, PLIST_DICT))
            continue;
        if (plist_t name = copyText(plist_dict_get_item(notification, "Name")))
            plist_array_append_item(names.get(), name);
    }
    return names;
}

// Reads at most maximumFileSize + 1 bytes so that a file growing while it is read is still refused.
bool readWholeFile(const char *path, std::vector<char> &contents)
{
    // Non-blocking open: a FIFO or device given as a ticket must not hang the host.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    std::unique_ptr<const int, FileCloser> closer(&fd);
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || static_cast<std::size_t>(status.st_size) > TicketReader::maximumFileSize)
        return false;
    contents.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size()) {
            if (contents.size() > TicketReader::maximumFileSize)
                return false;
            contents.resize(std::min(contents.size() * 2, TicketReader::maximumFileSize + 1));
        }
        const ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    return true;
}
} // namespace

bool TicketReader::readData(const char *data, std::size_t size, TWMutableDictionaryRef attributes)
{
    if (!data || size == 0 || size > maximumFileSize || !attributes)
        return false;
    // libplist parses and frees recursively: a deeply nested ticket would overflow the stack.
    if (!PlistStructureGuard::check(data, size).acceptable())
        return false;
    plist_t parsed = nullptr;
    plist_from_memory(data, static_cast<std::uint32_t>(size), &parsed);
    PlistHolder root(parsed);
    // Stray bytes may parse into some value; only a dictionary is a ticket.
    if (!isType(root.get(), PLIST_DICT))
        return false;

    setAttribute(attributes, kMDItemTitle, copyValue(plist_dict_get_item(root.get(), "ApplicationName")));
    setAttribute(attributes, kMDItemVersion, copyValue(plist_dict_get_item(root.get(), "TicketVersion")));
    plist_t allNotifications = plist_dict_get_item(root.get(), "AllNotifications");
    if (isType(allNotifications, PLIST_ARRAY)) {
        PlistHolder names = notificationNames(allNotifications);
        TWDictionarySetValue(attributes, kMDItemKeywords, names.get());
    }
    return true;
}

bool TicketReader::readFile(const char *path, TWMutableDictionaryRef attributes)
{
    if (!path || !attributes)
        return false;
    try {
        std::vector<char> contents;
        return readWholeFile(path, contents) && readData(contents.data(), contents.size(), attributes);
    } catch (const std::bad_alloc &) {
        return false;
    }
}
