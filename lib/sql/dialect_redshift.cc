// Redshift: PostgreSQL's lexing with backslash escapes in strings; no nested comments.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

// DATEADD and DATEDIFF read their first argument as a unit only when called with three arguments,
// and DATE_PART only with two. For example, DATEADD(day, 7, d) takes day as the unit.
constexpr DatePartArg kDatePartArgs[] = {
    {"DATEADD", 0, 3, 3}, {"DATEDIFF", 0, 3, 3}, {"DATE_PART", 0, 2, 2},
};

// Redshift's reserved words, less CURRENT_DATE and the like (FROM current_date calls the function).
constexpr std::string_view kReserved[] = {
    "AES128", "AES256", "ALL", "ALLOWOVERWRITE", "ANALYSE", "ANALYZE", "AND", "ANY", "ARRAY", "AS",
    "ASC", "AUTHORIZATION", "AZ64", "BACKUP", "BETWEEN", "BINARY", "BLANKSASNULL", "BOTH",
    "BYTEDICT", "BZIP2", "CASE", "CAST", "CHECK", "COLLATE", "COLUMN", "CONSTRAINT", "CREATE",
    "CREDENTIALS", "CROSS", "DEFAULT", "DEFERRABLE", "DEFLATE", "DEFRAG", "DELTA", "DELTA32K",
    "DESC", "DISABLE", "DISTINCT", "DO", "ELSE", "EMPTYASNULL", "ENABLE", "ENCODE", "ENCRYPT",
    "ENCRYPTION", "END", "EXCEPT", "EXPLICIT", "FALSE", "FOR", "FOREIGN", "FREEZE", "FROM", "FULL",
    "GLOBALDICT256", "GLOBALDICT64K", "GRANT", "GROUP", "GZIP", "HAVING", "IDENTITY", "IGNORE",
    "ILIKE", "IN", "INITIALLY", "INNER", "INTERSECT", "INTERVAL", "INTO", "IS", "ISNULL", "JOIN",
    "LANGUAGE", "LEADING", "LEFT", "LIKE", "LIMIT", "LUN", "LUNS", "LZO", "LZOP", "MINUS",
    "MOSTLY16", "MOSTLY32", "MOSTLY8", "NATURAL", "NEW", "NOT", "NOTNULL", "NULL", "NULLS", "OFF",
    "OFFLINE", "OFFSET", "OID", "OLD", "ON", "ONLY", "OPEN", "OR", "ORDER", "OUTER", "OVERLAPS",
    "PARALLEL", "PARTITION", "PERCENT", "PERMISSIONS", "PIVOT", "PLACING", "PRIMARY", "RAW",
    "READRATIO", "RECOVER", "REFERENCES", "REJECTLOG", "RESORT", "RESPECT", "RESTORE", "RIGHT",
    "SELECT", "SIMILAR", "SNAPSHOT", "SOME", "SYSTEM", "TABLE", "TAG", "TDES", "TEXT255", "TEXT32K",
    "THEN", "TIMESTAMP", "TO", "TOP", "TRAILING", "TRUE", "TRUNCATECOLUMNS", "UNION", "UNIQUE",
    "UNNEST", "UNPIVOT", "USING", "VERBOSE", "WALLET", "WHEN", "WHERE", "WITH", "WITHOUT",
};

}  // namespace

// Sets PostgreSQL's lexing flags plus backslash escapes and #temp names. nested_block_comments is
// left at its default of false.
DialectTraits redshift_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::Redshift;
  t.dollar_quoted_strings = true;
  t.operator_runs = true;
  // # starts a temp-table name, and hash_comments is not set here, so # is not taken as a comment.
  t.hash_temp_names = true;
  t.backslash_escapes = true;
  // a ^ b parses as power, not XOR.
  t.caret_is_exponent = true;
  t.brace_literals = false;
  t.date_part_args = kDatePartArgs;
  // reserved_labels is not set, so its empty default lets any word follow AS as a column label,
  // matching kAnyLabel's listing of Redshift.
  t.reserved_words = WordSet(kReserved);
  return t;
}

}  // namespace tovu::sql
