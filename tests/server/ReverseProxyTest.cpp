/*
 * Runs nginx as a reverse proxy in front of tarnwick-server processes and checks two things: that
 * two servers sharing one database answer as one behind it, and that the deployment's nginx
 * configuration passes nginx's own check. A configuration is assembled from mainContext and
 * httpTemporaries plus test-specific blocks, written into the fixture's temporary prefix, and
 * started with that prefix as nginx's root. startNginx then polls the listening port until it
 * accepts connections. Requests go out as raw XML-RPC posts built by call and text, and each
 * server's own log shows afterwards which requests reached it.
 */
#include "tests/server/RawClient.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// nginx in front of tarnwick-server processes, run the way an unprivileged user can: a prefix in
// a temporary folder, ports above 1024 on 127.0.0.1, no daemon. As root, nginx would hand its
// workers to "nobody", who must be able to reach the prefix.
namespace {

// With a folder list given, only those two folders are searched, not PATH; an empty result means
// nginx is in neither, and SetUp turns that into a skip.
QString nginxBinary()
{
    return QStandardPaths::findExecutable(
        QStringLiteral("nginx"), { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin") });
}

// A port nothing listens on just now.
int freePort()
{
    // Binding with port 0 lets the kernel pick an unused loopback port, which getsockname reports
    // back; the socket is closed again, leaving only the number for nginx's listen line.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // sin_port is still zero from the value-initialisation, which is what asks the kernel to
    // choose. When bind or getsockname fails, port stays 0 and 0 is returned.
    if (::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // Succeeds only when the file opened and every byte was written; a short write counts as
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which the shipped-configuration test
    // asserts against.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines every configuration of this test starts with: everything nginx writes stays in the
// prefix.
QByteArray mainContext(const QString &prefix)
{
    // One worker and no daemon keep the master in the foreground as QProcess's own child, so
    // TearDown's terminate reaches it directly.
    QByteArray text = "worker_processes 1;\ndaemon off;\n";
    // Workers are handed to nobody only when the test runs as root, which is why SetUp opens the
    // prefix to group and others.
    if (::geteuid() == 0)
        text += "user nobody nogroup;\n";
    // The error log at info level is the file errorLog reads back when startup fails.
    text += "pid " + prefix.toUtf8() + "/nginx.pid;\nerror_log " + prefix.toUtf8() + "/error.log info;\n"
        + "events { worker_connections 64; }\n";
    return text;
}

QByteArray httpTemporaries(const QString &prefix)
{
    QByteArray text;
    // Each of the five temporary kinds gets its own folder, e.g. "proxy_temp_path
    // <prefix>/proxy;", so nginx never uses its compiled-in defaults outside the prefix.
    for (const char *kind : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
        text += QByteArray(kind) + "_temp_path " + prefix.toUtf8() + "/" + kind + ";\n";
    // These directives belong inside the http block, which is why they are kept apart from
    // mainContext.
    return text + "access_log " + prefix.toUtf8() + "/access.log;\n";
}

// ok is true only for a normal exit with code 0; output holds standard output and error merged.
struct Finished {
    bool ok = false;
    QString output;
};

// Waits up to 30 s; on time-out the process is killed and reaped, and the result carries a fixed
// message instead of the output.
Finished run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return { false, QStringLiteral("did not finish in time") };
    }
    return { process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        QString::fromLocal8Bit(process.readAll()) };
}

class ReverseProxy : public testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and the test body is skipped. QTemporaryDir creates the prefix
    // for its owner only, so read and search rights are added for group and others.
    void SetUp() override
    {
        m_nginx = nginxBinary();
        if (m_nginx.isEmpty())
            GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
        ASSERT_TRUE(m_prefix.isValid());
        // The workers of a root master run as nobody and read and write below the prefix.
        QFile::setPermissions(m_prefix.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    void TearDown() override
    {
        // terminate sends SIGTERM and gives nginx up to 10 s to exit gracefully before kill; only
        // a still-running master is touched.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    // Starts nginx on a configuration and waits until its port answers.
    bool startNginx(const QByteArray &configuration, int port)
    {
        // -p sets the prefix that relative paths resolve against, -e the error log used before the
        // configuration is read, and -c the configuration written here.
        const QString path = m_prefix.filePath(QStringLiteral("nginx.conf"));
        if (!writeFile(path, configuration))
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_nginx,
            { QStringLiteral("-p"), m_prefix.path(), QStringLiteral("-e"),
                m_prefix.filePath(QStringLiteral("error.log")), QStringLiteral("-c"), path });
        if (!m_process.waitForStarted(5000))
            return false;
        // Up to 100 tries 100 ms apart, about 10 s in all. A master that has already exited, as
        // with a bad configuration or a taken port, ends the wait at once with false. A fresh
        // RawClient is made each try, and only whether it connected is looked at.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (m_process.state() == QProcess::NotRunning)
                return false;
            if (RawClient(port).connected())
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    QString errorLog() const { return QString::fromUtf8(readFile(m_prefix.filePath(QStringLiteral("error.log")))); }

    QString m_nginx;
    // m_process is declared after m_prefix and so is destroyed first, after TearDown has already
    // stopped nginx; the folder and everything nginx wrote there go last.
    QTemporaryDir m_prefix;
    QProcess m_process;
};

// Wraps the method name and params into a methodCall document and posts it with an explicit
// Content-Length. The raw response comes back, or an empty string when none arrived, so every find
// on it then fails.
std::string call(int port, const char *method, const std::string &params)
{
    const std::string body = std::string("<?xml version=\"1.0\"?><methodCall><methodName>") + method
        + "</methodName><params>" + params + "</params></methodCall>";
    RawClient client(port);
    client.send("POST /tarnwick/xmlrpc.php HTTP/1.1\r\nHost: tarnwick.example.org\r\nContent-Type: text/xml\r\n"
                "Content-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto response = client.readResponse();
    return response ? *response : std::string();
}

std::string text(const char *value)
{
    // The value has no type element, which XML-RPC reads as a string.
    return std::string("<param><value>") + value + "</value></param>";
}

} // namespace

// What the example deployment promises: behind one address, any of the servers answers, and what
// a client did through one is seen through the other.
TEST_F(ReverseProxy, TwoServersOnOneDatabaseAnswerAsOne)
{
    // An empty name means no database server is available, and the test is skipped instead of
    // failed.
    const QString database = freshPostgresDatabase();
    if (database.isEmpty())
        GTEST_SKIP() << "no test database server (TARNWICK_TEST_POSTGRES is set by scripts/test)";
    // Each server gets its own data folder, so the database is all they share, and anything both
    // see must have come through it.
    QTemporaryDir firstData;
    QTemporaryDir secondData;
    ServerProcess first;
    ServerProcess second;
    ASSERT_TRUE(first.start({ QStringLiteral("--database"), database, QStringLiteral("--data"), firstData.path() }))
        << first.log().toStdString();
    ASSERT_TRUE(second.start({ QStringLiteral("--database"), database, QStringLiteral("--data"), secondData.path() }))
        << second.log().toStdString();

    const int port = freePort();
    const QString prefix = m_prefix.path();
    // The upstream lists both servers, and nginx takes turns between them by default. keepalive 8
    // keeps idle upstream connections open, which needs HTTP/1.1 and an emptied Connection header
    // toward the upstream. Host $host passes the client's Host through unchanged.
    const QByteArray configuration = mainContext(prefix) + "http {\n" + httpTemporaries(prefix)
        + "upstream tarnwick {\n  server 127.0.0.1:" + QByteArray::number(first.port())
        + ";\n  server 127.0.0.1:" + QByteArray::number(second.port())
        + ";\n  keepalive 8;\n}\nserver {\n  listen 127.0.0.1:" + QByteArray::number(port)
        + ";\n  location / {\n    proxy_pass http://tarnwick;\n    proxy_http_version 1.1;\n"
          "    proxy_set_header Connection \"\";\n    proxy_set_header Host $host;\n  }\n}\n}\n";
    ASSERT_TRUE(startNginx(configuration, port))
        << errorLog().toStdString() << QString::fromLocal8Bit(m_process.readAll()).toStdString();

    // Every step through nginx, which takes turns between the servers.
    const std::string created = "<boolean>1</boolean>";
    EXPECT_NE(call(port, "friends.createUser", text("ann") + text("password") + text("a@x")).find(created),
        std::string::npos);
    EXPECT_NE(call(port, "friends.createUser", text("bob") + text("password") + text("b@x")).find(created),
        std::string::npos);
    // The friend lists and status are sent without checking their answers; the reads below check
    // their effect.
    call(port, "friends.updateFriends",
        text("ann") + text("password")
            + "<param><value><array><data><value><int>2</int></value></data></array></value></param>");
    call(port, "friends.updateFriends",
        text("bob") + text("password")
            + "<param><value><array><data><value><int>1</int></value></data></array></value></param>");
    call(port, "friends.updateStatus",
        text("ann") + text("password") + "<param><value><int>2</int></value></param>" + text(" "));

    // These reads go to each server's own port, bypassing nginx. Both must show ann's status 2 to
    // bob, and each log must show a served post, proving nginx's turns reached both servers.
    for (const ServerProcess *server : { &first, &second }) {
        const std::string seen = call(server->port(), "friends.allStatus", text("bob") + text("password"));
        EXPECT_NE(seen.find("<value><string>ann</string></value>"), std::string::npos) << seen;
        EXPECT_NE(seen.find("<name>status</name><value><int>2</int></value>"), std::string::npos) << seen;
        EXPECT_TRUE(server->log().contains(QStringLiteral("POST /tarnwick/xmlrpc.php 200")))
            << "nginx sent requests to both servers:\n"
            << server->log().toStdString();
    }
    EXPECT_EQ(first.stop(SIGTERM), 0);
    EXPECT_EQ(second.stop(SIGTERM), 0);
}

// The shipped configuration, with a certificate of this test in place of the deployment's, is one
// nginx accepts.
TEST_F(ReverseProxy, ShippedConfigurationPassesNginxTest)
{
    const QString certificate = m_prefix.filePath(QStringLiteral("fullchain.pem"));
    const QString key = m_prefix.filePath(QStringLiteral("privkey.pem"));
    // A self-signed certificate valid for one day, with a P-256 key left unencrypted by -nodes so
    // nginx can load it without a passphrase.
    const Finished made = run(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
            QStringLiteral("/CN=tarnwick.example.org"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
            certificate });
    ASSERT_TRUE(made.ok) << made.output.toStdString();

    QByteArray shipped = readFile(QStringLiteral(TW_DEPLOY_DIR "/nginx.conf"));
    ASSERT_FALSE(shipped.isEmpty());
    // Both deployment paths must be present before replacing, so a renamed path fails here rather
    // than nginx reading files outside the prefix.
    ASSERT_TRUE(
        shipped.contains("/etc/ssl/tarnwick/fullchain.pem") && shipped.contains("/etc/ssl/tarnwick/privkey.pem"));
    shipped.replace("/etc/ssl/tarnwick/fullchain.pem", certificate.toUtf8());
    shipped.replace("/etc/ssl/tarnwick/privkey.pem", key.toUtf8());
    const QString included = m_prefix.filePath(QStringLiteral("tarnwick.conf"));
    ASSERT_TRUE(writeFile(included, shipped));
    const QString prefix = m_prefix.path();
    const QString path = m_prefix.filePath(QStringLiteral("nginx.conf"));
    // The edited copy is included inside the same main context and http block the first test uses.
    ASSERT_TRUE(writeFile(
        path, mainContext(prefix) + "http {\n" + httpTemporaries(prefix) + "include " + included.toUtf8() + ";\n}\n"));

    // -t only checks the configuration, including loading the certificate and key, then exits; its
    // verdict is printed among the merged output.
    const Finished tested = run(m_nginx,
        { QStringLiteral("-t"), QStringLiteral("-p"), prefix, QStringLiteral("-e"),
            m_prefix.filePath(QStringLiteral("error.log")), QStringLiteral("-c"), path });
    EXPECT_TRUE(tested.ok) << tested.output.toStdString();
    EXPECT_TRUE(tested.output.contains(QStringLiteral("test is successful"))) << tested.output.toStdString();
}
