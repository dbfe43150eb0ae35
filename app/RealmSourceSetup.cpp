#include "app/RealmSourceSetup.h"

#include "app/FirstStartWindow.h"
#include "app/PreferencesWindow.h"
#include "app/StatusMenu.h"
#include "core/RealmSource.h"
#include "core/StatusRefresh.h"
#include "platform/FriendsKeychain.h"
#include "platform/ServiceAddress.h"
#include "platform/UserDefaults.h"

#include <QLoggingCategory>
#include <QRadioButton>
#include <QTimer>

Q_LOGGING_CATEGORY(lcRealmSource, "tarnwick.realmsource")

namespace {
// The keychain usually answers within a second; a locked or absent one must not hold the menu back.
constexpr int kSecretWaitMs = 5000;
} // namespace

const QString RealmSourceSetup::kExplainedKey = QStringLiteral("FirstStartExplained");

RealmSourceSetup::RealmSourceSetup(
    StatusRefresh &refresh, StatusMenu &menu, PreferencesWindow &preferences, UserDefaults &store, QObject *parent)
    : QObject(parent)
    , m_refresh(refresh)
    , m_menu(menu)
    , m_preferences(preferences)
    , m_store(store)
    , m_keychain(new FriendsKeychain(this))
{
    connect(m_keychain, &FriendsKeychain::loaded, this, &RealmSourceSetup::secretLoaded);
    connect(&m_refresh, &StatusRefresh::finished, this, &RealmSourceSetup::refreshEnded);
    RealmSourceBox::Services services;
    services.storedSecret = [this](const QString &clientId) {
        return clientId.isEmpty() ? QString() : m_keychain->password(RealmSource::apiSecretAccount(clientId));
    };
    services.secretChosen = [this](const QString &clientId, const QString &secret) { secretChosen(clientId, secret); };
    services.sourceChanged = [this] { sourceChanged(); };
    m_preferences.setRealmSourceServices(services);
}

RealmSourceSetup::~RealmSourceSetup()
{
    if (m_firstStartWindow)
        delete m_firstStartWindow.data();
}

FirstStartWindow *RealmSourceSetup::firstStartWindow() const
{
    return m_firstStartWindow;
}

void RealmSourceSetup::start()
{
    const RealmSource source = RealmSource::fromSettings(m_store);
    if (source.kind == RealmSource::Kind::Api && !source.clientId.isEmpty()) {
        m_awaitedAccount = RealmSource::apiSecretAccount(source.clientId);
        loadSecret(source.clientId);
        QTimer::singleShot(kSecretWaitMs, this, [this] {
            if (!m_firstRefreshStarted)
                qCInfo(lcRealmSource) << "the keychain has not answered; reading without the API client's secret";
            startFirstRefresh();
        });
        return;
    }
    startFirstRefresh();
}

void RealmSourceSetup::startFirstRefresh()
{
    if (m_firstRefreshStarted)
        return;
    m_firstRefreshStarted = true;
    m_refresh.refreshInBackground();
}

void RealmSourceSetup::loadSecret(const QString &clientId)
{
    const QString account = RealmSource::apiSecretAccount(clientId);
    if (m_keychain->isLoaded(account)) {
        secretLoaded(account);
        return;
    }
    m_keychain->load(account);
}

void RealmSourceSetup::secretLoaded(const QString &account)
{
    const RealmSource source = RealmSource::fromSettings(m_store);
    if (account != RealmSource::apiSecretAccount(source.clientId))
        return;
    const QString secret = m_keychain->password(account);
    if (secret.isEmpty())
        qCInfo(lcRealmSource).noquote() << "the keychain holds no secret for" << account;
    m_refresh.setApiSecret(source.clientId, secret);
    if (account == m_awaitedAccount && !m_firstRefreshStarted) {
        startFirstRefresh();
        return;
    }
    // A secret that arrives after a reading failed without it: read again now, not a minute later.
    if (m_firstRefreshStarted && !m_menu.firstRun() && !secret.isEmpty())
        m_refresh.refreshInBackground();
}

void RealmSourceSetup::secretChosen(const QString &clientId, const QString &secret)
{
    const QString account = RealmSource::apiSecretAccount(clientId);
    m_refresh.setApiSecret(clientId, secret);
    if (!m_keychain->add(account, secret))
        m_keychain->change(account, secret);
}

void RealmSourceSetup::sourceChanged()
{
    const RealmSource source = RealmSource::fromSettings(m_store);
    // A source was chosen: the menu's line goes back to saying the status is on its way.
    m_menu.offerSourceChoice({});
    if (source.kind == RealmSource::Kind::Api && !source.clientId.isEmpty()) {
        const QString account = RealmSource::apiSecretAccount(source.clientId);
        // A client chosen without typing its secret may have one in the keychain from before.
        if (!m_keychain->hasItem(account) && !m_keychain->isLoaded(account))
            m_keychain->load(account);
    }
    m_refresh.changeSource();
}

void RealmSourceSetup::refreshEnded(bool feedRead)
{
    const bool first = !m_firstRefreshEnded;
    m_firstRefreshEnded = true;
    if (feedRead)
        return;
    const QString failure = m_refresh.lastFailure();
    const RealmSource source = RealmSource::fromSettings(m_store);
    // Only a fetch that found nothing counts, and only where nobody ever chose a source: a chosen
    // server that is down is that server's trouble, not a question of where to look.
    if (failure.isEmpty() || source.chosen)
        return;
    if (!m_menu.firstRun())
        m_menu.offerSourceChoice([this] { m_preferences.showRealmDataBox(); });
    if (!first || m_store.boolean(kExplainedKey))
        return;
    // Noted before the window shows, so a second start of the profile opens none even when this
    // one ends with the window still open.
    m_store.setObject(kExplainedKey, true);
    qCInfo(lcRealmSource).noquote() << "first start without realm status:" << failure << "- explaining the two ways";
    m_firstStartWindow = new FirstStartWindow(ServiceAddress::baseUrl(m_store), failure);
    connect(m_firstStartWindow, &FirstStartWindow::apiChosen, this, [this] { chooseApi(true); });
    connect(m_firstStartWindow, &FirstStartWindow::serverChosen, this, [this] { chooseApi(false); });
    m_firstStartWindow->show();
    m_firstStartWindow->raise();
    emit firstStartExplained();
}

void RealmSourceSetup::chooseApi(bool api)
{
    m_preferences.showRealmDataBox();
    if (RealmSourceBox *box = m_preferences.realmSourceBox()) {
        (api ? box->apiButton() : box->serverButton())->setChecked(true);
        box->focusChoice();
    }
}
