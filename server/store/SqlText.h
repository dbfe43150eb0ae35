#pragma once

#include <string>
#include <string_view>

// SQL written once for both databases, in PostgreSQL's notation, and rendered for each. Numbered
// parameters are $1, $2 (SQLite reads them as ?1, ?2); the few words the dialects spell
// differently are written as tokens:
//   {id}        a table's own row number: INTEGER PRIMARY KEY (SQLite's rowid) or BIGSERIAL PRIMARY KEY
//   {bigint}    a 64-bit integer column: INTEGER or BIGINT
//   {bytewise}  after an ORDER BY term, byte order: nothing (SQLite's own) or COLLATE "C"
namespace SqlText {

enum class Dialect { Sqlite, Postgres };

std::string render(std::string_view sql, Dialect dialect);
inline std::string forSqlite(std::string_view sql)
{
    return render(sql, Dialect::Sqlite);
}
inline std::string forPostgres(std::string_view sql)
{
    return render(sql, Dialect::Postgres);
}

} // namespace SqlText
