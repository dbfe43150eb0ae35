/*
 * Runs an httplib server on a free loopback port in its own thread, with one handler for the token
 * POST and one for the connected-realm search GET. Tests set it up and read its counters from
 * their own thread while handlers run on the server's, so the configured state, queues and
 * counters are always touched under m_mutex. Each handler first checks its trouble queue, which
 * can replace the normal answer or hold the request. Otherwise the token handler checks the
 * credentials and form and issues numbered tokens, and the search handler checks the bearer token
 * and the query and serves a configured page.
 */
#include "tests/live/FakeBattleNet.h"

#include <QFile>
#include <chrono>

namespace {

void answerJson(httplib::Response &response, int status, const QByteArray &body)
{
    response.status = status;
    response.set_content(body.constData(), std::size_t(body.size()), "application/json;charset=UTF-8");
}

} // namespace

QByteArray battleNetAnswer(const QString &fileName)
{
    QFile file(QStringLiteral(TARNWICK_TEST_DATA "/battlenet/") + fileName);
    // A file that cannot be read yields an empty array rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

FakeBattleNet::FakeBattleNet()
{
    m_server.Post("/token",
        [this](const httplib::Request &request, httplib::Response &response) { answerToken(request, response); });
    m_server.Get("/data/wow/search/connected-realm",
        [this](const httplib::Request &request, httplib::Response &response) { answerSearch(request, response); });
    // bind_to_any_port picks a free port, so several fakes can run side by side. The loop below
    // waits until the server listens, so baseUrl() can be used at once.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The flag is set and waiters are woken before stop() and join. Otherwise a request held by a hang
// trouble would keep its handler waiting up to 30 s.
FakeBattleNet::~FakeBattleNet()
{
    {
        std::lock_guard lock(m_mutex);
        m_shuttingDown = true;
    }
    m_released.notify_all();
    m_server.stop();
    m_thread.join();
}

QString FakeBattleNet::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString FakeBattleNet::tokenUrl() const
{
    return baseUrl() + QStringLiteral("/token");
}

void FakeBattleNet::setCredentials(const QByteArray &clientId, const QByteArray &clientSecret)
{
    std::lock_guard lock(m_mutex);
    m_clientId = clientId;
    m_clientSecret = clientSecret;
}

void FakeBattleNet::setPages(const QString &region, const QList<QByteArray> &pages)
{
    std::lock_guard lock(m_mutex);
    m_pages.insert(region, pages);
}

void FakeBattleNet::setTokenLifetime(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_tokenLifetime = seconds;
}

void FakeBattleNet::revokeTokens()
{
    std::lock_guard lock(m_mutex);
    m_validTokens.clear();
}

void FakeBattleNet::queueSearchTrouble(const Trouble &trouble)
{
    std::lock_guard lock(m_mutex);
    m_searchTrouble.append(trouble);
}

void FakeBattleNet::queueTokenTrouble(const Trouble &trouble)
{
    std::lock_guard lock(m_mutex);
    m_tokenTrouble.append(trouble);
}

int FakeBattleNet::tokenRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_tokenRequests;
}

QStringList FakeBattleNet::searchLog() const
{
    std::lock_guard lock(m_mutex);
    return m_searchLog;
}

// Takes the front entry, if any. Status 0 without hang uses up the entry but lets the normal
// answer through, so a test can aim trouble at a later request. A hang waits up to 30 s or until
// shutdown, then answers 504. Returns true only when the response was written here.
bool FakeBattleNet::troubleAnswered(
    std::unique_lock<std::mutex> &lock, QList<Trouble> &queue, httplib::Response &response)
{
    if (queue.isEmpty())
        return false;
    const Trouble trouble = queue.takeFirst();
    if (trouble.status == 0 && !trouble.hang)
        return false;
    if (trouble.hang) {
        // wait_for releases m_mutex while waiting, so other requests and the test's own calls can
        // go on meanwhile.
        m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_shuttingDown; });
        response.status = 504;
        return true;
    }
    if (!trouble.retryAfter.isEmpty())
        response.set_header("Retry-After", trouble.retryAfter.toStdString());
    answerJson(response, trouble.status, trouble.body);
    return true;
}

void FakeBattleNet::answerToken(const httplib::Request &request, httplib::Response &response)
{
    std::unique_lock lock(m_mutex);
    // Counted before any trouble or check, so refused and failed token requests count too.
    ++m_tokenRequests;
    if (troubleAnswered(lock, m_tokenTrouble, response))
        return;
    // Basic authentication: "Basic " followed by the base64 of id:secret.
    const std::string expected = "Basic " + (m_clientId + ':' + m_clientSecret).toBase64().toStdString();
    if (request.get_header_value("Authorization") != expected) {
        answerJson(response, 401, R"({"error":"invalid_client","error_description":"Bad client credentials"})");
        return;
    }
    if (request.get_header_value("Content-Type") != "application/x-www-form-urlencoded"
        || request.body != "grant_type=client_credentials") {
        answerJson(response, 400, R"({"error":"invalid_request"})");
        return;
    }
    // The number keeps rising for the fake's whole life and revokeTokens() does not reset it, so a
    // revoked token-2 is followed by token-3.
    const QByteArray token = "token-" + QByteArray::number(++m_tokensIssued);
    m_validTokens.insert(token);
    answerJson(response, 200,
        R"({"access_token":")" + token + R"(","token_type":"bearer","expires_in":)"
            + QByteArray::number(m_tokenLifetime) + R"(,"sub":")" + m_clientId + "\"}");
}

void FakeBattleNet::answerSearch(const httplib::Request &request, httplib::Response &response)
{
    std::unique_lock lock(m_mutex);
    const std::string authorization = request.get_header_value("Authorization");
    // Without a "Bearer " prefix the token is empty, and an empty token is never among the issued
    // "token-N" values.
    const QByteArray token
        = authorization.rfind("Bearer ", 0) == 0 ? QByteArray::fromStdString(authorization.substr(7)) : QByteArray();
    const QString space = QString::fromStdString(request.get_param_value("namespace"));
    // The namespace "dynamic-us" gives the region "us"; any other form gives an empty region.
    const QString region = space.startsWith(QLatin1String("dynamic-")) ? space.mid(8) : QString();
    // A missing or non-numeric _page parses as 0 and is answered 404 below.
    const int page = QString::fromStdString(request.get_param_value("_page")).toInt();
    // Logged before trouble or the token check, so refused searches (such as a revoked token's
    // 401) show up in the log too.
    m_searchLog.append(QStringLiteral("%1 %2 %3").arg(region).arg(page).arg(QString::fromLatin1(token)));

    if (troubleAnswered(lock, m_searchTrouble, response))
        return;
    if (!m_validTokens.contains(token)) {
        answerJson(response, 401, R"({"code":401,"type":"BLZWEBAPI00000401","detail":"Unauthorized"})");
        return;
    }
    // An unknown region gives an empty list, so every page of it is answered 404.
    const QList<QByteArray> pages = m_pages.value(region);
    if (request.get_param_value("locale") != "en_US" || request.get_param_value("orderby") != "id" || page < 1
        || page > pages.size()) {
        answerJson(response, 404, R"({"code":404,"type":"BLZWEBAPI00000404","detail":"Not Found"})");
        return;
    }
    // Pages are numbered from 1, so _page=1 serves the first configured answer.
    answerJson(response, 200, pages.at(page - 1));
}
