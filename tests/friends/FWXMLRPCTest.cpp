/*
 * Tests FWXMLRPC's asynchronous XML-RPC calls against a ScriptedHttpServer that replays queued
 * replies. A FakeAlertPresenter collects alerts, and a ResultRecorder collects the results
 * delivered to the target. Each test queues replies and issues calls. It then spins the Qt event
 * loop with QTest::qWaitFor until a count is reached, and often keeps spinning afterwards to show
 * that nothing arrives late. The cases cover parameter order in the request body, a fault becoming
 * one alert followed by an invalid result, time-outs that swallow late answers, transport and
 * parse failures, and faults raised before any request is sent. They also cover the lifetimes of
 * target and client, and the serialising of alerts when the presenter spins its own event loop.
 */
#include "core/friends/FWXMLRPC.h"

#include "protocol/XmlRpcEncoder.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/friends/ResultRecorder.h"
#include "tests/friends/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Wraps an encoded method response in an HTTP 200 reply. The encoder's error output goes into a
// local variable that is never inspected.
QByteArray okResponse(const QVariant &value)
{
    QByteArray document;
    QString error;
    XmlRpcEncoder::encodeResponse(value, &document, &error);
    return ScriptedHttpServer::httpResponse(200, "OK", document);
}

class FWXMLRPCTest : public testing::Test {
protected:
    // Every fixture client shows its alerts through m_alerts, so tests count alerts instead of
    // opening dialogs.
    FWXMLRPCTest() { m_client.setAlertPresenter(&m_alerts); }

    // The defaults call friends.allStatus with one username parameter. order lists the parameter
    // names in the sequence they are sent as positional params.
    void call(const QString &method = QStringLiteral("friends.allStatus"),
        const QVariantMap &parameters = { { QStringLiteral("username"), QStringLiteral("orvyn") } },
        const QStringList &order = { QStringLiteral("username") })
    {
        m_client.xmlrpcMethod(method, parameters, order, &m_recorder, &ResultRecorder::receive);
    }

    // Lets the event loop run for a while, so anything that would arrive late has its chance.
    static void settle(int ms) { QTest::qWait(ms); }

    FakeAlertPresenter m_alerts;
    ScriptedHttpServer m_server;
    // Members are initialised in declaration order, so m_server already exists and has a url when
    // the client is built.
    FWXMLRPC m_client { m_server.url() };
    ResultRecorder m_recorder;
};

// QVariantMap iterates its keys alphabetically, as password, searchString, username. The expected
// body sends username, password, searchString, which shows that the order list decides the
// sequence, not the map.
TEST_F(FWXMLRPCTest, DeliversTheResultOnceAndSendsTheParamsInOrder)
{
    m_server.enqueue({ okResponse(QVariantList { QStringLiteral("a") }) });
    call(QStringLiteral("friends.search"),
        { { QStringLiteral("searchString"), QStringLiteral("Bran") },
            { QStringLiteral("password"), QStringLiteral("secret") },
            { QStringLiteral("username"), QStringLiteral("orvyn") } },
        { QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("searchString") });
    EXPECT_EQ(m_recorder.count(), 0) << "a call never reports before it returns";
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count() == 1; }, 5000));
    EXPECT_EQ(m_recorder.results().first(), QVariant(QVariantList { QStringLiteral("a") }));

    ASSERT_EQ(m_server.requestBodies().size(), 1);
    EXPECT_TRUE(m_server.requestHeads().first().startsWith("POST /tarnwick/xmlrpc.php HTTP/1.1"));
    EXPECT_TRUE(m_server.requestHeads().first().toLower().contains("content-type: text/xml"));
    EXPECT_TRUE(m_server.requestBodies().first().contains(
        "<methodName>friends.search</methodName><params><param><value><string>orvyn</string></value></param>"
        "<param><value><string>secret</string></value></param><param><value><string>Bran</string></value>"
        "</param></params>"));
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

// An empty array must arrive as a valid, empty list, which keeps it apart from the invalid
// QVariant used for failures.
TEST_F(FWXMLRPCTest, AnEmptyArrayIsAResultNotNil)
{
    m_server.enqueue({ okResponse(QVariantList()) });
    call();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count() == 1; }, 5000));
    const QVariant result = m_recorder.results().first();
    EXPECT_TRUE(result.isValid());
    EXPECT_EQ(result.typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(result.toList().isEmpty());
}

// The fault text holds format-like sequences, and they must reach the alert unchanged. Settling
// 600 ms, twice the 300 ms time-out, shows that the expiring time-out adds neither a second result
// nor a second alert.
TEST_F(FWXMLRPCTest, AFaultShowsOneAlertThenNilAndNothingAfterTheTimeOut)
{
    m_client.setTimeout(300ms);
    m_server.enqueue({ ScriptedHttpServer::httpResponse(
        200, "OK", XmlRpcEncoder::encodeFault(3, QStringLiteral("No user %@ here, 100%d %1 sure"))) });
    call();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count() == 1; }, 5000));
    EXPECT_FALSE(m_recorder.results().first().isValid());
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    const AlertRequest alert = m_alerts.alerts().first();
    EXPECT_EQ(alert.title, QStringLiteral("Tarnwick Error"));
    EXPECT_EQ(alert.message, QStringLiteral("No user %@ here, 100%d %1 sure"));
    EXPECT_EQ(alert.buttons, QStringList { QStringLiteral("OK") });

    settle(600);
    EXPECT_EQ(m_recorder.count(), 1);
    EXPECT_EQ(m_alerts.alerts().size(), 1);
}

struct SilentCase {
    const char *name;
    ScriptedHttpServer::Reply reply;
};

class SilentService : public FWXMLRPCTest, public testing::WithParamInterface<SilentCase> { };

// With a 200 ms time-out, nothing may be reported at 100 ms, and then exactly one invalid result
// must come. The later 700 ms settle gives any later answer time to land, and it must cause
// neither a second report nor an alert.
TEST_P(SilentService, GivesNilAfterTheTimeOutWithoutAlertAndNeverTheLateAnswer)
{
    m_client.setTimeout(200ms);
    m_server.enqueue(GetParam().reply);
    call();
    settle(100);
    EXPECT_EQ(m_recorder.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count() == 1; }, 5000));
    EXPECT_FALSE(m_recorder.results().first().isValid());
    settle(700);
    EXPECT_EQ(m_recorder.count(), 1);
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

// The last argument names each instance after its case, so a failure reads as never, tooLate or
// faultTooLate.
INSTANTIATE_TEST_SUITE_P(Answers, SilentService,
    testing::Values(SilentCase { "never", { {}, 0, true } },
        SilentCase { "tooLate", { okResponse(QStringLiteral("late")), 500, false } },
        SilentCase { "faultTooLate",
            { ScriptedHttpServer::httpResponse(200, "OK", XmlRpcEncoder::encodeFault(1, {})), 500, false } }),
    [](const testing::TestParamInfo<SilentCase> &info) { return std::string(info.param.name); });

// The first call's reply is held longer, so the second call's answer arrives first and must be
// reported first. Each call reports through its own labelled receiver, so the recorder's labels
// show which call reported in what order.
TEST_F(FWXMLRPCTest, TwoCallsReportInTheOrderTheirAnswersArrive)
{
    m_server.enqueue({ okResponse(QStringLiteral("first")), 400, false });
    m_server.enqueue({ okResponse(QStringLiteral("second")), 0, false });
    m_client.xmlrpcMethod(QStringLiteral("a.first"), {}, {}, &m_recorder, m_recorder.labelled(QStringLiteral("first")));
    // The second request must reach the server second, so the delays decide the order of answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requestBodies().size() == 1; }, 5000));
    m_client.xmlrpcMethod(
        QStringLiteral("a.second"), {}, {}, &m_recorder, m_recorder.labelled(QStringLiteral("second")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count() == 2; }, 5000));
    EXPECT_EQ(m_recorder.labels(), (QStringList { QStringLiteral("second"), QStringLiteral("first") }));
    EXPECT_EQ(m_recorder.results(), (QVariantList { QStringLiteral("second"), QStringLiteral("first") }));
    settle(200);
    EXPECT_EQ(m_recorder.count(), 2);
}

struct TransportCase {
    const char *name;
    QByteArray raw;
    QString messagePart;
};

class TransportFailure : public FWXMLRPCTest, public testing::WithParamInterface<TransportCase> { };

// A 4096-byte response limit makes the oversized cases fail. Every case must end in an invalid
// result and exactly one alert whose message contains the case's fragment, and the full message is
// printed on a mismatch.
TEST_P(TransportFailure, IsAFaultWithAClearText)
{
    XmlRpcLimits limits;
    limits.maxBytes = 4096;
    m_client.setResponseLimits(limits);
    m_server.enqueue({ GetParam().raw });
    call();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count() == 1; }, 5000));
    EXPECT_FALSE(m_recorder.results().first().isValid());
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().title, QStringLiteral("Tarnwick Error"));
    EXPECT_TRUE(m_alerts.alerts().first().message.contains(GetParam().messagePart))
        << m_alerts.alerts().first().message.toStdString();
}

// oversizedWithoutLength sends no Content-Length, so the limit must be enforced on the bytes as
// they are received. cutShort promises 500 bytes and sends fewer, and its expected fragment is the
// server's address.
INSTANTIATE_TEST_SUITE_P(Replies, TransportFailure,
    testing::Values(
        TransportCase { "serverError", ScriptedHttpServer::httpResponse(500, "Internal Server Error", "oops"),
            QStringLiteral("HTTP status 500") },
        TransportCase { "notFound", ScriptedHttpServer::httpResponse(404, "Not Found", "<html/>", "text/html"),
            QStringLiteral("HTTP status 404") },
        // A service that reports its fault with an error status still has its own text shown.
        TransportCase { "serverErrorWithFault",
            ScriptedHttpServer::httpResponse(
                500, "Internal Server Error", XmlRpcEncoder::encodeFault(7, QStringLiteral("No such user"))),
            QStringLiteral("No such user") },
        TransportCase { "faultCodeAsText",
            ScriptedHttpServer::httpResponse(200, "OK",
                "<methodResponse><fault><value><struct><member><name>faultCode</name><value>E42</value>"
                "</member><member><name>faultString</name><value>Try again later</value></member>"
                "</struct></value></fault></methodResponse>"),
            QStringLiteral("Try again later") },
        TransportCase { "htmlPage",
            ScriptedHttpServer::httpResponse(200, "OK", "<html><body>Welcome</body></html>", "text/html"),
            QStringLiteral("not an XML-RPC response") },
        TransportCase {
            "emptyBody", ScriptedHttpServer::httpResponse(200, "OK", ""), QStringLiteral("not an XML-RPC response") },
        TransportCase { "oversized", okResponse(QString(5000, QLatin1Char('x'))), QStringLiteral("larger than 4096") },
        TransportCase { "oversizedWithoutLength",
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + QByteArray(20000, ' '),
            QStringLiteral("larger than 4096") },
        TransportCase { "cutShort",
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 500\r\n\r\n<methodResponse>",
            QStringLiteral("127.0.0.1") }),
    [](const testing::TestParamInfo<TransportCase> &info) { return std::string(info.param.name); });

// Listening on port 0 picks a free port, and closing it at once leaves a local port that refuses
// connections, so the call fails while connecting.
TEST_F(FWXMLRPCTest, AnUnreachableServerIsAFault)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    m_client.setEndpoint(QUrl(QStringLiteral("http://127.0.0.1:%1/tarnwick/xmlrpc.php").arg(port)));
    call();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count() == 1; }, 5000));
    EXPECT_FALSE(m_recorder.results().first().isValid());
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_TRUE(m_alerts.alerts().first().message.startsWith(QStringLiteral("Could not reach the server")));
}

struct EarlyFaultCase {
    const char *name;
    QUrl endpoint;
    QString method;
    QVariantMap parameters;
    QStringList order;
};

class EarlyFault : public FWXMLRPCTest, public testing::WithParamInterface<EarlyFaultCase> { };

// Each case must fail before a request goes out. Nothing is reported or alerted synchronously;
// then one invalid result and a non-empty alert arrive from the event loop, and the server
// receives no body.
TEST_P(EarlyFault, IsReportedFromTheEventLoopWithAnAlert)
{
    const EarlyFaultCase &c = GetParam();
    m_client.setEndpoint(c.endpoint.isEmpty() ? QUrl() : c.endpoint);
    // Cases carrying the placeholder URL keep are switched to the scripted server, so they fail on
    // the method name or parameters rather than on the endpoint.
    if (c.endpoint == QUrl(QStringLiteral("keep")))
        m_client.setEndpoint(m_server.url());
    m_client.xmlrpcMethod(c.method, c.parameters, c.order, &m_recorder, &ResultRecorder::receive);
    EXPECT_EQ(m_recorder.count(), 0);
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count() == 1; }, 5000));
    EXPECT_FALSE(m_recorder.results().first().isValid());
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_FALSE(m_alerts.alerts().first().message.isEmpty());
    EXPECT_TRUE(m_server.requestBodies().isEmpty());
}

const QString kName = QStringLiteral("x");

// missingParameter lists a name in order that the empty map lacks, unencodableValue passes NaN,
// and badMethodName contains spaces.
INSTANTIATE_TEST_SUITE_P(Calls, EarlyFault,
    testing::Values(EarlyFaultCase { "noEndpoint", QUrl(), QStringLiteral("friends.allStatus"), {}, {} },
        EarlyFaultCase { "fileEndpoint", QUrl(QStringLiteral("file:///etc/passwd")), QStringLiteral("m"), {}, {} },
        EarlyFaultCase { "missingParameter", QUrl(QStringLiteral("keep")), QStringLiteral("m"), {}, { kName } },
        EarlyFaultCase { "unencodableValue", QUrl(QStringLiteral("keep")), QStringLiteral("m"),
            { { kName, std::nan("") } }, { kName } },
        EarlyFaultCase { "badMethodName", QUrl(QStringLiteral("keep")), QStringLiteral("no such method"), {}, {} }),
    [](const testing::TestParamInfo<EarlyFaultCase> &info) { return std::string(info.param.name); });

// The plain factory leaves the endpoint empty. The other factory keeps the given URL, and the URL
// survives setting the same endpoint again. The default time-out is 90 seconds.
TEST_F(FWXMLRPCTest, EndpointIsKeptAndClientsComeFromClassConstructors)
{
    const std::unique_ptr<FWXMLRPC> bare = FWXMLRPC::fwxmlrpc();
    EXPECT_TRUE(bare->endpoint().isEmpty());
    const QUrl url(QStringLiteral("http://example.invalid/tarnwick/xmlrpc.php"));
    const std::unique_ptr<FWXMLRPC> withEndpoint = FWXMLRPC::fwxmlrpcWithEndpoint(url);
    EXPECT_EQ(withEndpoint->endpoint(), url);
    withEndpoint->setEndpoint(url);
    EXPECT_EQ(withEndpoint->endpoint(), url);
    EXPECT_EQ(withEndpoint->timeout(), 90s);
}

// The target is deleted right after the call, so the callback must never run, yet the fault alert
// still appears. The 50 ms settle gives a late callback time to show itself.
TEST_F(FWXMLRPCTest, ADestroyedTargetIsNotCalledButTheFaultIsStillShown)
{
    m_server.enqueue(
        { ScriptedHttpServer::httpResponse(200, "OK", XmlRpcEncoder::encodeFault(1, QStringLiteral("gone"))) });
    bool called = false;
    auto *target = new QObject;
    m_client.xmlrpcMethod(QStringLiteral("m"), {}, {}, target, [&called](const QVariant &) { called = true; });
    delete target;
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_alerts.alerts().size() == 1; }, 5000));
    settle(50);
    EXPECT_FALSE(called);
}

// The client is destroyed after its request reached the server and before any answer. The pending
// call must still report one invalid result, with no alert and no second report.
TEST_F(FWXMLRPCTest, DestroyingTheClientStillReportsNilToTheTarget)
{
    auto client = FWXMLRPC::fwxmlrpcWithEndpoint(m_server.url());
    client->setAlertPresenter(&m_alerts);
    client->xmlrpcMethod(QStringLiteral("m"), {}, {}, &m_recorder, &ResultRecorder::receive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requestBodies().size() == 1; }, 5000));
    client.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count() == 1; }, 5000));
    EXPECT_FALSE(m_recorder.results().first().isValid());
    settle(100);
    EXPECT_EQ(m_recorder.count(), 1);
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

// Runs the event loop inside the alert, as a real modal dialog does.
class EventLoopAlertPresenter : public AlertPresenter {
public:
    explicit EventLoopAlertPresenter(QStringList *log)
        : m_log(log)
    {
    }

    // Logs the opening and closing around a 500 ms nested event loop, so anything the client lets
    // run during an alert shows up between the two lines.
    int runModal(const AlertRequest &request) override
    {
        m_log->append(QStringLiteral("alert ") + request.message);
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        m_log->append(QStringLiteral("closed ") + request.message);
        return 0;
    }
    void beep() override { }

private:
    QStringList *m_log;
};

// Two faults and one success, with a 300 ms time-out shorter than the 500 ms alert. The log must
// reach seven lines: for each fault an alert, a close and a nil report, whose empty result leaves
// a trailing space, plus one report for three.
TEST(FWXMLRPCModal, WhileAFaultAlertIsOpenOtherCallsWaitForItToClose)
{
    QStringList log;
    EventLoopAlertPresenter presenter(&log);
    ScriptedHttpServer server;
    server.enqueue(
        { ScriptedHttpServer::httpResponse(200, "OK", XmlRpcEncoder::encodeFault(1, QStringLiteral("one"))) });
    server.enqueue({ ScriptedHttpServer::httpResponse(200, "OK", XmlRpcEncoder::encodeFault(2, QStringLiteral("two"))),
        100, false });
    server.enqueue({ okResponse(QStringLiteral("three")), 100, false });
    FWXMLRPC client(server.url());
    client.setAlertPresenter(&presenter);
    client.setTimeout(300ms); // would expire inside the first alert
    QObject target;
    for (const QString &label : { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }) {
        client.xmlrpcMethod(QStringLiteral("m"), {}, {}, &target, [&log, label](const QVariant &result) {
            log.append(QStringLiteral("report ") + label + QLatin1Char(' ') + result.toString());
        });
    }
    // Waiting an extra 100 ms after the seventh line lets a duplicate report or a stray alert
    // appear before the size check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 7; }, 10000));
    QTest::qWait(100);
    // Whatever was due while an alert was open (answers or time-outs) is handled after it closes,
    // one at a time, and every call still reports exactly once.
    ASSERT_EQ(log.size(), 7) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(log[0], QStringLiteral("alert one"));
    EXPECT_EQ(log[1], QStringLiteral("closed one"));
    EXPECT_TRUE(log[2].startsWith(QStringLiteral("report")) && log[2].endsWith(QLatin1Char(' ')))
        << "nil after the alert";
    // Each alert line must be followed by its close and then a nil report, which rules out nested
    // alerts and any report slipping in between.
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].startsWith(QStringLiteral("alert"))) {
            ASSERT_LT(i + 2, log.size());
            EXPECT_TRUE(log[i + 1].startsWith(QStringLiteral("closed"))) << "alerts never stack";
            EXPECT_TRUE(log[i + 2].endsWith(QLatin1Char(' '))) << "the faulted call reports nil next";
        }
    }
    EXPECT_EQ(log.filter(QStringLiteral("alert two")).size(), 1);
    EXPECT_EQ(std::count_if(log.cbegin(), log.cend(),
                  [](const QString &line) { return line.endsWith(QStringLiteral(" three")); }),
        1);
    for (const QString &label : { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") })
        EXPECT_EQ(log.filter(QStringLiteral("report ") + label).size(), 1) << label.toStdString();
}

} // namespace
