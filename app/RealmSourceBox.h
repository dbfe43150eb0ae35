#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <thread>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class UserDefaults;

// The "Realm data" box of the preferences' General tab: a Tarnwick server (its address) or
// Battle.net directly (the player's own API client), and the "Check" button. The choice goes to
// the settings ("RealmDataSource", "ServerURL", "APIClientID"); the client secret only to the
// keychain, through services.
class RealmSourceBox : public QObject {
    Q_OBJECT

public:
    struct Services {
        // The secret the keychain holds for a client ID, empty when none is known.
        std::function<QString(const QString &clientId)> storedSecret;
        // A new secret to keep for a client ID.
        std::function<void(const QString &clientId, const QString &secret)> secretChosen;
        // The stored choice changed: the realm data is read afresh.
        std::function<void()> sourceChanged;
        // The region the check asks for (the window's pop-up).
        std::function<int()> region;
    };

    // Finds the box's controls in a loaded window; nullptr when the window has none (an older
    // interface file), and the window works on without it.
    static RealmSourceBox *attach(QWidget *window, Services services, UserDefaults &store, QObject *parent);
    ~RealmSourceBox() override;

    // Shows what the settings hold.
    void fill();
    // Takes the box's choice into the settings when the player changed it. A server address
    // that would carry the friends password readable over the network is refused: nothing of the
    // box is stored and the reason shows under it. False when refused.
    bool commit();
    // Asks the source as the box shows it, in the background; checkFinished follows.
    void check();
    // Puts the keyboard focus into the box, for a window opened to choose a source.
    void focusChoice();

    QGroupBox *box() const { return m_box; }
    QRadioButton *serverButton() const { return m_serverButton; }
    QRadioButton *apiButton() const { return m_apiButton; }
    QLineEdit *serverAddress() const { return m_serverAddress; }
    QLineEdit *clientId() const { return m_clientId; }
    QLineEdit *clientSecret() const { return m_clientSecret; }
    QPushButton *checkButton() const { return m_checkButton; }
    QLabel *resultLabel() const { return m_result; }

    // Why an address may not be a server's, or empty when it may: not a web address, or plain
    // http to another machine (the friends password goes to the same server).
    static QString refusalOf(const QString &address);

signals:
    void checkFinished(bool connected, const QString &message);

private:
    RealmSourceBox(Services services, UserDefaults &store, QObject *parent);
    void updateEnabled();
    void showResult(const QString &message);

    Services m_services;
    UserDefaults &m_store;
    QGroupBox *m_box = nullptr;
    QRadioButton *m_serverButton = nullptr;
    QRadioButton *m_apiButton = nullptr;
    QLineEdit *m_serverAddress = nullptr;
    QLineEdit *m_clientId = nullptr;
    QLineEdit *m_clientSecret = nullptr;
    QPushButton *m_checkButton = nullptr;
    QLabel *m_result = nullptr;

    // What fill() showed, so a close without changes stores nothing (and chooses nothing).
    bool m_filledApi = false;
    QString m_filledAddress;
    QString m_filledClientId;
    // The check's thread; joined before the next check and when the box goes.
    std::thread m_checkThread;
    bool m_checking = false;
};
