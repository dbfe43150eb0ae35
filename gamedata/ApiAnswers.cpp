/*
 * Turns raw JSON bodies from the search and token endpoints into typed answers, or into nothing
 * plus an error message. parseObject does the JSON check for both readers. readSearchPage then
 * checks the page counters, the result count and the announced size before passing each result's
 * data to readConnectedRealm. That helper and requiredType share one optional Failure: the page
 * reader stops at the first result that sets it and drops the whole page. wholeNumber and
 * localizedText keep numbers and texts within the bounds below.
 */
#include "gamedata/ApiAnswers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace ApiAnswers {

namespace {

// A region has a few hundred connected realms; these bounds only keep a hostile answer small.
constexpr int maxPageCount = 100;
constexpr qsizetype maxResultsPerPage = 1000;
constexpr qsizetype maxRealmsPerConnectedRealm = 100;
// Texts longer than this are cut, not refused; lengths count UTF-16 units.
constexpr qsizetype maxTextLength = 200;
constexpr qsizetype maxTokenLength = 4096;

// Held in an optional, so callers can test whether any problem has been seen yet.
struct Failure {
    QString message;
};

std::optional<QJsonObject> parseObject(const QByteArray &body, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // error is written without a null check, so every caller must pass one.
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON (%1 at offset %2)").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

// The search returns names in every locale unless one is asked for; either form is read, the
// English one preferred.
QString localizedText(const QJsonValue &value)
{
    QString text;
    if (value.isString()) {
        text = value.toString();
    } else if (value.isObject()) {
        const QJsonObject names = value.toObject();
        const QJsonValue english = names.value(QStringLiteral("en_US"));
        if (english.isString()) {
            text = english.toString();
        } else {
            // Without en_US, the first string value in the object's key order is taken; an object
            // with no string values gives an empty text.
            for (auto it = names.begin(); it != names.end() && text.isEmpty(); ++it) {
                if (it.value().isString())
                    text = it.value().toString();
            }
        }
    }
    // The text ends up in XML and in log lines, where control characters have no place.
    for (QChar &c : text) {
        // Each surrogate unit is replaced on its own, so a character outside the Basic
        // Multilingual Plane becomes two spaces.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isNonCharacter() || c.isSurrogate())
            c = QLatin1Char(' ');
    }
    // The cut comes after the replacement; callers trim afterwards, so the result can end shorter
    // than 200 units.
    return text.left(maxTextLength);
}

QString requiredType(
    const QJsonObject &object, const QString &key, const QString &where, std::optional<Failure> &failure)
{
    // A missing key or a non-object value reads as an empty object and lands in the missing-type
    // case below.
    const QJsonValue value = object.value(key).toObject().value(QStringLiteral("type"));
    if (!value.isString() || value.toString().isEmpty()) {
        // Only the first failure is recorded, yet the empty text is still returned so the caller
        // can keep filling its struct.
        if (!failure)
            failure = Failure { QStringLiteral("%1 has no %2.type").arg(where, key) };
        return {};
    }
    return value.toString().left(maxTextLength);
}

std::optional<int> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Range first: converting a double outside qint64's range is undefined.
    const double number = value.toDouble();
    // The negated test also refuses NaN, for which every comparison is false. For example, 3.5
    // truncates to 3, which differs, so it gives nullopt; -1 and 2e9 fail the range; 42.0 gives
    // 42. The 1e9 bound keeps the int conversion in range.
    if (!(number >= 0 && number <= 1e9) || number != double(qint64(number)))
        return std::nullopt;
    return int(number);
}

ConnectedRealm readConnectedRealm(const QJsonObject &data, const QString &where, std::optional<Failure> &failure)
{
    ConnectedRealm realm;
    const std::optional<int> id = wholeNumber(data.value(QStringLiteral("id")));
    if (!id)
        failure = Failure { QStringLiteral("%1 has no id").arg(where) };
    // A missing id is stored as 0; the realm is still returned, but the page reader discards it
    // because failure is set.
    realm.id = id.value_or(0);
    const QJsonValue queue = data.value(QStringLiteral("has_queue"));
    if (!queue.isBool() && !failure)
        failure = Failure { QStringLiteral("%1 has no has_queue").arg(where) };
    realm.hasQueue = queue.toBool();
    realm.status = requiredType(data, QStringLiteral("status"), where, failure);
    realm.population = requiredType(data, QStringLiteral("population"), where, failure);

    const QJsonValue realms = data.value(QStringLiteral("realms"));
    // More than 100 members fails the realm instead of keeping the first ones.
    if (!realms.isArray() || realms.toArray().size() > maxRealmsPerConnectedRealm) {
        if (!failure)
            failure = Failure { QStringLiteral("%1 has no realm list").arg(where) };
        return realm;
    }
    for (const QJsonValue &entry : realms.toArray()) {
        const QJsonObject object = entry.toObject();
        ApiRealm member;
        member.name = localizedText(object.value(QStringLiteral("name"))).trimmed();
        member.slug = localizedText(object.value(QStringLiteral("slug"))).trimmed();
        member.category = localizedText(object.value(QStringLiteral("category"))).trimmed();
        member.timezone = localizedText(object.value(QStringLiteral("timezone"))).trimmed();
        member.locale = localizedText(object.value(QStringLiteral("locale"))).trimmed();
        // The message names only the result, e.g. "result 3 has no type.type".
        member.type = requiredType(object, QStringLiteral("type"), where, failure);
        if (member.name.isEmpty() && member.slug.isEmpty() && !failure)
            failure = Failure { QStringLiteral("%1 has a realm without a name").arg(where) };
        realm.realms.append(member);
    }
    return realm;
}

} // namespace

std::optional<SearchPage> readSearchPage(const QByteArray &body, QString *error)
{
    const std::optional<QJsonObject> root = parseObject(body, error);
    if (!root)
        return std::nullopt;

    SearchPage page;
    const std::optional<int> number = wholeNumber(root->value(QStringLiteral("page")));
    const std::optional<int> count = wholeNumber(root->value(QStringLiteral("pageCount")));
    // The page number is at least 1 and at most pageCount, except that page 1 passes with
    // pageCount 0, since max(0, 1) is 1. Page 3 of 2 fails, and so does pageCount 101.
    if (!number || !count || *number < 1 || *count > maxPageCount || *number > std::max(*count, 1)) {
        *error = QStringLiteral("no valid page and pageCount");
        return std::nullopt;
    }
    page.page = *number;
    page.pageCount = *count;

    const QJsonValue results = root->value(QStringLiteral("results"));
    if (!results.isArray() || results.toArray().size() > maxResultsPerPage) {
        *error = QStringLiteral("no results list");
        return std::nullopt;
    }
    const QJsonArray entries = results.toArray();
    // A page that says how many results it carries and carries fewer was cut short.
    const QJsonValue pageSize = root->value(QStringLiteral("pageSize"));
    // A pageSize that is present but not a whole number also fails, since nullopt never equals a
    // value. For example, pageSize 100 with 40 entries fails.
    if (!pageSize.isUndefined() && wholeNumber(pageSize) != std::optional<int>(int(entries.size()))) {
        *error = QStringLiteral("page %1 carries %2 results, not the %3 it announces")
                     .arg(page.page)
                     .arg(entries.size())
                     .arg(pageSize.isDouble() ? QString::number(pageSize.toDouble())
                                              : QStringLiteral("unreadable number"));
        return std::nullopt;
    }

    std::optional<Failure> failure;
    // Results are numbered from 1 in messages, and the loop stops at the first one that set
    // failure.
    for (qsizetype i = 0; i < entries.size() && !failure; ++i) {
        const QString where = QStringLiteral("result %1").arg(i + 1);
        const QJsonValue data = entries.at(i).toObject().value(QStringLiteral("data"));
        if (!data.isObject()) {
            failure = Failure { QStringLiteral("%1 has no data").arg(where) };
            break;
        }
        page.results.append(readConnectedRealm(data.toObject(), where, failure));
    }
    if (failure) {
        *error = failure->message;
        return std::nullopt;
    }
    return page;
}

std::optional<TokenAnswer> readToken(const QByteArray &body, QString *error)
{
    const std::optional<QJsonObject> root = parseObject(body, error);
    if (!root)
        return std::nullopt;
    const QJsonValue token = root->value(QStringLiteral("access_token"));
    const QJsonValue type = root->value(QStringLiteral("token_type"));
    const QJsonValue expires = root->value(QStringLiteral("expires_in"));
    if (!token.isString() || token.toString().isEmpty() || token.toString().size() > maxTokenLength) {
        *error = QStringLiteral("no access_token");
        return std::nullopt;
    }
    // A missing or non-string token_type reads as empty text and fails this case-insensitive
    // comparison.
    if (type.toString().compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("token_type is not bearer");
        return std::nullopt;
    }
    const std::optional<int> lifetime = wholeNumber(expires);
    // expires_in must be a whole number from 1 to 1e9.
    if (!lifetime || *lifetime <= 0) {
        *error = QStringLiteral("no positive expires_in");
        return std::nullopt;
    }
    // The token goes into a header line: refuse anything that could break out of it.
    const QString text = token.toString();
    for (const QChar c : text) {
        // Only 0x21 to 0x7e pass, which also rules out spaces and non-ASCII, so the Latin-1
        // conversion below loses nothing.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) {
            *error = QStringLiteral("access_token has characters a header cannot carry");
            return std::nullopt;
        }
    }
    return TokenAnswer { text.toLatin1(), *lifetime };
}

} // namespace ApiAnswers
