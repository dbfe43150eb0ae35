/*
 * Holds the friends and characters lists and drives the requests to the friends service: signing
 * in and out, status polls, the player's own status, searches, account creation and list uploads.
 * Most requests wait in m_waiting until release() finds an address fit for the password and a
 * known password; otherwise it waits for the keychain and tells the player through notice. Each
 * sign-in bumps m_session, so answers belonging to an earlier one are dropped. Lists edited before
 * a sign-in's list arrives are kept per account and added on top of that list.
 */
#include "app/friends/TWFriendsController.h"

#include "app/friends/FriendsCredentials.h"
#include "core/friends/FWXMLRPC.h"
#include "core/friends/FriendRecords.h"
#include "core/friends/FriendsAlertGate.h"
#include "core/friends/FriendsLog.h"
#include "core/friends/FriendsMenuOwner.h"
#include "platform/AlertPresenter.h"
#include "platform/FriendsKeychain.h"
#include "platform/GameWatcher.h"
#include "platform/ServiceAddress.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QDateTime>

#include <utility>

using namespace FriendRecords;

const QString TWFriendsController::kShowOfflineUsersKey = QStringLiteral("showOfflineUsers");
const QString TWFriendsController::kSignOnAtLaunchKey = QStringLiteral("signOnAtLaunch");
const QString TWFriendsController::kNotifyFriendsKey = QStringLiteral("notifyFriends");

namespace {

TWFriendsController *s_sharedInstance = nullptr;

// Builds a list entry with exactly five keys from a service record. The name is passed in
// separately, so a name edited locally can be kept. Children that are not a list become an empty
// list, so entries built here always hold a list there.
QVariantMap entryFromRecord(const QVariantMap &record, const QVariant &name)
{
    const QVariant children = record.value(kChildren);
    return QVariantMap { { kId, record.value(kId).toString() }, { kName, name.toString() },
        { kStatus, statusValue(record.value(kStatus)) }, { kCurrentChar, record.value(kCurrentChar) },
        { kChildren, children.typeId() == QMetaType::QVariantList ? children : QVariantList() } };
}

bool isStruct(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// End-to-end tests shorten the poll with TARNWICK_TEST_FRIENDS_POLL_MS; not meant for users.
std::chrono::milliseconds pollIntervalFromEnvironment()
{
    bool ok = false;
    const int milliseconds = qEnvironmentVariableIntValue("TARNWICK_TEST_FRIENDS_POLL_MS", &ok);
    // A value that is not a positive integer falls back to the default interval.
    return ok && milliseconds > 0 ? std::chrono::milliseconds(milliseconds) : TWFriendsController::defaultPollInterval;
}

} // namespace

TWFriendsController::TWFriendsController(
    UserDefaults &store, FriendsKeychain *keychain, GameWatcher *watcher, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_rpc(new FWXMLRPC(ServiceAddress::url(FriendsService::endpointPath(), store), this))
    , m_service(m_rpc)
    , m_credentials(new FriendsCredentials(store, keychain, this))
    , m_watcher(watcher)
    , m_pollInterval(pollIntervalFromEnvironment())
{
    // The gate stands between this controller and the real alert presenter. Its closed signal
    // reruns release(), so an own-status update held back while an alert was open goes out.
    m_alertGate = new FriendsAlertGate(this);
    QObject::connect(m_alertGate, &FriendsAlertGate::closed, this, &TWFriendsController::alertsClosed);
    // The deadline fires once, after m_keychainWait, when the keychain has not answered while
    // requests wait.
    m_keychainDeadline.setSingleShot(true);
    QObject::connect(&m_keychainDeadline, &QTimer::timeout, this, &TWFriendsController::keychainGaveNoAnswer);
    if (keychain)
        QObject::connect(keychain, &FriendsKeychain::loaded, this, &TWFriendsController::keychainAnswered);
    if (watcher) {
        QObject::connect(watcher, &GameWatcher::gameStarted, this, &TWFriendsController::appStarted);
        QObject::connect(watcher, &GameWatcher::gameTerminated, this, &TWFriendsController::appTerminated);
    }
    // Only the first controller created becomes the shared instance, and the destructor clears it
    // only for that one.
    if (!s_sharedInstance)
        s_sharedInstance = this;
}

TWFriendsController::~TWFriendsController()
{
    if (s_sharedInstance == this)
        s_sharedInstance = nullptr;
}

TWFriendsController *TWFriendsController::sharedTWFriendsController()
{
    return s_sharedInstance;
}

AlertPresenter *TWFriendsController::alertPresenter() const
{
    // Callers get the gate rather than the target, so their alerts pass through it. The result is
    // null when no target is set.
    return m_alertGate->target() ? m_alertGate : nullptr;
}

void TWFriendsController::setAlertPresenter(AlertPresenter *alerts)
{
    m_alertGate->setTarget(alerts);
    // The RPC layer alerts through the gate too, or not at all without a presenter.
    m_rpc->setAlertPresenter(alerts ? m_alertGate : nullptr);
}

void TWFriendsController::shareAlertGate(FriendsAlertGate *gate)
{
    // Switches to a gate owned elsewhere. The old gate is deleted later only if this controller
    // owns it, and the closed connection moves to the new gate.
    if (!gate || gate == m_alertGate)
        return;
    QObject::disconnect(m_alertGate, &FriendsAlertGate::closed, this, &TWFriendsController::alertsClosed);
    if (m_alertGate->parent() == this)
        m_alertGate->deleteLater();
    m_alertGate = gate;
    QObject::connect(m_alertGate, &FriendsAlertGate::closed, this, &TWFriendsController::alertsClosed);
    m_rpc->setAlertPresenter(m_alertGate);
}

void TWFriendsController::startUp()
{
    // The keychain read starts before a possible sign-in, so its answer can arrive meanwhile.
    m_credentials->loadKeychainPassword();
    watchTheGameIfThereIsAnAccount();
    // The sign-in's requests wait for the keychain's answer themselves.
    if (m_store.boolean(kSignOnAtLaunchKey))
        connect(nullptr);
}

// ---- requests waiting for the password ----

bool TWFriendsController::addressCarriesPassword() const
{
    return ServiceAddress::carriesSecretsSafely(m_rpc->endpoint());
}

void TWFriendsController::refuseInsecureAddress(bool alert)
{
    const QString text = tr("Tarnwick sends your password only over https");
    // std::exchange sets the flag and returns its old value, so the log line is written once per
    // controller while the notice is emitted every time. The logged address has its user info
    // removed.
    if (!std::exchange(m_refusalLogged, true))
        qCWarning(lcFriends).noquote() << QStringLiteral(
            "the friends service at %1 is plain http to another machine; nothing carrying the password is sent")
                                              .arg(m_rpc->endpoint().toString(QUrl::RemoveUserInfo));
    emit notice(text);
    // The modal alert appears only when the caller asks for it and a presenter is set.
    if (alert && m_alertGate->target())
        m_alertGate->runModal(AlertRequest { tr("Tarnwick Error"), text, { tr("OK") } });
}

void TWFriendsController::release()
{
    // With nothing waiting, neither the address nor the keychain is checked.
    if (!m_waiting.any())
        return;
    if (!addressCarriesPassword()) {
        // On an address unfit for the password, everything waiting is dropped rather than kept,
        // and a running search's progress is ended.
        const bool searching = m_waiting.search.has_value();
        m_waiting = {};
        if (searching)
            emit searchFinished();
        refuseInsecureAddress(false);
        return;
    }
    const QString pass = password();
    // Without a password the waiting flags stay set, and waitForPassword decides whether to tell
    // the player or start the deadline.
    if (pass.isEmpty()) {
        waitForPassword();
        return;
    }
    m_keychainDeadline.stop();
    // A known password resets the retry spacing, so a later keychain failure starts again at the
    // first spacing.
    m_keychainRetrySpacing = m_keychainRetryFirst;
    // What the window said about the password no longer holds.
    if (!std::exchange(m_told, QString()).isEmpty())
        emit notice(QString());
    const QString user = username();
    // The poll flag is cleared even while signed out, so a poll asked for then is dropped rather
    // than kept. The answer goes through forThisSession.
    if (std::exchange(m_waiting.poll, false) && m_connected) {
        m_service.send(
            FriendsService::allStatusRequest(user, pass), this, forThisSession(&TWFriendsController::setFriendStatus));
    }
    // A status waits while an alert is open; its value is taken when it leaves.
    if (m_waiting.status && !m_alertGate->isOpen()) {
        m_waiting.status = false;
        send(FriendsService::updateStatusRequest(user, pass, ownStatus()), &TWFriendsController::noReturnNeeded);
    }
    if (std::exchange(m_waiting.characters, false) && m_connected) {
        m_service.send(FriendsService::getCharactersRequest(user, pass), this,
            forThisSession(&TWFriendsController::returnWithCharacters));
    }
    // The friends upload stays waiting until the player is signed in and this sign-in's list has
    // arrived. Sending it clears m_unsentFriends, because every local addition is now part of the
    // uploaded list.
    if (m_waiting.friendsUpload && m_connected && m_friendsArrived) {
        m_waiting.friendsUpload = false;
        m_unsentFriends.clear();
        send(FriendsService::updateFriendsRequest(user, pass, m_friends), &TWFriendsController::noReturnNeeded);
    }
    // The characters' list arrives only within a sign-in and is let go of at its end.
    if (m_waiting.charactersUpload && m_charactersArrived) {
        m_waiting.charactersUpload = false;
        send(FriendsService::updateCharactersRequest(user, pass, m_characters), &TWFriendsController::noReturnNeeded);
    }
    // std::exchange takes the optional value and leaves nullopt behind, so each current character
    // and each search text is sent once.
    if (const std::optional<QString> title = std::exchange(m_waiting.currentCharacter, std::nullopt)) {
        send(FriendsService::setCurrentCharacterRequest(user, pass, *title), &TWFriendsController::noReturnNeeded);
    }
    if (const std::optional<QString> text = std::exchange(m_waiting.search, std::nullopt)) {
        // The search answer is not tied to the session, so it is handled even if a sign-out comes
        // first.
        m_service.send(FriendsService::searchRequest(user, pass, *text), this,
            [this](const QVariant &result) { recieveSearchResults(FriendRecords::withNumericStatuses(result)); });
    }
}

// Runs while requests wait and no password is known. With no account it does nothing beyond ending
// the search progress. With no keychain, or no stored password, the player is told to type one.
// After a keychain failure the player is told and the keychain is asked again with back-off.
// Otherwise the deadline is started.
void TWFriendsController::waitForPassword()
{
    FriendsKeychain *keychain = m_credentials->keychain();
    const QString account = username();
    if (account.isEmpty())
        return endWaitingSearch();
    if (!keychain || keychain->isKnownAbsent(account)) {
        m_keychainDeadline.stop();
        // Sending an empty password would only earn a refusal at every poll.
        tellOnce(tr("No password is stored for %1: type it in the friends window.").arg(account));
        endWaitingSearch();
        return;
    }
    if (keychain->hasFailed(account)) {
        m_keychainDeadline.stop();
        tellOnce(tr("The keychain did not answer; the friends requests wait until it does, and Tarnwick asks "
                    "it again."));
        endWaitingSearch();
        askKeychainAgain();
        return;
    }
    // The deadline starts only once, and not after the player has been told something, so repeated
    // release() calls do not restart the wait.
    if (!m_keychainDeadline.isActive() && m_told.isEmpty())
        m_keychainDeadline.start(m_keychainWait);
}

// Calls before the next allowed time are ignored, and the spacing doubles after each ask up to ten
// minutes. Example: with a first spacing of 2 s, asks can come at 0, 2, 6 and 14 s.
void TWFriendsController::askKeychainAgain()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now < m_nextKeychainAsk)
        return;
    m_nextKeychainAsk = now + m_keychainRetrySpacing.count();
    m_keychainRetrySpacing = std::min<std::chrono::milliseconds>(m_keychainRetrySpacing * 2, std::chrono::minutes(10));
    qCInfo(lcFriends).noquote() << QStringLiteral("Keychain: asking again for the password of %1").arg(username());
    m_credentials->loadKeychainPassword();
}

void TWFriendsController::tellOnce(const QString &text)
{
    // The same text is neither logged nor emitted twice. m_told is also what release() clears once
    // a password turns up.
    if (m_told == text)
        return;
    m_told = text;
    qCWarning(lcFriends).noquote() << text;
    emit notice(text);
}

void TWFriendsController::endWaitingSearch()
{
    // The request stays queued, but the progress must not run on while nothing can go out.
    if (m_waiting.search)
        emit searchFinished();
}

void TWFriendsController::keychainAnswered()
{
    release();
}

void TWFriendsController::keychainGaveNoAnswer()
{
    if (!m_waiting.any())
        return;
    // If a password is known by the time the deadline fires, the waiting requests go out instead
    // of a warning.
    if (!password().isEmpty())
        return release();
    qCWarning(lcFriends).noquote() << QStringLiteral(
        "Keychain: no answer for the password of %1 within %2 s; the requests to the friends service wait for it")
                                          .arg(username())
                                          .arg(double(m_keychainWait.count()) / 1000.0);
    tellOnce(tr("The keychain did not answer; the friends requests wait until it does, and Tarnwick asks it again."));
    endWaitingSearch();
}

void TWFriendsController::alertsClosed()
{
    // A closing alert lets a held-back own-status update go out.
    release();
}

QString TWFriendsController::username() const
{
    return m_credentials->username();
}

QString TWFriendsController::password()
{
    return m_credentials->password();
}

// ---- connection ----

void TWFriendsController::connect(QObject *)
{
    // Without a username, the account form is asked for instead of a sign-in.
    if (username().isEmpty()) {
        emit accountFormRequested();
        return;
    }
    // The address check applies only to signing in; signing out always goes ahead.
    if (!m_connected && !addressCarriesPassword()) {
        refuseInsecureAddress(true);
        return;
    }
    if (m_connected)
        signOut();
    else
        signIn();
    emit connectedAsBoolChanged(m_connected);
}

void TWFriendsController::signOut()
{
    m_connected = false;
    // Bumping the session makes every answer still on its way to a forThisSession callback be
    // dropped.
    ++m_session;
    delete m_pollTimer;
    // Nothing of this sign-in goes out once it has ended, the own status included.
    const bool searching = m_waiting.search.has_value();
    m_waiting = {};
    m_keychainDeadline.stop();
    if (searching)
        emit searchFinished();
    if (m_connectButton)
        m_connectButton->setText(tr("Connect"));
    // The service keeps the characters; the next sign-in fetches them again, so nothing is uploaded.
    // Before the list arrived, the list holds only the player's own additions, which the service
    // has never seen: they wait for the next sign-in of their account.
    if (m_charactersArrived) {
        removeAllCharacterItems();
        m_characters.clear();
        m_characterTitles.clear();
        m_characterKeys.clear();
        m_characterAccounts.clear();
        emit charactersChanged();
    }
    m_charactersArrived = false;
    m_charactersRequested = false;
    // Friends added before the list arrived were never uploaded: they stay, like the characters.
    for (qsizetype i = m_friends.size() - 1; i >= 0; --i) {
        const QVariantMap entry = m_friends.at(i).toMap();
        // Walking backwards keeps the indices valid while removing. Entries recorded as unsent
        // survive only when the list never arrived; once it has arrived, every entry goes.
        if (!m_friendsArrived && m_unsentFriends.contains(entry.value(kId).toString()))
            continue;
        if (m_owner)
            m_owner->menuRemoveFriend(entry);
        m_friends.removeAt(i);
    }
    m_friendsArrived = false;
    emit friendsChanged();
    if (m_createNewAccount)
        m_createNewAccount->setEnabled(true);
}

// Runs at sign-in. Records added before signing in under another account are set aside under that
// account's name, and records kept for the account now signing in are brought back. Characters
// with an empty account came from the service and stay. Example: a character added while the store
// named account A, followed by a sign-in as B, moves to m_charactersAside["A"] and loses its menu
// item; a later sign-in as A appends it again.
void TWFriendsController::takeUpLocalAdditions()
{
    const QString account = username();
    bool charactersMoved = false;
    for (qsizetype i = m_characters.size() - 1; i >= 0; --i) {
        const QString madeUnder = m_characterAccounts.at(i);
        if (madeUnder.isEmpty() || madeUnder == account)
            continue;
        // Walking backwards and prepending keeps the moved records in their original order.
        m_charactersAside[madeUnder].prepend(m_characters.at(i));
        if (m_owner)
            m_owner->removeCurrentlyCharacter(m_characterKeys.at(i));
        m_characters.removeAt(i);
        m_characterTitles.removeAt(i);
        m_characterKeys.removeAt(i);
        m_characterAccounts.removeAt(i);
        charactersMoved = true;
    }
    // take() removes the account's saved records as it returns them, so they come back only once.
    for (const QVariant &record : m_charactersAside.take(account)) {
        appendCharacter(record, account);
        charactersMoved = true;
    }
    if (charactersMoved) {
        qCInfo(lcFriends) << "characters added before signing in kept for the accounts they were made under:"
                          << m_charactersAside.keys();
        emit charactersChanged();
    }

    bool friendsMoved = false;
    for (qsizetype i = m_friends.size() - 1; i >= 0; --i) {
        const QVariantMap entry = m_friends.at(i).toMap();
        const QString madeUnder = m_unsentFriends.value(entry.value(kId).toString());
        if (madeUnder.isEmpty() || madeUnder == account)
            continue;
        m_friendsAside[madeUnder].prepend(entry);
        m_unsentFriends.remove(entry.value(kId).toString());
        if (m_owner && hasMenuItem(entry))
            m_owner->menuRemoveFriend(entry);
        m_friends.removeAt(i);
        friendsMoved = true;
    }
    for (const QVariant &value : m_friendsAside.take(account)) {
        const QVariantMap entry = value.toMap();
        m_friends.append(entry);
        // Friends brought back are marked unsent again, which makes signIn queue a friends upload.
        m_unsentFriends.insert(entry.value(kId).toString(), account);
        if (m_owner && hasMenuItem(entry))
            m_owner->menuAddFriend(entry);
        friendsMoved = true;
    }
    if (friendsMoved)
        emit friendsChanged();
}

void TWFriendsController::signIn()
{
    watchTheGameIfThereIsAnAccount();
    if (m_connectButton)
        m_connectButton->setText(tr("Disconnect"));
    if (m_createNewAccount)
        m_createNewAccount->setEnabled(false);
    m_connected = true;
    ++m_session;
    // Clearing the arrived flags holds back list uploads until this sign-in's answers come in.
    m_friendsArrived = false;
    m_charactersArrived = false;
    m_charactersRequested = false;
    takeUpLocalAdditions();
    // release() sends this upload only after the friends list has arrived.
    if (!m_unsentFriends.isEmpty())
        m_waiting.friendsUpload = true;
    delete m_pollTimer;
    // A fresh timer is made for each sign-in. Its callback receives the timer itself, so a tick
    // after sign-out can stop and delete that very timer.
    auto *timer = new QTimer(this);
    m_pollTimer = timer;
    timer->setInterval(m_pollInterval);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] { updateOnTimer(timer); });
    timer->start();
    // Order matters: connect() records a game that is already running before setStatus() publishes
    // Playing or SignedIn.
    connect();
    update();
    setStatus();
    getCharacters(nullptr);
}

void TWFriendsController::watchTheGameIfThereIsAnAccount()
{
    // The game's start and end matter only to the status published for an account, so a player
    // without one pays nothing for the watcher's ticks.
    if (m_watcher && !m_watcher->isActive() && !username().isEmpty())
        m_watcher->start();
}

void TWFriendsController::connect()
{
    // This only sets the running flag; appTerminated is what clears it.
    if (m_watcher && m_watcher->isGameRunning())
        m_wowRunning = true;
}

void TWFriendsController::updateOnTimer(QTimer *timer)
{
    if (m_connected) {
        // A tick inside an open alert's event loop is skipped: the next poll comes at its normal
        // time after the alert is answered.
        if (m_alertGate->isOpen())
            return;
        update();
        return;
    }
    // A timer that ticks after sign-out stops itself and is deleted once the tick's handling
    // returns.
    timer->stop();
    timer->deleteLater();
}

void TWFriendsController::appStarted()
{
    m_wowRunning = true;
    // Without a stored account there is nobody to publish the status for.
    if (!username().isEmpty())
        setStatus();
}

void TWFriendsController::gameLaunched()
{
    if (m_watcher)
        m_watcher->expectStart();
}

void TWFriendsController::appTerminated()
{
    m_wowRunning = false;
    if (!username().isEmpty())
        setStatus();
}

// ---- requests ----

void TWFriendsController::send(const FriendsRequest &request, void (TWFriendsController::*handler)(const QVariant &))
{
    // Answers handled here are not tied to the sign-in; they are handled whatever the session.
    m_service.send(request, this, [this, handler](const QVariant &result) { (this->*handler)(result); });
}

FWXMLRPC::Callback TWFriendsController::forThisSession(void (TWFriendsController::*handler)(const QVariant &))
{
    // The session number is captured when the request is made. An answer arriving after a later
    // sign-in, or after sign-out, is dropped.
    return [this, handler, session = m_session](const QVariant &result) {
        if (session != m_session || !m_connected) {
            qCDebug(lcFriends) << "dropping an answer that arrived after its sign-in ended";
            return;
        }
        (this->*handler)(result);
    };
}

void TWFriendsController::requestFriendStatus()
{
    m_waiting.poll = true;
    release();
}

int TWFriendsController::ownStatus() const
{
    // SignedOut while not connected, Playing while connected with the game running, and SignedIn
    // otherwise.
    return !m_connected ? SignedOut : (m_wowRunning ? Playing : SignedIn);
}

void TWFriendsController::setStatus()
{
    m_waiting.status = true;
    release();
}

void TWFriendsController::getCharacters(QObject *)
{
    m_charactersRequested = true;
    m_waiting.characters = true;
    release();
}

void TWFriendsController::searchForFriend(QObject *)
{
    emit searchStarted();
    // Without a search field the search text is empty. A new search replaces any text still
    // waiting.
    m_waiting.search = m_searchString ? m_searchString->text() : QString();
    release();
}

void TWFriendsController::sendFriends()
{
    // The service takes the list for the whole: sent before this sign-in's list arrived, it would
    // replace every friend the player has with what this run happens to hold.
    if (!m_connected || !m_friendsArrived) {
        qCDebug(lcFriends) << "friends list not uploaded: not signed in, or this sign-in's list has not arrived";
        return;
    }
    m_waiting.friendsUpload = true;
    release();
}

void TWFriendsController::createNewAccount(QObject *)
{
    emit createStarted();
    // Account creation carries a password too, so it is refused on an unfit address.
    // createFinished is emitted first so the progress stops. The password comes from the form, so
    // this request does not wait for the keychain.
    if (!addressCarriesPassword()) {
        emit createFinished();
        refuseInsecureAddress(true);
        return;
    }
    const auto text = [](const QPointer<QLineEdit> &field) { return field ? field->text() : QString(); };
    send(FriendsService::createUserRequest(
             text(m_accountForm.username), text(m_accountForm.password), text(m_accountForm.email)),
        &TWFriendsController::accountCreated);
}

void TWFriendsController::sendCharacters(QObject *)
{
    m_waiting.charactersUpload = true;
    release();
}

void TWFriendsController::sendCurrentCharacter(const QString &characterTitle)
{
    m_waiting.currentCharacter = characterTitle;
    release();
}

// ---- result handlers ----

void TWFriendsController::setFriendStatus(const QVariant &result)
{
    // A failed poll changes nothing, so the entries keep the statuses of the last answered one.
    if (!result.isValid() || result.isNull()) {
        qCWarning(lcFriends).noquote() << QStringLiteral("setFriendStatus: result was nil.  error");
        return;
    }
    if (result.typeId() != QMetaType::QVariantList) {
        qCWarning(lcFriends).noquote() << QStringLiteral("setFriendStatus: the answer is not a list; ignored");
        return;
    }
    // A change since the last answered poll of this sign-in is news; the first one after a sign-in
    // would report every friend who started meanwhile.
    const bool notify = std::exchange(m_friendsArrived, true);
    bool changed = !notify;
    const bool showOffline = showOfflineUsers();
    const QVariantList received = result.toList();
    for (const QVariant &value : received) {
        if (!isStruct(value))
            continue;
        const QVariantMap record = value.toMap();
        const QString id = record.value(kId).toString();
        const int status = statusValue(record.value(kStatus));
        bool matched = false;
        // Every entry with this id is updated, not only the first.
        for (qsizetype j = 0; j < m_friends.size(); ++j) {
            const QVariantMap old = m_friends.at(j).toMap();
            if (old.value(kId).toString() != id)
                continue;
            matched = true;
            const int oldStatus = statusValue(old.value(kStatus));
            // The title is taken from the old entry before it is replaced, for menuUpdateFriend.
            const QString oldTitle = m_owner ? m_owner->menuStringForPerson(old) : QString();
            // With offline friends hidden, a move to or from SignedOut removes or adds the menu
            // item, using the old entry.
            if (!showOffline && status != oldStatus && m_owner) {
                if (status == SignedOut)
                    m_owner->menuRemoveFriend(old);
                else if (oldStatus == SignedOut)
                    m_owner->menuAddFriend(old);
            }
            // A name changed locally in the window survives every poll.
            const QVariantMap updated = entryFromRecord(record, old.value(kName));
            if (updated == old)
                continue;
            changed = true;
            m_friends[j] = updated;
            if ((showOffline || status != SignedOut) && m_owner)
                m_owner->menuUpdateFriend(updated, oldTitle);
            if (notify && status == Playing && oldStatus != Playing)
                friendStartedPlaying(updated);
        }
        // A record whose id is not in the list is appended under its service name. On a first
        // answer this is how the whole list comes in.
        if (!matched) {
            const QVariantMap added = entryFromRecord(record, record.value(kName));
            changed = true;
            m_friends.append(added);
            if (hasMenuItem(added) && m_owner)
                m_owner->menuAddFriend(added);
        }
    }
    // The tree follows row by row; a poll that changed nothing leaves it alone.
    if (changed)
        emit friendsChanged();
    // Friends added before the list arrived go on top of it.
    if (!notify && !m_unsentFriends.isEmpty())
        sendFriends();
}

bool TWFriendsController::notifyForFriend(const QString &id) const
{
    return m_store.stringList(kNotifyFriendsKey).contains(id);
}

void TWFriendsController::setNotifyForFriend(const QString &id, bool notify)
{
    QStringList ids = m_store.stringList(kNotifyFriendsKey);
    // Nothing is written when the stored list already agrees, so a repeated toggle neither
    // rewrites the store nor logs.
    if (ids.contains(id) == notify)
        return;
    if (notify)
        ids.append(id);
    else
        ids.removeAll(id);
    m_store.setObject(kNotifyFriendsKey, ids);
    qCInfo(lcFriends).noquote() << QStringLiteral("notify when friend %1 starts playing: %2")
                                       .arg(id, notify ? QStringLiteral("on") : QStringLiteral("off"));
}

void TWFriendsController::friendStartedPlaying(const QVariantMap &entry)
{
    const QString id = entry.value(kId).toString();
    if (!m_playingNotifier || !notifyForFriend(id))
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto last = m_lastNotified.constFind(id);
    // A friend is not announced again within notifyQuietPeriod of the last notice. Example: with a
    // 60 s period, a start 30 s later gives no second notice. A negative gap, from a clock that
    // went back, does not hold the notice back.
    if (last != m_lastNotified.cend() && now - *last >= 0 && now - *last < notifyQuietPeriod.count())
        return;
    m_lastNotified.insert(id, now);
    // The notifier receives the name, plus the current character only when the entry has one.
    m_playingNotifier(
        entry.value(kName).toString(), hasCurrentCharacter(entry) ? entry.value(kCurrentChar).toString() : QString());
}

void TWFriendsController::recieveSearchResults(const QVariant &result)
{
    // searchFinished comes first, so the progress stops even for a failed or malformed answer;
    // such an answer leaves the old results in place.
    emit searchFinished();
    if (!result.isValid() || result.isNull()) {
        qCWarning(lcFriends).noquote() << QStringLiteral("recieveSearchResults: results == nil");
        return;
    }
    if (result.typeId() != QMetaType::QVariantList) {
        qCWarning(lcFriends).noquote() << QStringLiteral("recieveSearchResults: the answer is not a list; ignored");
        return;
    }
    // Results are replaced, not merged, and items that are not maps are dropped.
    m_searchResults.clear();
    for (const QVariant &value : result.toList()) {
        if (isStruct(value))
            m_searchResults.append(value);
    }
    qCInfo(lcFriends) << "search results received:" << m_searchResults.size();
    emit searchResultsChanged();
}

// m_characters, m_characterTitles, m_characterKeys and m_characterAccounts are parallel lists with
// one index per character, changed together. An empty account marks a record that came from the
// service.
void TWFriendsController::appendCharacter(const QVariant &record, const QString &account)
{
    // Each character gets a fresh key from an increasing counter, so its menu item can be told
    // apart from the others.
    const QString title = characterTitle(record.toMap());
    const quint64 key = m_nextCharacterKey++;
    m_characters.append(record);
    m_characterTitles.append(title);
    m_characterKeys.append(key);
    m_characterAccounts.append(account);
    if (m_owner)
        m_owner->addCurrentlyCharacter(title, key);
}

void TWFriendsController::returnWithCharacters(const QVariant &result)
{
    m_charactersRequested = false;
    const bool isList = result.typeId() == QMetaType::QVariantList;
    if (!isList && !m_charactersArrived) {
        // Without this sign-in's list nothing may be uploaded: the service would take a partial
        // list for the whole. What the player added stays, and waits for the list.
        qCInfo(lcFriends) << "own characters not received;" << m_characters.size()
                          << "local character(s) kept until the list arrives";
        return;
    }
    // Before the list arrived the list holds only what the player added meanwhile; it goes on top.
    const QVariantList local = m_charactersArrived ? QVariantList() : m_characters;
    // A second answer must not leave the items of the first behind.
    removeAllCharacterItems();
    m_characters.clear();
    m_characterTitles.clear();
    m_characterKeys.clear();
    m_characterAccounts.clear();
    m_charactersArrived = isList;
    if (isList) {
        for (const QVariant &value : result.toList()) {
            if (isStruct(value))
                appendCharacter(value);
        }
    }
    qCInfo(lcFriends) << "own characters received:" << m_characters.size();
    // Local additions are appended after the service's records. Once the list has arrived they
    // carry an empty account and are no longer set aside at sign-in.
    for (const QVariant &value : local)
        appendCharacter(value, m_charactersArrived ? QString() : username());
    emit charactersChanged();
    // The local additions are then uploaded together with the received list.
    if (!local.isEmpty())
        sendCharacters(nullptr);
}

void TWFriendsController::accountCreated(const QVariant &result)
{
    // Any answer, <nil/> included, means the account exists; only a failure is invalid.
    emit createFinished();
    // Only an invalid result, which marks a failed call, stops here; the progress has already been
    // stopped above.
    if (!result.isValid())
        return;
    // Copies the new account's name and password into the sign-in fields held by the credentials
    // and saves them, so the sign-in below uses the new account.
    if (QLineEdit *field = m_credentials->usernameField(); field && m_accountForm.username)
        field->setText(m_accountForm.username->text());
    if (QLineEdit *field = m_credentials->passwordField(); field && m_accountForm.password)
        field->setText(m_accountForm.password->text());
    m_credentials->saveInformation();
    if (m_alertGate->target()) {
        m_alertGate->runModal(AlertRequest { tr("Account created."),
            tr("Your account has been created.  Go ahead and use the \"Friends\" tab to look up other "
               "users and the \"Characters\" tab to add your characters to Tarnwick so others can find "
               "you."),
            { tr("OK") } });
    }
    emit accountFormDone();
    // Signs in right away with the newly saved values.
    connect(nullptr);
}

// ---- friends ----

void TWFriendsController::insertObjectInFriends(const QVariantMap &entry, qsizetype index)
{
    // Empty entries, and friends whose id is already in the list, are ignored.
    if (entry.isEmpty())
        return;
    const QString id = entry.value(kId).toString();
    for (const QVariant &value : std::as_const(m_friends)) {
        if (value.toMap().value(kId).toString() == id)
            return;
    }
    if (hasMenuItem(entry) && m_owner)
        m_owner->menuAddFriend(entry);
    // The index is clamped, so an out-of-range index inserts at the start or at the end.
    m_friends.insert(std::clamp<qsizetype>(index, 0, m_friends.size()), entry);
    // Outside a signed-in session whose list has arrived, the id is recorded with the account now
    // in the store, so the addition waits for that account's list.
    if (!m_connected || !m_friendsArrived)
        m_unsentFriends.insert(id, username());
    emit friendsChanged();
    // sendFriends uploads only once the list has arrived; until then the addition waits in
    // m_unsentFriends.
    sendFriends();
}

void TWFriendsController::removeObjectFromFriendsAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_friends.size())
        return;
    // The id leaves m_unsentFriends first, so a removed addition is neither kept at sign-out nor
    // set aside.
    m_unsentFriends.remove(m_friends.at(index).toMap().value(kId).toString());
    removeFriend(index);
    sendFriends();
}

void TWFriendsController::replaceObjectInFriendsAtIndex(qsizetype index, const QVariantMap &entry)
{
    if (index < 0 || index >= m_friends.size())
        return;
    const QVariantMap old = m_friends.at(index).toMap();
    m_friends[index] = entry;
    // The menu item is retitled only when both the old and the new entry have one. A status change
    // made through this path neither adds nor removes items.
    if (m_owner && hasMenuItem(old) && hasMenuItem(entry))
        m_owner->menuUpdateFriend(entry, m_owner->menuStringForPerson(old));
    emit friendsChanged();
}

void TWFriendsController::removeFriend(qsizetype index)
{
    if (index < 0 || index >= m_friends.size())
        return;
    const QVariantMap entry = m_friends.at(index).toMap();
    if (hasMenuItem(entry) && m_owner)
        m_owner->menuRemoveFriend(entry);
    m_friends.removeAt(index);
    emit friendsChanged();
}

// ---- characters ----

void TWFriendsController::removeAllCharacterItems()
{
    if (!m_owner)
        return;
    for (const quint64 key : std::as_const(m_characterKeys))
        m_owner->removeCurrentlyCharacter(key);
}

void TWFriendsController::charactersEdited()
{
    // Once the list has arrived, any such edit uploads the whole list.
    if (m_charactersArrived) {
        sendCharacters(nullptr);
        return;
    }
    // The edit waits for this sign-in's list; when the sign-in's own request failed, ask again.
    if (m_connected && !m_charactersRequested)
        getCharacters(nullptr);
}

void TWFriendsController::insertObjectInCharacters(const QVariantMap &character, qsizetype index)
{
    index = std::clamp<qsizetype>(index, 0, m_characters.size());
    const QString title = characterTitle(character);
    const quint64 key = m_nextCharacterKey++;
    if (m_owner)
        m_owner->addCurrentlyCharacter(title, key);
    m_characters.insert(index, character);
    m_characterTitles.insert(index, title);
    m_characterKeys.insert(index, key);
    // Until this sign-in's list has arrived the record is the player's own, for the account it
    // is made under; it must never go on top of another account's list.
    m_characterAccounts.insert(index, m_charactersArrived ? QString() : username());
    // The insert itself uploads nothing. An upload follows a later change of name or server, or a
    // removal.
    emit charactersChanged();
}

void TWFriendsController::removeObjectFromCharactersAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_characters.size())
        return;
    if (m_owner)
        m_owner->removeCurrentlyCharacter(m_characterKeys.at(index));
    m_characters.removeAt(index);
    m_characterTitles.removeAt(index);
    m_characterKeys.removeAt(index);
    m_characterAccounts.removeAt(index);
    emit charactersChanged();
    charactersEdited();
}

void TWFriendsController::setCharacterValue(qsizetype index, const QString &key, const QVariant &value)
{
    if (index < 0 || index >= m_characters.size())
        return;
    QVariantMap record = m_characters.at(index).toMap();
    if (record.value(key) == value)
        return;
    record.insert(key, value);
    m_characters[index] = record;
    // Only a change of name or server retitles the menu item and uploads the list. Other keys are
    // stored and shown without an upload.
    if (key == kName || key == kServer) {
        const QString title = characterTitle(record);
        if (m_owner)
            m_owner->updateCurrentlyCharacter(title, m_characterKeys.at(index));
        m_characterTitles[index] = title;
        emit charactersChanged();
        charactersEdited();
        return;
    }
    emit charactersChanged();
}

// ---- menu section ----

bool TWFriendsController::showOfflineUsers() const
{
    return m_store.boolean(kShowOfflineUsersKey);
}

bool TWFriendsController::hasMenuItem(const QVariantMap &entry) const
{
    // A friend has a menu item while offline friends are shown, or while the friend is not
    // SignedOut.
    return showOfflineUsers() || statusValue(entry.value(kStatus)) != SignedOut;
}

void TWFriendsController::updateFriendsMenu()
{
    if (!m_owner)
        return;
    for (const QVariant &value : std::as_const(m_friends)) {
        if (hasMenuItem(value.toMap()))
            m_owner->menuAddFriend(value.toMap());
    }
}

void TWFriendsController::updateForHidingOnline(bool showOffline)
{
    if (!m_owner)
        return;
    for (const QVariant &value : std::as_const(m_friends)) {
        const QVariantMap entry = value.toMap();
        // Only signed-out friends are touched; the others have an item whatever the switch says.
        if (statusValue(entry.value(kStatus)) != SignedOut)
            continue;
        if (showOffline)
            m_owner->menuAddFriend(entry);
        else
            m_owner->menuRemoveFriend(entry);
    }
}

void TWFriendsController::setConnectButton(QAbstractButton *button)
{
    m_connectButton = button;
    // The text matches the current connection at once, even when the button is set after signing
    // in.
    if (button)
        button->setText(m_connected ? tr("Disconnect") : tr("Connect"));
}

void TWFriendsController::setCreateNewAccountButton(QAbstractButton *button)
{
    m_createNewAccount = button;
    if (button)
        button->setEnabled(!m_connected);
}
