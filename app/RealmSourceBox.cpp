/*
 * Binds the "Realm data" controls of an already loaded window, found by object name, to a box
 * object that keeps them in step with the settings. fill copies the stored choice into the
 * controls and remembers what it showed; commit compares the controls against those remembered
 * values and writes only what differs, then calls fill again so the next comparison starts from
 * the new state. check probes the source as the controls show it on a worker thread and posts the
 * answer back to the box's thread. fill must run before commit, or every field counts as changed
 * against the empty defaults.
 */
#include "app/RealmSourceBox.h"

#include "core/RealmSource.h"
#include "core/RealmSourceCheck.h"
#include "platform/ServiceAddress.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerThread.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

Q_LOGGING_CATEGORY(lcRealmSourceBox, "tarnwick.preferences.realmdata")

RealmSourceBox::RealmSourceBox(Services services, UserDefaults &store, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_store(store)
{
}

RealmSourceBox::~RealmSourceBox()
{
    // A check still asking (at most its time-out) must not outlive the box it answers.
    if (m_checkThread.joinable())
        m_checkThread.join();
}

// The box is built only when all eight named controls exist; a single missing one yields nullptr,
// so there is never a partly wired box.
RealmSourceBox *RealmSourceBox::attach(QWidget *window, Services services, UserDefaults &store, QObject *parent)
{
    auto *groupBox = window->findChild<QGroupBox *>(QStringLiteral("realmDataBox"));
    auto *serverButton = window->findChild<QRadioButton *>(QStringLiteral("serverSourceButton"));
    auto *apiButton = window->findChild<QRadioButton *>(QStringLiteral("apiSourceButton"));
    auto *serverAddress = window->findChild<QLineEdit *>(QStringLiteral("serverAddress"));
    auto *clientId = window->findChild<QLineEdit *>(QStringLiteral("apiClientId"));
    auto *clientSecret = window->findChild<QLineEdit *>(QStringLiteral("apiClientSecret"));
    auto *checkButton = window->findChild<QPushButton *>(QStringLiteral("checkSourceButton"));
    auto *result = window->findChild<QLabel *>(QStringLiteral("checkSourceResult"));
    if (!groupBox || !serverButton || !apiButton || !serverAddress || !clientId || !clientSecret || !checkButton
        || !result)
        return nullptr;
    auto *box = new RealmSourceBox(std::move(services), store, parent);
    box->m_box = groupBox;
    box->m_serverButton = serverButton;
    box->m_apiButton = apiButton;
    box->m_serverAddress = serverAddress;
    box->m_clientId = clientId;
    box->m_clientSecret = clientSecret;
    box->m_checkButton = checkButton;
    box->m_result = result;
    // A secret is typed, never shown, and never offered to other programs through the clipboard.
    clientSecret->setEchoMode(QLineEdit::Password);
    result->setTextFormat(Qt::PlainText);
    connect(serverButton, &QRadioButton::toggled, box, &RealmSourceBox::updateEnabled);
    connect(apiButton, &QRadioButton::toggled, box, &RealmSourceBox::updateEnabled);
    connect(checkButton, &QPushButton::clicked, box, &RealmSourceBox::check);
    return box;
}

QString RealmSourceBox::refusalOf(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return QString();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return tr("This is not a web address (https://…): %1").arg(text);
    if (!ServiceAddress::carriesSecretsSafely(url)) {
        return tr("Tarnwick sends your password only over https: a plain http address must be this "
                  "computer (localhost or 127.0.0.1)");
    }
    return QString();
}

// The secret field always comes back empty. Its placeholder only hints that a secret is stored,
// and only when a client ID is set, a storedSecret service is present and it returns text.
void RealmSourceBox::fill()
{
    const RealmSource source = RealmSource::fromSettings(m_store);
    m_filledApi = source.kind == RealmSource::Kind::Api;
    m_filledAddress = ServiceAddress::baseUrl(m_store);
    m_filledClientId = source.clientId;
    (m_filledApi ? m_apiButton : m_serverButton)->setChecked(true);
    m_serverAddress->setText(m_filledAddress);
    m_clientId->setText(m_filledClientId);
    m_clientSecret->clear();
    const bool kept = !m_filledClientId.isEmpty() && m_services.storedSecret
        && !m_services.storedSecret(m_filledClientId).isEmpty();
    m_clientSecret->setPlaceholderText(kept ? tr("kept in the keychain") : QString());
    updateEnabled();
}

void RealmSourceBox::updateEnabled()
{
    const bool api = m_apiButton->isChecked();
    m_serverAddress->setEnabled(!api);
    m_clientId->setEnabled(api);
    m_clientSecret->setEnabled(api);
}

void RealmSourceBox::showResult(const QString &message)
{
    m_result->setText(message);
    m_result->setToolTip(message);
}

// The address is checked only when the server is chosen and its text differs from what fill
// showed, so an address already stored is never refused again. If anything is refused, nothing at
// all is written.
bool RealmSourceBox::commit()
{
    const bool api = m_apiButton->isChecked();
    const QString address = m_serverAddress->text().trimmed();
    const QString clientId = m_clientId->text().trimmed();
    const QString secret = m_clientSecret->text();
    const bool addressChanged = address != m_filledAddress;
    if (!api && addressChanged) {
        const QString refusal = refusalOf(address);
        if (!refusal.isEmpty()) {
            qCWarning(lcRealmSourceBox).noquote() << "server address refused:" << refusal;
            showResult(refusal);
            return false;
        }
    }
    // With API chosen and the same client ID, a typed secret still counts as a change. Server with
    // an unchanged address and server already chosen counts as none.
    const bool changed = api != m_filledApi || (!api && addressChanged)
        || (api && (clientId != m_filledClientId || !secret.isEmpty()));
    if (!changed)
        return true;

    m_store.setObject(RealmSource::kSourceKey, api ? QStringLiteral("api") : QStringLiteral("server"));
    if (!api && addressChanged) {
        // An emptied address means the built-in server again.
        if (address.isEmpty() || address == ServiceAddress::builtInBaseUrl())
            m_store.remove(RealmSource::kServerUrlKey);
        else
            m_store.setObject(RealmSource::kServerUrlKey, address);
    }
    if (api) {
        m_store.setObject(RealmSource::kClientIdKey, clientId);
        // A secret typed with an empty client ID is never passed on, and the clear below discards
        // it.
        if (!secret.isEmpty() && !clientId.isEmpty() && m_services.secretChosen)
            m_services.secretChosen(clientId, secret);
    }
    m_clientSecret->clear();
    qCInfo(lcRealmSourceBox).noquote() << "realm data now from" << (api ? "the Game Data API" : "a Tarnwick server");
    fill();
    if (m_services.sourceChanged)
        m_services.sourceChanged();
    return true;
}

// The check uses what the controls show, not the stored choice. The other fields of the source are
// taken from the settings, an empty address means the built-in server, and the keychain supplies
// the secret when none was typed. Region is 0 without a region service.
void RealmSourceBox::check()
{
    if (m_checking)
        return;
    RealmSourceCheck::Request request;
    const bool api = m_apiButton->isChecked();
    request.source = RealmSource::fromSettings(m_store);
    request.source.kind = api ? RealmSource::Kind::Api : RealmSource::Kind::Server;
    request.source.clientId = m_clientId->text().trimmed();
    request.serverUrl = m_serverAddress->text().trimmed();
    if (request.serverUrl.isEmpty())
        request.serverUrl = ServiceAddress::builtInBaseUrl();
    request.secret = m_clientSecret->text();
    if (request.secret.isEmpty() && m_services.storedSecret)
        request.secret = m_services.storedSecret(request.source.clientId);
    request.region = m_services.region ? m_services.region() : 0;
    if (!api) {
        const QString refusal = refusalOf(request.serverUrl);
        // A refused address is reported at once through checkFinished, without starting a thread
        // and without disabling the button.
        if (!refusal.isEmpty()) {
            showResult(refusal);
            emit checkFinished(false, refusal);
            return;
        }
    }

    showResult(tr("Checking…"));
    m_checkButton->setEnabled(false);
    m_checking = true;
    // While m_checking was true no new check could start. The previous thread has therefore
    // already posted its result, and this join only waits for it to exit.
    if (m_checkThread.joinable())
        m_checkThread.join();
    // The request is copied into the worker, so the background code reads no widgets. Only the
    // queued reply touches them, on the box's thread.
    m_checkThread = WorkerThread::start([this, request] {
        const RealmSourceCheck::Result result = RealmSourceCheck::run(request);
        // Queued to the box's thread; dropped if the box is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                m_checking = false;
                m_checkButton->setEnabled(true);
                showResult(result.message);
                qCInfo(lcRealmSourceBox).noquote() << "check:" << result.message;
                emit checkFinished(result.connected, result.message);
            },
            Qt::QueuedConnection);
    });
}

void RealmSourceBox::focusChoice()
{
    QRadioButton *chosen = m_apiButton->isChecked() ? m_apiButton : m_serverButton;
    chosen->setFocus(Qt::OtherFocusReason);
}
