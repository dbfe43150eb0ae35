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
    m_alertGate = new FriendsAlertGate(this);
    QObject::connect(m_alertGate, &FriendsAlertGate::closed, this, &TWFriendsController::alertsClosed);
    m_keychainDeadline.setSingleShot(true);
    QObject::connect(&m_keychainDeadline, &QTimer::timeout, this, &TWFriendsController::keychainGaveNoAnswer);
    if (keychain)
        QObject::connect(keychain, &FriendsKeychain::loaded, this, &TWFriendsController::keychainAnswered);
    if (watcher) {
        QObject::connect(watcher, &GameWatcher::gameStarted, this, &TWFriendsController::appStarted);
        QObject::connect(watcher, &GameWatcher::gameTerminated, this, &TWFriendsController::appTerminated);
    }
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
    return m_alertGate->target() ? m_alertGate : nullptr;
}

void TWFriendsController::setAlertPresenter(AlertPresenter *alerts)
{
    m_alertGate->setTarget(alerts);
    m_rpc->setAlertPresenter(alerts ? m_alertGate : nullptr);
}

void TWFriendsController::startUp()
{
    m_credentials->loadKeychainPassword();
    watchTheGameIfThereIsAnAccount();
    // The sign-in's requests wait for the keychain's answer themselves.
    if (m_store.boolean(kSignOnAtLaunchKey))
        connect(nullptr);
}

void TWFriendsController::whenPasswordKnown(std::function<void()> send)
{
    if (!m_credentials->keychain() || m_credentials->passwordKnown()) {
        send();
        return;
    }
    m_waitingForPassword.append(std::move(send));
    if (!m_keychainDeadline.isActive()) {
        m_keychainDeadline.start(m_keychainWait);
        m_credentials->loadKeychainPassword();
    }
}

void TWFriendsController::keychainAnswered()
{
    if (!m_credentials->passwordKnown())
        return;
    m_keychainDeadline.stop();
    const QList<std::function<void()>> waiting = std::exchange(m_waitingForPassword, {});
    for (const std::function<void()> &send : waiting)
        send();
    // What was given up at the deadline is made good once the keychain answers after all.
    if (m_connected) {
        if (m_statusPending && !m_alertGate->isOpen())
            setStatus();
        if (!m_charactersArrived && !m_charactersRequested)
            getCharacters(nullptr);
    }
}

void TWFriendsController::keychainGaveNoAnswer()
{
    if (m_waitingForPassword.isEmpty())
        return;
    if (m_credentials->passwordKnown())
        return keychainAnswered();
    // Sending without the password would only earn a refusal from the service. The own status goes
    // out at the next poll, the characters are asked for when the keychain answers.
    qCWarning(lcFriends).noquote() << QStringLiteral(
        "Keychain: no answer for the password of %1 within %2 s; %3 request(s) to the friends "
        "service not sent")
                                          .arg(username())
                                          .arg(double(m_keychainWait.count()) / 1000.0)
                                          .arg(m_waitingForPassword.size());
    m_waitingForPassword.clear();
    m_pollWaiting = false;
    m_charactersRequested = false;
    m_statusPending = true;
}

void TWFriendsController::alertsClosed()
{
    if (m_statusPending)
        setStatus();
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
    if (username().isEmpty()) {
        emit accountFormRequested();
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
    ++m_session;
    delete m_pollTimer;
    m_pollWaiting = false;
    if (m_connectButton)
        m_connectButton->setText(QStringLiteral("Connect"));
    // The service keeps the characters; the next sign-in fetches them again, so nothing is uploaded.
    // Before the list arrived, the list holds only the player's own additions, which the service
    // has never seen: they wait for the next sign-in's list.
    if (m_charactersArrived) {
        removeAllCharacterItems();
        m_characters.clear();
        m_characterTitles.clear();
        m_characterKeys.clear();
        emit charactersChanged();
    }
    m_charactersArrived = false;
    m_charactersRequested = false;
    for (qsizetype i = m_friends.size() - 1; i >= 0; --i) {
        const QVariantMap entry = m_friends.at(i).toMap();
        if (m_owner)
            m_owner->menuRemoveFriend(entry);
        m_friends.removeAt(i);
    }
    emit friendsChanged();
    if (m_createNewAccount)
        m_createNewAccount->setEnabled(true);
}

void TWFriendsController::signIn()
{
    watchTheGameIfThereIsAnAccount();
    if (m_connectButton)
        m_connectButton->setText(QStringLiteral("Disconnect"));
    if (m_createNewAccount)
        m_createNewAccount->setEnabled(false);
    m_connected = true;
    ++m_session;
    m_pollMerged = false;
    m_charactersArrived = false;
    m_charactersRequested = false;
    delete m_pollTimer;
    auto *timer = new QTimer(this);
    m_pollTimer = timer;
    timer->setInterval(m_pollInterval);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] { updateOnTimer(timer); });
    timer->start();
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
        if (m_statusPending)
            setStatus();
        return;
    }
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
    m_service.send(request, this, [this, handler](const QVariant &result) { (this->*handler)(result); });
}

FWXMLRPC::Callback TWFriendsController::forThisSession(void (TWFriendsController::*handler)(const QVariant &))
{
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
    // While the keychain is slow, one poll waits; later ticks do not queue more behind it.
    if (m_pollWaiting)
        return;
    m_pollWaiting = true;
    whenPasswordKnown([this, session = m_session] {
        if (session != m_session)
            return;
        m_pollWaiting = false;
        m_service.send(FriendsService::allStatusRequest(username(), password()), this,
            forThisSession(&TWFriendsController::setFriendStatus));
    });
}

int TWFriendsController::ownStatus() const
{
    return !m_connected ? SignedOut : (m_wowRunning ? Playing : SignedIn);
}

void TWFriendsController::setStatus()
{
    if (m_alertGate->isOpen()) {
        m_statusPending = true;
        return;
    }
    m_statusPending = false;
    // The status is taken when the request goes out, so a wait for the keychain sends the latest.
    whenPasswordKnown([this] {
        send(FriendsService::updateStatusRequest(username(), password(), ownStatus()),
            &TWFriendsController::noReturnNeeded);
    });
}

void TWFriendsController::getCharacters(QObject *)
{
    m_charactersRequested = true;
    whenPasswordKnown([this, session = m_session] {
        if (session != m_session)
            return;
        m_service.send(FriendsService::getCharactersRequest(username(), password()), this,
            forThisSession(&TWFriendsController::returnWithCharacters));
    });
}

void TWFriendsController::searchForFriend(QObject *)
{
    emit searchStarted();
    const QString text = m_searchString ? m_searchString->text() : QString();
    whenPasswordKnown([this, text] {
        m_service.send(FriendsService::searchRequest(username(), password(), text), this,
            [this](const QVariant &result) { recieveSearchResults(FriendRecords::withNumericStatuses(result)); });
    });
}

void TWFriendsController::sendFriends()
{
    whenPasswordKnown([this] {
        send(FriendsService::updateFriendsRequest(username(), password(), m_friends),
            &TWFriendsController::noReturnNeeded);
    });
}

void TWFriendsController::createNewAccount(QObject *)
{
    emit createStarted();
    const auto text = [](const QPointer<QLineEdit> &field) { return field ? field->text() : QString(); };
    send(FriendsService::createUserRequest(
             text(m_accountForm.username), text(m_accountForm.password), text(m_accountForm.email)),
        &TWFriendsController::accountCreated);
}

void TWFriendsController::sendCharacters(QObject *)
{
    whenPasswordKnown([this] {
        send(FriendsService::updateCharactersRequest(username(), password(), m_characters),
            &TWFriendsController::noReturnNeeded);
    });
}

void TWFriendsController::sendCurrentCharacter(const QString &characterTitle)
{
    whenPasswordKnown([this, characterTitle] {
        send(FriendsService::setCurrentCharacterRequest(username(), password(), characterTitle),
            &TWFriendsController::noReturnNeeded);
    });
}

// ---- result handlers ----

void TWFriendsController::setFriendStatus(const QVariant &result)
{
    if (!result.isValid() || result.isNull()) {
        qCWarning(lcFriends).noquote() << QStringLiteral("setFriendStatus: result was nil.  error");
        m_pollMerged = false;
        return;
    }
    if (result.typeId() != QMetaType::QVariantList) {
        qCWarning(lcFriends).noquote() << QStringLiteral("setFriendStatus: the answer is not a list; ignored");
        m_pollMerged = false;
        return;
    }
    // Only a change seen between two answered polls is news; the first poll after a sign-in or
    // after a failure would report every friend who started meanwhile.
    const bool notify = std::exchange(m_pollMerged, true);
    const bool showOffline = showOfflineUsers();
    const QVariantList received = result.toList();
    for (const QVariant &value : received) {
        if (!isStruct(value))
            continue;
        const QVariantMap record = value.toMap();
        const QString id = record.value(kId).toString();
        const int status = statusValue(record.value(kStatus));
        bool matched = false;
        for (qsizetype j = 0; j < m_friends.size(); ++j) {
            const QVariantMap old = m_friends.at(j).toMap();
            if (old.value(kId).toString() != id)
                continue;
            matched = true;
            const int oldStatus = statusValue(old.value(kStatus));
            const QString oldTitle = m_owner ? m_owner->menuStringForPerson(old) : QString();
            if (!showOffline && status != oldStatus && m_owner) {
                if (status == SignedOut)
                    m_owner->menuRemoveFriend(old);
                else if (oldStatus == SignedOut)
                    m_owner->menuAddFriend(old);
            }
            // A name changed locally in the window survives every poll.
            const QVariantMap updated = entryFromRecord(record, old.value(kName));
            m_friends[j] = updated;
            if ((showOffline || status != SignedOut) && m_owner)
                m_owner->menuUpdateFriend(updated, oldTitle);
            if (notify && status == Playing && oldStatus != Playing)
                friendStartedPlaying(updated);
        }
        if (!matched) {
            const QVariantMap added = entryFromRecord(record, record.value(kName));
            m_friends.append(added);
            if (hasMenuItem(added) && m_owner)
                m_owner->menuAddFriend(added);
        }
    }
    emit friendsChanged();
}

bool TWFriendsController::notifyForFriend(const QString &id) const
{
    return m_store.stringList(kNotifyFriendsKey).contains(id);
}

void TWFriendsController::setNotifyForFriend(const QString &id, bool notify)
{
    QStringList ids = m_store.stringList(kNotifyFriendsKey);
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
    if (last != m_lastNotified.cend() && now - *last >= 0 && now - *last < notifyQuietPeriod.count())
        return;
    m_lastNotified.insert(id, now);
    m_playingNotifier(
        entry.value(kName).toString(), hasCurrentCharacter(entry) ? entry.value(kCurrentChar).toString() : QString());
}

void TWFriendsController::recieveSearchResults(const QVariant &result)
{
    emit searchFinished();
    if (!result.isValid() || result.isNull()) {
        qCWarning(lcFriends).noquote() << QStringLiteral("recieveSearchResults: results == nil");
        return;
    }
    if (result.typeId() != QMetaType::QVariantList) {
        qCWarning(lcFriends).noquote() << QStringLiteral("recieveSearchResults: the answer is not a list; ignored");
        return;
    }
    m_searchResults.clear();
    for (const QVariant &value : result.toList()) {
        if (isStruct(value))
            m_searchResults.append(value);
    }
    qCInfo(lcFriends) << "search results received:" << m_searchResults.size();
    emit searchResultsChanged();
}

void TWFriendsController::appendCharacter(const QVariant &record)
{
    const QString title = characterTitle(record.toMap());
    const quint64 key = m_nextCharacterKey++;
    m_characters.append(record);
    m_characterTitles.append(title);
    m_characterKeys.append(key);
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
    m_charactersArrived = isList;
    if (isList) {
        for (const QVariant &value : result.toList()) {
            if (isStruct(value))
                appendCharacter(value);
        }
    }
    qCInfo(lcFriends) << "own characters received:" << m_characters.size();
    for (const QVariant &value : local)
        appendCharacter(value);
    emit charactersChanged();
    if (!local.isEmpty())
        sendCharacters(nullptr);
}

void TWFriendsController::accountCreated(const QVariant &result)
{
    // Any answer, <nil/> included, means the account exists; only a failure is invalid.
    emit createFinished();
    if (!result.isValid())
        return;
    if (QLineEdit *field = m_credentials->usernameField(); field && m_accountForm.username)
        field->setText(m_accountForm.username->text());
    if (QLineEdit *field = m_credentials->passwordField(); field && m_accountForm.password)
        field->setText(m_accountForm.password->text());
    m_credentials->saveInformation();
    if (m_alertGate->target()) {
        m_alertGate->runModal(AlertRequest { QStringLiteral("Account created."),
            QStringLiteral("Your account has been created.  Go ahead and use the \"Friends\" tab to look up other "
                           "users and the \"Characters\" tab to add your characters to Tarnwick so others can find "
                           "you."),
            { QStringLiteral("OK") } });
    }
    emit accountFormDone();
    connect(nullptr);
}

// ---- friends ----

void TWFriendsController::insertObjectInFriends(const QVariantMap &entry, qsizetype index)
{
    if (entry.isEmpty())
        return;
    const QString id = entry.value(kId).toString();
    for (const QVariant &value : std::as_const(m_friends)) {
        if (value.toMap().value(kId).toString() == id)
            return;
    }
    if (hasMenuItem(entry) && m_owner)
        m_owner->menuAddFriend(entry);
    m_friends.insert(std::clamp<qsizetype>(index, 0, m_friends.size()), entry);
    emit friendsChanged();
    sendFriends();
}

void TWFriendsController::removeObjectFromFriendsAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_friends.size())
        return;
    removeFriend(index);
    sendFriends();
}

void TWFriendsController::replaceObjectInFriendsAtIndex(qsizetype index, const QVariantMap &entry)
{
    if (index < 0 || index >= m_friends.size())
        return;
    const QVariantMap old = m_friends.at(index).toMap();
    m_friends[index] = entry;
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
    if (button)
        button->setText(m_connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

void TWFriendsController::setCreateNewAccountButton(QAbstractButton *button)
{
    m_createNewAccount = button;
    if (button)
        button->setEnabled(!m_connected);
}
