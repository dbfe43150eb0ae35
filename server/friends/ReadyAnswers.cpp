#include "server/friends/ReadyAnswers.h"

ReadyAnswers::ReadyAnswers(qsizetype budgetBytes)
    : m_budget(budgetBytes)
{
}

qsizetype ReadyAnswers::cost(const Answer &answer)
{
    // The entry's own bookkeeping besides the two arrays, roughly.
    constexpr qsizetype overhead = 96;
    return overhead + qsizetype(answer.madeFrom.size() * sizeof(Friend)) + qsizetype(answer.body->size());
}

std::shared_ptr<const ReadyAnswers::Answer> ReadyAnswers::find(qint64 account) const
{
    std::lock_guard lock(m_mutex);
    return m_answers.value(account);
}

void ReadyAnswers::keep(qint64 account, std::shared_ptr<const Answer> answer)
{
    const qsizetype added = cost(*answer);
    if (added > m_budget / 16)
        return;
    std::lock_guard lock(m_mutex);
    const auto previous = m_answers.constFind(account);
    if (previous != m_answers.cend()) {
        m_bytes -= cost(**previous);
        m_answers.erase(previous);
    }
    // Past the budget a quarter of it is freed, from wherever the table starts: an account whose
    // answer goes simply has its next one made afresh.
    if (m_bytes + added > m_budget) {
        for (auto entry = m_answers.begin(); entry != m_answers.end() && m_bytes + added > m_budget * 3 / 4;) {
            m_bytes -= cost(**entry);
            entry = m_answers.erase(entry);
        }
    }
    m_bytes += added;
    m_answers.insert(account, std::move(answer));
}

qsizetype ReadyAnswers::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}
