// The file schema as this reader uses it: top-level fields and the leaf columns that store them.
#pragma once

#include <cstddef>
#include <vector>

#include <tl/expected.hpp>

#include "lib/parquet/metadata.h"
#include "lib/parquet/parquet.h"

namespace tovu::parquet {

struct LeafColumn {
  std::string path;  // dotted, for messages
  PhysicalType physical = PhysicalType::Boolean;
  std::int32_t type_length = 0;
  int max_def = 0;
  int max_rep = 0;
  std::size_t field = 0;       // index of its top-level field
  bool first_of_field = true;  // the leaf that gives the field's value
  bool nested = false;         // the field is a group or a repeated field
  bool field_optional = false;
  Type value_type = Type::Other;
};

struct Schema {
  std::vector<Field> fields;
  std::vector<LeafColumn> leaves;
};

tl::expected<Schema, Error> build_schema(const std::vector<SchemaElement>& elements);

// The value type of a primitive column from its physical type and annotations.
std::pair<Type, TimeUnit> classify(const SchemaElement& element);

}  // namespace tovu::parquet
