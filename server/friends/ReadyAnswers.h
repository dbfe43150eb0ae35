#pragma once

#include <QHash>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// friends.allStatus answers kept ready, gzipped, per account, each with what it was made from: the
// friends in list order, each one's revision, whether they were mutual friends and whether they
// were heard from lately. A poll whose friends still read the same gets the kept bytes; any change
// to a friend, in this server or another sharing the store, shows in a revision and makes a new
// answer. Bounded in bytes: past the budget, older entries make room.
class ReadyAnswers {
public:
    struct Friend {
        qint64 id = 0;
        qint64 revision = 0;
        bool mutual = false;
        bool heardFrom = false;
    };
    struct Answer {
        std::vector<Friend> madeFrom;
        // The methodResponse document, gzipped unless that does not make it smaller.
        std::shared_ptr<const std::string> body;
        bool gzipped = false;
    };

    explicit ReadyAnswers(qsizetype budgetBytes);

    std::shared_ptr<const Answer> find(qint64 account) const;
    void keep(qint64 account, std::shared_ptr<const Answer> answer);
    qsizetype bytes() const;

private:
    static qsizetype cost(const Answer &answer);

    const qsizetype m_budget;
    mutable std::mutex m_mutex;
    QHash<qint64, std::shared_ptr<const Answer>> m_answers;
    qsizetype m_bytes = 0;
};
