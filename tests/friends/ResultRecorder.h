#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>

// A callback target that keeps every result it receives, and the label of the call it came from.
class ResultRecorder : public QObject {
public:
    void receive(const QVariant &result) { record(QString(), result); }

    std::function<void(const QVariant &)> labelled(const QString &label)
    {
        return [this, label](const QVariant &result) { record(label, result); };
    }

    const QVariantList &results() const { return m_results; }
    const QStringList &labels() const { return m_labels; }
    qsizetype count() const { return m_results.size(); }

private:
    void record(const QString &label, const QVariant &result)
    {
        m_labels.append(label);
        m_results.append(result);
    }

    QVariantList m_results;
    QStringList m_labels;
};
