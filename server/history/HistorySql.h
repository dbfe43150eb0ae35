#pragma once

// The statements both history stores run, in PostgreSQL's notation ($1, $2); the SQLite store
// reads $ as ?. Kept to what both dialects mean alike.
namespace HistorySql {

// $1 region, $2 one realm's name or '' for all.
inline constexpr const char *realms
    = "SELECT id, name, grp, type, position FROM history_realms "
      "WHERE region = $1 AND (CAST($2 AS TEXT) = '' OR name = $2) ORDER BY position, id";
inline constexpr const char *latestLoads
    = "SELECT r.id, (SELECT c.load FROM history_changes c WHERE c.realm = r.id ORDER BY c.time DESC LIMIT 1) "
      "FROM history_realms r WHERE r.region = $1 "
      "AND EXISTS (SELECT 1 FROM history_changes c WHERE c.realm = r.id)";
inline constexpr const char *latestSpan
    = "SELECT start, until FROM history_spans WHERE region = $1 ORDER BY start DESC LIMIT 1";
// A realm another server sharing the database added a moment ago is taken as it is: its id.
inline constexpr const char *insertRealm
    = "INSERT INTO history_realms (region, name, grp, type, position) VALUES ($1, $2, $3, $4, $5) "
      "ON CONFLICT (region, name) DO UPDATE SET name = excluded.name RETURNING id";
inline constexpr const char *updateRealm = "UPDATE history_realms SET grp = $2, type = $3, position = $4 WHERE id = $1";
// Servers sharing one database may extend the same span: it only ever grows.
inline constexpr const char *upsertSpan
    = "INSERT INTO history_spans (region, start, until) VALUES ($1, $2, $3) "
      "ON CONFLICT (region, start) DO UPDATE SET until = CASE WHEN excluded.until > history_spans.until "
      "THEN excluded.until ELSE history_spans.until END";
inline constexpr const char *upsertChange = "INSERT INTO history_changes (realm, time, load) VALUES ($1, $2, $3) "
                                            "ON CONFLICT (realm, time) DO UPDATE SET load = excluded.load";
// $1 region, $2 from, $3 to, $4 realm name or ''.
inline constexpr const char *changesBefore
    = "SELECT c.realm, c.time, c.load FROM history_realms r JOIN history_changes c ON c.realm = r.id "
      "AND c.time = (SELECT max(d.time) FROM history_changes d WHERE d.realm = r.id AND d.time <= $2) "
      "WHERE r.region = $1 AND (CAST($4 AS TEXT) = '' OR r.name = $4) AND CAST($3 AS BIGINT) >= CAST($2 AS BIGINT)";
inline constexpr const char *changesWithin
    = "SELECT c.realm, c.time, c.load FROM history_realms r JOIN history_changes c ON c.realm = r.id "
      "WHERE r.region = $1 AND (CAST($4 AS TEXT) = '' OR r.name = $4) AND c.time > $2 AND c.time <= $3 ORDER BY "
      "c.realm, c.time";
inline constexpr const char *spans = "SELECT start, until FROM history_spans "
                                     "WHERE region = $1 AND until >= $2 AND start <= $3 ORDER BY start";
inline constexpr const char *pruneChanges
    = "DELETE FROM history_changes WHERE time < $1 AND EXISTS (SELECT 1 FROM history_changes d "
      "WHERE d.realm = history_changes.realm AND d.time > history_changes.time AND d.time <= $1)";
inline constexpr const char *pruneSpans = "DELETE FROM history_spans WHERE until < $1";

} // namespace HistorySql
