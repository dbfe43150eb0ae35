-- friends.search on PostgreSQL at 100,000 accounts: the statement the server runs (a range of the
-- folded-name index) against the one it replaced (every name tested for the text). Run on a database
-- whose schema tarnwick-server made (started once with --database on it); see docs/performance.md.
INSERT INTO accounts (name, name_folded, email, password_hash, created)
  SELECT 'Player' || lpad(i::text, 6, '0'), 'player' || lpad(i::text, 6, '0'), '', 'x', 0 FROM generate_series(0, 99999) AS i;
ANALYZE accounts;
\timing on
PREPARE now_(bigint, text, text, bigint) AS SELECT a.id, a.name, a.status, a.last_seen, a.current_char, a.characters, EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = $1) AND EXISTS (SELECT 1 FROM friends m WHERE m.account = $1 AND m.friend = a.id), a.revision FROM accounts a WHERE a.name_folded COLLATE "C" >= $2 AND a.name_folded COLLATE "C" < $3 ORDER BY a.name_folded COLLATE "C" LIMIT $4;
PREPARE before_(bigint, text, bigint) AS SELECT a.id, a.name, a.status, a.last_seen, a.current_char, a.characters, EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = $1) AND EXISTS (SELECT 1 FROM friends m WHERE m.account = $1 AND m.friend = a.id), a.revision FROM accounts a WHERE strpos(a.name_folded, $2) > 0 ORDER BY a.name_folded COLLATE "C" LIMIT $3;
EXPLAIN (ANALYZE, COSTS OFF) EXECUTE now_(1, 'zzz', 'zzz' || chr(1114111), 51);
EXPLAIN (ANALYZE, COSTS OFF) EXECUTE now_(1, 'player01', 'player01' || chr(1114111), 51);
EXPLAIN (ANALYZE, COSTS OFF) EXECUTE before_(1, 'zzz', 51);
EXPLAIN (ANALYZE, COSTS OFF) EXECUTE before_(1, 'player01', 51);
