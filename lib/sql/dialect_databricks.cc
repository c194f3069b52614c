// Databricks: Spark SQL plus v:a.b paths on VARIANT/JSON strings and :: casts.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {

DialectTraits databricks_traits() {
  DialectTraits t = spark_traits();
  t.dialect = Dialect::Databricks;
  t.semi_structured_colon = true;
  t.colon_parameters = false;
  return t;
}

}  // namespace tovu::sql
