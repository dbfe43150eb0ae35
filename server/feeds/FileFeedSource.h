#pragma once

#include "server/feeds/FeedSource.h"

#include <QString>
#include <array>
#include <mutex>
#include <sys/stat.h>

// DIR/us.xml and DIR/eu.xml, served as they are. Each request looks at the file's status and
// reads it again only when it changed, so a test or a demo can swap a document between fetches.
class FileFeedSource : public FeedSource {
public:
    explicit FileFeedSource(const QString &folder);

    std::shared_ptr<const FeedDocument> current(Region region) override;

private:
    struct Read {
        struct stat status { };
        std::shared_ptr<const FeedDocument> document;
    };

    std::array<QByteArray, 2> m_paths;
    std::mutex m_mutex;
    std::array<Read, 2> m_read;
};
