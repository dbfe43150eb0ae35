/*
 * Checks how ServiceAddress picks the server base. A stored "ServerURL" replaces the built-in base
 * only when it is a parseable http or https address, and url() joins a path and its query onto
 * that base. The second test fixes which addresses carriesSecretsSafely accepts: https to any
 * host, and plain http only to loopback names and addresses.
 */
#include "platform/ServiceAddress.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ServiceAddress, StoredServerUrlOverridesTheBuiltInBaseWhenItIsUsable)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("d.plist")));
    const QString builtIn = ServiceAddress::builtInBaseUrl();
    // An invalid stored value stands for no "ServerURL" key at all; expectedBase is what baseUrl
    // must then return.
    struct Case {
        QVariant stored;
        QString expectedBase;
    } cases[] = {
        { QVariant(), builtIn },
        { QVariant(QStringLiteral("https://status.example.org")), QStringLiteral("https://status.example.org") },
        { QVariant(QStringLiteral("http://127.0.0.1:9000/")), QStringLiteral("http://127.0.0.1:9000/") },
        { QVariant(QStringLiteral("ftp://example.org")), builtIn },
        { QVariant(QStringLiteral("not a url")), builtIn },
        { QVariant(qint64(5)), builtIn },
    };
    for (const Case &c : cases) {
        // Removing the key for the empty case keeps a value from an earlier case from leaking into
        // this one.
        if (c.stored.isValid())
            store.setObject(QStringLiteral("ServerURL"), c.stored);
        else
            store.remove(QStringLiteral("ServerURL"));
        EXPECT_EQ(ServiceAddress::baseUrl(store), c.expectedBase) << c.stored.toString().toStdString();
    }
    store.setObject(QStringLiteral("ServerURL"), QStringLiteral("http://127.0.0.1:9000/"));
    EXPECT_EQ(ServiceAddress::url(QStringLiteral("/tarnwick/us.xml"), store).toString(),
        QStringLiteral("http://127.0.0.1:9000/tarnwick/us.xml"));
    // Rendered fully encoded, the "%20" in the query must come back unchanged, neither decoded nor
    // encoded twice.
    EXPECT_EQ(ServiceAddress::url(QStringLiteral("/updates/write.php?host=a%20b&version=1"), store)
                  .toString(QUrl::FullyEncoded),
        QStringLiteral("http://127.0.0.1:9000/updates/write.php?host=a%20b&version=1"));
}

TEST(ServiceAddress, SecretsGoOnlyOverHttpsOrToThisMachine)
{
    const struct {
        const char *address;
        bool safe;
    } cases[] = {
        { "https://status.example.org", true },
        { "https://203.0.113.5:8443/", true },
        { "http://127.0.0.1:8088", true },
        { "http://127.3.4.5", true },
        { "http://localhost:9000/", true },
        { "http://[::1]:8088", true },
        { "http://status.example.org", false },
        { "http://192.168.1.10:8088", false },
        { "http://localhost.example.org", false },
        { "http://[::ffff:203.0.113.5]", false },
        { "ftp://127.0.0.1", false },
        { "not a url", false },
        { "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServiceAddress::carriesSecretsSafely(QUrl(QString::fromUtf8(c.address))), c.safe) << c.address;
}
