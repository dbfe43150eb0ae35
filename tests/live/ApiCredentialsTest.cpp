/*
 * Checks ApiCredentials from two sides. parse() runs on text held in memory, where each row gives
 * an input, whether it must succeed and a piece the error must contain. load() runs on a temporary
 * file whose permission bits change between calls, then on an empty path with the
 * TARNWICK_API_CLIENT_* environment variables set and unset. For each failing parse row the error
 * must also never hold the secret, so a message that quotes a bad line cannot give it away.
 */
#include "server/live/ApiCredentials.h"
#include "tests/live/QtTestPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ApiCredentials, ReadsTheFileAndNeverRepeatsASecret)
{
    // Each row names a case. error is a substring the message must contain, not the whole message,
    // and it goes unread on rows where ok is true.
    const struct {
        QByteArray text;
        bool ok;
        const char *error;
    } cases[] = {
        { "client_id=abc\nclient_secret=s3cr3t\n", true, "" },
        { "# for tarnwick-server\n\n  client_secret = s3cr3t \r\nclient_id=abc", true, "" },
        { "client_id=abc\n", false, "needs a client_id and a client_secret" },
        { "client_id=abc\nclient_secret=\n", false, "needs a client_id and a client_secret" },
        // A secret pasted on a line of its own must not come back in the error.
        { "client_id=abc\ns3cr3t\nclient_secret=x\n", false, "line 2 is not" },
        { "client_id=abc\nclientsecret=s3cr3t\n", false, "line 2 is not" },
    };
    for (const auto &row : cases) {
        QString error;
        const std::optional<ApiCredentials> credentials = ApiCredentials::parse(row.text, &error);
        EXPECT_EQ(bool(credentials), row.ok) << row.text.constData();
        // Both accepted rows carry the same id and secret, so one pair of expected values covers
        // them. The second row shows that comments, blank lines, spaces around '=' and a CRLF
        // ending are all read through.
        if (credentials) {
            EXPECT_EQ(credentials->clientId, QByteArray("abc"));
            EXPECT_EQ(credentials->clientSecret, QByteArray("s3cr3t"));
        } else {
            EXPECT_TRUE(error.contains(QString::fromLatin1(row.error))) << error.toStdString();
            EXPECT_FALSE(error.contains(QStringLiteral("s3cr3t"))) << error.toStdString();
        }
    }
}

TEST(ApiCredentials, FromAFileOrTheEnvironment)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("credentials"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("client_id=file-id\nclient_secret=file-secret\n");
    file.close();

    QString error;
    QString warning;
    // Owner read and write is the mode load() must accept with an empty warning. The next two
    // steps widen it to others and then to group, and both must be refused.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    std::optional<ApiCredentials> credentials = ApiCredentials::load(path, &error, &warning);
    ASSERT_TRUE(credentials) << error.toStdString();
    EXPECT_EQ(credentials->clientSecret, QByteArray("file-secret"));
    EXPECT_TRUE(warning.isEmpty());
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    EXPECT_FALSE(ApiCredentials::load(path, &error, &warning)) << "a secret others can read is refused";
    EXPECT_TRUE(error.contains(QStringLiteral("other users"))) << error.toStdString();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    EXPECT_FALSE(ApiCredentials::load(path, &error, &warning));

    // No warning pointer is passed here, so load() can be called without one.
    EXPECT_FALSE(ApiCredentials::load(dir.filePath(QStringLiteral("missing")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot read"))) << error.toStdString();

    // An empty path makes load() read the environment instead. With only the secret set, the error
    // must name the missing client-ID variable.
    qunsetenv("TARNWICK_API_CLIENT_ID");
    qputenv("TARNWICK_API_CLIENT_SECRET", "env-secret");
    EXPECT_FALSE(ApiCredentials::load(QString(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("TARNWICK_API_CLIENT_ID"))) << error.toStdString();
    qputenv("TARNWICK_API_CLIENT_ID", "env-id");
    credentials = ApiCredentials::load(QString(), &error);
    ASSERT_TRUE(credentials) << error.toStdString();
    EXPECT_EQ(credentials->clientId, QByteArray("env-id"));
    EXPECT_EQ(credentials->clientSecret, QByteArray("env-secret"));
    // Both variables are cleared so later tests in the same process do not see them.
    qunsetenv("TARNWICK_API_CLIENT_ID");
    qunsetenv("TARNWICK_API_CLIENT_SECRET");
}
