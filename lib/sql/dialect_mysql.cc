// MySQL: backtick names, "..." strings, backslash escapes, # comments, @variables, DIV, <=>.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

// Only TIMESTAMPADD and TIMESTAMPDIFF read a bare first argument as a unit here, and only when
// called with exactly three arguments. DATEADD and DATEDIFF are not listed, so their first
// argument stays a column reference.
constexpr DatePartArg kDatePartArgs[] = {
    {"TIMESTAMPADD", 0, 3, 3}, {"TIMESTAMPDIFF", 0, 3, 3},
};

// The words MySQL 5.7 and 8 both reserve: 8 adds window-function names such as RANK, which
// projects written for 5.7 still use as aliases. DUAL is left out: FROM DUAL is valid.
constexpr std::string_view kReserved[] = {
    "ACCESSIBLE", "ADD", "ALL", "ALTER", "ANALYZE", "AND", "AS", "ASC", "ASENSITIVE", "BEFORE",
    "BETWEEN", "BIGINT", "BINARY", "BLOB", "BOTH", "BY", "CALL", "CASCADE", "CASE", "CHANGE",
    "CHAR", "CHARACTER", "CHECK", "COLLATE", "COLUMN", "CONDITION", "CONSTRAINT", "CONTINUE",
    "CONVERT", "CREATE", "CROSS", "CURSOR", "DATABASE", "DATABASES", "DAY_HOUR", "DAY_MICROSECOND",
    "DAY_MINUTE", "DAY_SECOND", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DELAYED", "DELETE", "DESC",
    "DESCRIBE", "DETERMINISTIC", "DISTINCT", "DISTINCTROW", "DIV", "DOUBLE", "DROP", "EACH", "ELSE",
    "ELSEIF", "ENCLOSED", "ESCAPED", "EXISTS", "EXIT", "EXPLAIN", "FALSE", "FETCH", "FLOAT",
    "FLOAT4", "FLOAT8", "FOR", "FORCE", "FOREIGN", "FROM", "FULLTEXT", "GENERATED", "GET", "GRANT",
    "GROUP", "HAVING", "HIGH_PRIORITY", "HOUR_MICROSECOND", "HOUR_MINUTE", "HOUR_SECOND", "IF",
    "IGNORE", "IN", "INDEX", "INFILE", "INNER", "INOUT", "INSENSITIVE", "INSERT", "INT", "INT1",
    "INT2", "INT3", "INT4", "INT8", "INTEGER", "INTERVAL", "INTO", "IO_AFTER_GTIDS",
    "IO_BEFORE_GTIDS", "IS", "ITERATE", "JOIN", "KEY", "KEYS", "KILL", "LEADING", "LEAVE", "LEFT",
    "LIKE", "LIMIT", "LINEAR", "LINES", "LOAD", "LOCK", "LONG", "LONGBLOB", "LONGTEXT", "LOOP",
    "LOW_PRIORITY", "MATCH", "MAXVALUE", "MEDIUMBLOB", "MEDIUMINT", "MEDIUMTEXT", "MIDDLEINT",
    "MINUTE_MICROSECOND", "MINUTE_SECOND", "MOD", "MODIFIES", "NATURAL", "NOT",
    "NO_WRITE_TO_BINLOG", "NULL", "NUMERIC", "ON", "OPTIMIZE", "OPTIMIZER_COSTS", "OPTION",
    "OPTIONALLY", "OR", "ORDER", "OUT", "OUTER", "OUTFILE", "PARTITION", "PRECISION", "PRIMARY",
    "PROCEDURE", "PURGE", "RANGE", "READ", "READS", "READ_WRITE", "REAL", "REFERENCES", "REGEXP",
    "RELEASE", "RENAME", "REPEAT", "REPLACE", "REQUIRE", "RESIGNAL", "RESTRICT", "RETURN", "REVOKE",
    "RIGHT", "RLIKE", "SCHEMA", "SCHEMAS", "SECOND_MICROSECOND", "SELECT", "SENSITIVE", "SEPARATOR",
    "SET", "SHOW", "SIGNAL", "SMALLINT", "SPATIAL", "SPECIFIC", "SQL", "SQLEXCEPTION", "SQLSTATE",
    "SQLWARNING", "SQL_BIG_RESULT", "SQL_CALC_FOUND_ROWS", "SQL_SMALL_RESULT", "SSL", "STARTING",
    "STORED", "STRAIGHT_JOIN", "TABLE", "TERMINATED", "THEN", "TINYBLOB", "TINYINT", "TINYTEXT",
    "TO", "TRAILING", "TRIGGER", "TRUE", "UNDO", "UNION", "UNIQUE", "UNLOCK", "UNSIGNED", "UPDATE",
    "USAGE", "USE", "USING", "VALUES", "VARBINARY", "VARCHAR", "VARCHARACTER", "VARYING", "VIRTUAL",
    "WHEN", "WHERE", "WHILE", "WITH", "WRITE", "XOR", "YEAR_MONTH", "ZEROFILL",
};

}  // namespace

// Each call starts from base_traits and overrides only what MySQL changes. dollar_parameters and
// brace_literals are switched off from the header's defaults of true, and the other listed flags
// are switched on.
DialectTraits mysql_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::MySql;
  // Once "..." is taken as a string, backticks (next line) are the only quoted form left for
  // names.
  t.double_quote_is_string = true;
  t.backtick_names = true;
  // A backslash escapes the next character, so in 'a\'b' the middle quote does not close the
  // string.
  t.backslash_escapes = true;
  t.hash_comments = true;
  t.at_names = true;
  // Turned off because @var carries the parameters here, so $1 is not read as one.
  t.dollar_parameters = false;
  t.digit_leading_names = true;
  // Brace literals such as {'k': v} are not parsed in this dialect.
  t.brace_literals = false;
  t.convert_function = true;
  t.match_against = true;
  // DIV is also listed in kReserved, so besides dividing in a DIV b it cannot name a table or
  // serve as a table alias.
  t.integer_divide_keyword = true;
  t.date_part_args = kDatePartArgs;
  t.reserved_words = WordSet(kReserved);
  // The same list serves for column labels, so unlike PostgreSQL, select 1 as select is refused
  // here. The Errors test expects "expected an alias after AS" at column 13 for it.
  t.reserved_labels = WordSet(kReserved);
  return t;
}

}  // namespace tovu::sql
