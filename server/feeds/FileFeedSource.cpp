/*
 * Serves us.xml and eu.xml from a folder, caching each file's bytes with the stat result they were
 * read under and rereading only when that stat differs.
 */
#include "server/feeds/FileFeedSource.h"

#include <QDir>
#include <QFile>

namespace {

// Device, inode, size and both modification and change times down to nanoseconds must all match,
// so a rename over the file or a rewrite is noticed.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

FileFeedSource::FileFeedSource(const QString &folder)
    : m_paths { QFile::encodeName(QDir(folder).filePath(QStringLiteral("us.xml"))),
        QFile::encodeName(QDir(folder).filePath(QStringLiteral("eu.xml"))) }
{
}

std::shared_ptr<const FeedDocument> FileFeedSource::current(Region region)
{
    const std::size_t index = region == Region::US ? 0 : 1;
    struct stat status { };
    // stat runs before the lock is taken, so the lock is not held over it.
    const bool present = ::stat(m_paths.at(index).constData(), &status) == 0 && S_ISREG(status.st_mode);
    std::lock_guard lock(m_mutex);
    Read &read = m_read.at(index);
    // A missing file clears the cache, so a file that comes back is read afresh.
    if (!present) {
        read = {};
        return nullptr;
    }
    if (read.document && sameFile(read.status, status))
        return read.document;
    QFile file(QFile::decodeName(m_paths.at(index)));
    if (!file.open(QIODevice::ReadOnly)) {
        read = {};
        return nullptr;
    }
    auto document = std::make_shared<FeedDocument>();
    document->body = file.readAll();
    document->modified = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC);
    read = { status, std::move(document) };
    return read.document;
}
