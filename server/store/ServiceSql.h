#pragma once

// The schema of the database the friends and operator stores share and their statements, written once in PostgreSQL's
// notation and rendered for SQLite by SqlText (parameters $1 as ?1, the tokens {id}, {bigint}, {bytewise}). Where the
// dialects really differ the statement has a line for each.
namespace ServiceSql {

// Each entry brings the schema from the version before it to its own; SQLite records how far it
// got in user_version, PostgreSQL in the table tarnwick_schema.
inline constexpr const char *migrations[] = {
    R"(CREATE TABLE accounts (
           id {id},
           name TEXT NOT NULL UNIQUE,
           name_folded TEXT NOT NULL UNIQUE,
           email TEXT NOT NULL,
           password_hash TEXT NOT NULL,
           status INTEGER NOT NULL DEFAULT 0,
           last_seen {bigint} NOT NULL DEFAULT 0,
           current_char TEXT,
           characters TEXT NOT NULL DEFAULT '[]',
           created {bigint} NOT NULL);
       CREATE TABLE friends (
           account {bigint} NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
           friend {bigint} NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
           position INTEGER NOT NULL,
           PRIMARY KEY (account, friend));
       CREATE INDEX friends_by_friend ON friends(friend, account);)",
    R"(CREATE TABLE crash_reports (
           name TEXT PRIMARY KEY,
           received TEXT NOT NULL,
           application TEXT NOT NULL,
           version TEXT NOT NULL,
           email TEXT NOT NULL,
           report TEXT NOT NULL);
       CREATE INDEX crash_reports_by_time ON crash_reports(received, name);
       CREATE TABLE update_checks (
           id {id},
           time {bigint} NOT NULL,
           host TEXT NOT NULL,
           version TEXT NOT NULL,
           application TEXT NOT NULL,
           address TEXT NOT NULL);
       CREATE INDEX update_checks_by_time ON update_checks(time);)",
    // A friends list in its order straight from one index, without a sort or a look-up per row.
    "CREATE INDEX friends_in_order ON friends(account, position, friend);",
    // Counts the changes to what a friends list shows of an account (status, current character,
    // characters, its own list, which decides who is a mutual friend), so that an answer made
    // earlier, by this server or another, can be checked against the friends as they are now.
    "ALTER TABLE accounts ADD COLUMN revision {bigint} NOT NULL DEFAULT 0;",
    // A search is a range of this index (names from a prefix on), compared byte by byte in both
    // dialects, never a scan of every account.
    "CREATE INDEX accounts_by_folded_name ON accounts(name_folded{bytewise});",
    // Who sent a crash report, as the limits per address count it, so that the reports of one
    // address are counted against its share of the store.
    R"(ALTER TABLE crash_reports ADD COLUMN source TEXT NOT NULL DEFAULT '';
       CREATE INDEX crash_reports_by_source ON crash_reports(source);)",
};

// Both dialects alike.
inline constexpr const char *accountNames = "SELECT id, name, name_folded FROM accounts";
inline constexpr const char *account = "SELECT id, name, password_hash, last_seen FROM accounts WHERE name = $1";
inline constexpr const char *setPasswordHash = "UPDATE accounts SET password_hash = $2 WHERE id = $1";
inline constexpr const char *setStatus
    = "UPDATE accounts SET status = $2, last_seen = $3, revision = revision + 1 WHERE id = $1";
inline constexpr const char *setCurrentCharacter
    = "UPDATE accounts SET current_char = $2, revision = revision + 1 WHERE id = $1";
inline constexpr const char *characters = "SELECT characters FROM accounts WHERE id = $1";
inline constexpr const char *setCharacters
    = "UPDATE accounts SET characters = $2, revision = revision + 1 WHERE id = $1";
inline constexpr const char *reviseAccount = "UPDATE accounts SET revision = revision + 1 WHERE id = $1";
inline constexpr const char *clearFriends = "DELETE FROM friends WHERE account = $1";
inline constexpr const char *addFriend
    = "INSERT INTO friends (account, friend, position) SELECT $1, id, $3 FROM accounts "
      "WHERE id = $2 AND id <> $1 ON CONFLICT DO NOTHING";
// Users: id, name, status, last_seen, current_char, characters, mutual, revision.
inline constexpr const char *friendsOf
    = "SELECT a.id, a.name, a.status, a.last_seen, a.current_char, a.characters, "
      "EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = $1), a.revision "
      "FROM friends f JOIN accounts a ON a.id = f.friend WHERE f.account = $1 ORDER BY f.position";
// The same friends with only what tells whether an answer made from them still holds.
inline constexpr const char *friendStates
    = "SELECT a.id, a.revision, a.last_seen "
      "FROM friends f JOIN accounts a ON a.id = f.friend WHERE f.account = $1 ORDER BY f.position";
inline constexpr const char *crashReports
    = "SELECT name, received, application, version, email, report FROM crash_reports "
      "ORDER BY received{bytewise}, name{bytewise}";
inline constexpr const char *recordUpdateCheck
    = "INSERT INTO update_checks (time, host, version, application, address) VALUES ($1, $2, $3, $4, $5)";
inline constexpr const char *latestUpdateChecks = "SELECT time, host, version, application, address FROM update_checks "
                                                  "ORDER BY time DESC, id DESC LIMIT $1";
inline constexpr const char *pruneUpdateChecks
    = "DELETE FROM update_checks WHERE time < $1 "
      "OR id <= (SELECT id FROM update_checks ORDER BY id DESC LIMIT 1 OFFSET $2)";

// Where the dialects differ.
struct Dialects {
    const char *sqlite;
    const char *postgres;
};
// SQLite counts the inserted row itself; PostgreSQL returns it.
inline constexpr Dialects createAccount {
    "INSERT INTO accounts (name, name_folded, email, password_hash, last_seen, created) "
    "VALUES ($1, $2, $3, $4, $5, $5) ON CONFLICT DO NOTHING",
    "INSERT INTO accounts (name, name_folded, email, password_hash, last_seen, created) "
    "VALUES ($1, $2, $3, $4, $5, $5) ON CONFLICT DO NOTHING RETURNING id",
};
// A name another account holds already under the current folding stays as it was.
inline constexpr Dialects refoldName {
    "UPDATE OR IGNORE accounts SET name_folded = $2 WHERE id = $1",
    "UPDATE accounts SET name_folded = $2 WHERE id = $1 "
    "AND NOT EXISTS (SELECT 1 FROM accounts WHERE name_folded = $2)",
};
// SQLite: one account per run, in a transaction; PostgreSQL: the whole batch as two arrays.
inline constexpr Dialects markSeen {
    "UPDATE accounts SET last_seen = max(last_seen, $2) WHERE id = $1",
    "UPDATE accounts a SET last_seen = GREATEST(a.last_seen, s.seen) "
    "FROM unnest($1::bigint[], $2::bigint[]) AS s(id, seen) WHERE a.id = s.id",
};
// Names from a prefix on: $2 the folded prefix, $3 the prefix followed by the last code point, so
// the range holds exactly the names that start with it.
inline constexpr Dialects searchUsers {
    "SELECT a.id, a.name, a.status, a.last_seen, a.current_char, a.characters, "
    "EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = $1) "
    "AND EXISTS (SELECT 1 FROM friends m WHERE m.account = $1 AND m.friend = a.id), a.revision "
    "FROM accounts a WHERE a.name_folded >= $2 AND a.name_folded < $3 ORDER BY a.name_folded LIMIT $4",
    "SELECT a.id, a.name, a.status, a.last_seen, a.current_char, a.characters, "
    "EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = $1) "
    "AND EXISTS (SELECT 1 FROM friends m WHERE m.account = $1 AND m.friend = a.id), a.revision "
    "FROM accounts a WHERE a.name_folded COLLATE \"C\" >= $2 AND a.name_folded COLLATE \"C\" < $3 "
    "ORDER BY a.name_folded COLLATE \"C\" LIMIT $4",
};
inline constexpr Dialects keepCrashReport {
    "INSERT INTO crash_reports (name, received, application, version, email, report, source) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
    "INSERT INTO crash_reports (name, received, application, version, email, report, source) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING RETURNING name",
};
inline constexpr const char *crashReportsFrom = "SELECT count(*) FROM crash_reports WHERE source = $1";

// Pruning crash reports: SQLite walks the reports newest first and deletes those past a bound one
// by one; PostgreSQL does it in one statement with window functions.
inline constexpr const char *pruneCrashReportsBefore = "DELETE FROM crash_reports WHERE received < $1";
inline constexpr const char *crashReportSizesNewestFirst
    = "SELECT name, length(CAST(report AS BLOB)) FROM crash_reports ORDER BY received DESC, name DESC";
inline constexpr const char *forgetCrashReport = "DELETE FROM crash_reports WHERE name = $1";
inline constexpr const char *pruneCrashReports
    = "DELETE FROM crash_reports WHERE received < $1 OR name IN ("
      "SELECT name FROM (SELECT name, row_number() OVER w AS position, sum(octet_length(report)) OVER w AS bytes "
      "FROM crash_reports WINDOW w AS (ORDER BY received COLLATE \"C\" DESC, name COLLATE \"C\" DESC)) ranked "
      "WHERE position > $2 OR bytes > $3)";

} // namespace ServiceSql
