/*
 * Renders one SQL text for SQLite or PostgreSQL in a single left-to-right pass. Each brace token
 * from the table is replaced by its dialect's spelling. For SQLite, each $ directly followed by a
 * digit becomes ? and the digits stay, so $2 reads as ?2. Every other character, including a brace
 * that starts no known token, is copied unchanged.
 */
#include "server/store/SqlText.h"

#include <array>
#include <cctype>

namespace SqlText {

std::string render(std::string_view sql, Dialect dialect)
{
    struct Token {
        std::string_view name;
        std::string_view sqlite;
        std::string_view postgres;
    };
    static constexpr std::array<Token, 3> tokens { {
        { "{id}", "INTEGER PRIMARY KEY", "BIGSERIAL PRIMARY KEY" },
        { "{bigint}", "INTEGER", "BIGINT" },
        { "{bytewise}", "", " COLLATE \"C\"" },
    } };
    const bool sqlite = dialect == Dialect::Sqlite;
    std::string text;
    // Leaves room for some growth from longer replacements; the string still regrows if a text
    // expands by more than 16 bytes.
    text.reserve(sql.size() + 16);
    for (std::size_t i = 0; i < sql.size();) {
        if (sql[i] == '{') {
            bool replaced = false;
            for (const Token &token : tokens) {
                if (sql.substr(i, token.name.size()) == token.name) {
                    text += sqlite ? token.sqlite : token.postgres;
                    i += token.name.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        if (sqlite && sql[i] == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1])))
            text += '?';
        else
            text += sql[i];
        ++i;
    }
    return text;
}

} // namespace SqlText
