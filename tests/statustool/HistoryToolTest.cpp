// tarnwick-status --history against a history answer served on 127.0.0.1, and the reading of
// answers that are out of shape.
#include "app/status-tool/HistoryReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

// Wednesday 2026-12-09 00:00 to 06:00 UTC: Low, down for an hour, queued, then no record.
const QByteArray kHistory = R"json({"region":"us","from":"2026-12-09T00:00:00Z","to":"2026-12-09T06:00:00Z","realms":[
{"name":"Blade's Edge","group":"Pacific","type":"Normal","now":{"state":"unknown"},"intervals":[
{"from":"2026-12-09T00:00:00Z","to":"2026-12-09T01:00:00Z","state":"up","load":"Low"},
{"from":"2026-12-09T01:00:00Z","to":"2026-12-09T02:00:00Z","state":"down"},
{"from":"2026-12-09T02:00:00Z","to":"2026-12-09T04:00:00Z","state":"up","load":"Max (Queued)"},
{"from":"2026-12-09T04:00:00Z","to":"2026-12-09T06:00:00Z","state":"unknown"}],
"summary":{"knownSeconds":14400,"downSeconds":3600,"loadShare":{"Down":0.25,"Low":0.25,"Medium":0,"High":0,
"Max (Queued)":0.5},"usuallyQueued":[{"weekday":"Wed","hour":2,"share":1}]}}]}
)json";

// Serves the history answer on a free loopback port from its own thread. It records the realm and
// days query values of the latest request, and the test reads them after the tool has exited.
class HistoryServer {
public:
    HistoryServer()
    {
        m_server.Get("/tarnwick/history/us.json", [this](const httplib::Request &request, httplib::Response &response) {
            m_realm = request.get_param_value("realm");
            m_days = request.get_param_value("days");
            // Any other realm, such as "Nowhere", gets a 404 with no body, which the tool must
            // report with exit 3.
            if (m_realm != "Blade's Edge") {
                response.status = 404;
                return;
            }
            // The body is served unchecked, so swapping m_body for HTML exercises the path for
            // unreadable answers.
            response.set_content(m_body.constData(), size_t(m_body.size()), "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits until the listen loop runs, so that the child's first request finds the port open.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~HistoryServer()
    {
        // stop must come first: it ends listen_after_bind, and only then can join return.
        m_server.stop();
        m_thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // Public so that a test can replace the body between runs; the handler reads it on each
    // request.
    QByteArray m_body = kHistory;
    std::string m_realm;
    std::string m_days;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

struct ToolOutput {
    int exitCode = -1;
    QString out;
    QString err;
};

// Forces LC_ALL and a UTC zone so that the output does not depend on the host. The locale also
// decides whether the tool draws the hour cells in non-ASCII characters or in ASCII. A run longer
// than 60 s is killed.
ToolOutput runTool(const QStringList &arguments, const QString &locale)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARNWICK_STATUS_BINARY), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    // A crash or a kill after the timeout gives -1, so no expected exit code can match by
    // accident.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
}

TEST(HistoryToolTest, PrintsADayRowPerDayInBlocksOrAscii)
{
    HistoryServer server;
    const QStringList arguments { QStringLiteral("--server"), server.base(), QStringLiteral("--region"),
        QStringLiteral("us"), QStringLiteral("--history"), QStringLiteral("Blade's Edge") };
    const ToolOutput unicode = runTool(arguments, QStringLiteral("C.UTF-8"));
    ASSERT_EQ(unicode.exitCode, 0) << unicode.err.toStdString();
    EXPECT_EQ(server.m_realm, "Blade's Edge");
    // No --days option was given, so the tool asks for seven days by default.
    EXPECT_EQ(server.m_days, "7");
    // Hours 0..5 of the window, the rest of the day outside it.
    EXPECT_TRUE(unicode.out.contains(QStringLiteral("Wed 2026-12-09  \u2582\u00d7\u2588\u2588\u00b7\u00b7 ")))
        << unicode.out.toStdString();
    // From the summary: knownSeconds 14400 is 4 h and downSeconds 3600 is 1 h.
    EXPECT_TRUE(unicode.out.contains(QStringLiteral("Down 1 h 0 min of 4 h 0 min on record")));
    EXPECT_TRUE(unicode.out.contains(QStringLiteral("Usually queued (UTC): Wed 02:00 (100%)")));

    const ToolOutput ascii = runTool(arguments, QStringLiteral("C"));
    ASSERT_EQ(ascii.exitCode, 0);
    // In the C locale the same six cells read _ for Low, X for down, # for queued and . for no
    // record, and every character stays below 128.
    EXPECT_TRUE(ascii.out.contains(QStringLiteral("Wed 2026-12-09  _X##.. "))) << ascii.out.toStdString();
    for (const QChar c : ascii.out)
        EXPECT_LT(c.unicode(), 128) << ascii.out.toStdString();

    const ToolOutput json = runTool(
        arguments + QStringList { QStringLiteral("--format"), QStringLiteral("json") }, QStringLiteral("C.UTF-8"));
    ASSERT_EQ(json.exitCode, 0);
    // The json format prints the realm's own object, with its window and all four intervals.
    const QJsonObject realm = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(realm.value(QStringLiteral("name")).toString(), QStringLiteral("Blade's Edge"));
    EXPECT_EQ(realm.value(QStringLiteral("from")).toString(), QStringLiteral("2026-12-09T00:00:00Z"));
    EXPECT_EQ(realm.value(QStringLiteral("intervals")).toArray().size(), 4);
}

TEST(HistoryToolTest, FailuresHaveTheirExitCodes)
{
    HistoryServer server;
    const QStringList base { QStringLiteral("--server"), server.base(), QStringLiteral("--region"),
        QStringLiteral("us") };
    // Exit codes: 3 when the server answers 404 for the realm, and 64 for --history combined with
    // the waybar format.
    EXPECT_EQ(
        runTool(base + QStringList { QStringLiteral("--history"), QStringLiteral("Nowhere") }, QStringLiteral("C"))
            .exitCode,
        3);
    EXPECT_EQ(runTool(base
                      + QStringList { QStringLiteral("--history"), QStringLiteral("X"), QStringLiteral("--format"),
                          QStringLiteral("waybar") },
                  QStringLiteral("C"))
                  .exitCode,
        64);
    // Set before the run, so the HTML is served with status 200; the tool must still exit 2 and
    // name the cause.
    server.m_body = "<html>busy</html>";
    const ToolOutput garbage = runTool(
        base + QStringList { QStringLiteral("--history"), QStringLiteral("Blade's Edge") }, QStringLiteral("C"));
    EXPECT_EQ(garbage.exitCode, 2);
    EXPECT_TRUE(garbage.err.contains(QStringLiteral("not a readable history")));
}

TEST(HistoryReportTest, RefusesAnswersOutOfShape)
{
    // QByteArray::replace edits every match. If a pattern stopped matching kHistory, its case
    // would be the unchanged fixture and the EXPECT_FALSE would fail.
    const auto edited = [](const char *from, const char *to) {
        QByteArray copy = kHistory;
        return copy.replace(from, to);
    };
    // In order: the first interval ends before it starts, an unknown load name, a state that is
    // not a string, the window's start moved ten years back, the last interval running past the
    // window, an empty realm name, no realms, a top-level array and empty input.
    const QByteArray cases[] = {
        edited(R"("to":"2026-12-09T01:00:00Z","state":"up")", R"("to":"2026-12-08T01:00:00Z","state":"up")"),
        edited(R"("load":"Low")", R"("load":"Busy")"),
        edited(R"("state":"down")", R"("state":7)"),
        edited(R"("from":"2026-12-09T00:00:00Z","to":"2026-12-09T06:00:00Z")",
            R"("from":"2016-12-09T00:00:00Z","to":"2026-12-09T06:00:00Z")"),
        edited(R"("to":"2026-12-09T06:00:00Z","state":"unknown")", R"("to":"2026-12-10T06:00:00Z","state":"unknown")"),
        edited(R"("name":"Blade's Edge")", R"("name":"")"),
        R"({"realms":[]})",
        "[1,2]",
        "",
    };
    for (const QByteArray &json : cases) {
        QString why;
        EXPECT_FALSE(HistoryReport::read(json, &why)) << json.constData();
        EXPECT_FALSE(why.isEmpty());
    }
    QString why;
    // The unedited fixture must be accepted, which ties each refusal above to its own edit.
    EXPECT_TRUE(HistoryReport::read(kHistory, &why)) << why.toStdString();
}

} // namespace
