/*
 * Turns the flattened, depth-first list of schema elements into top-level fields and leaf columns.
 * Element 0 is the root; Builder::children consumes the elements after it through the `next`
 * cursor, recursing into groups. Each depth-0 element becomes a Field, and each element without
 * children becomes a LeafColumn carrying its definition and repetition levels and the index of its
 * field. classify picks a leaf's value type from its physical type and its logical or converted
 * annotation, falling back to Type::Other when the two do not fit.
 */
#include "lib/parquet/schema.h"

namespace tovu::parquet {

namespace {

// Legacy converted types (the annotation before logical types existed).
enum Converted : std::int32_t {
  kUtf8 = 0,
  kEnum = 4,
  kDecimal = 5,
  kDate = 6,
  kTimeMillis = 7,
  kTimeMicros = 8,
  kTimestampMillis = 9,
  kTimestampMicros = 10,
  kUint8 = 11,
  kUint64 = 14,
  kInt8 = 15,
  kInt32 = 17,
  kInt64 = 18,
  kJson = 19,
  kBson = 20,
};

// Bounds the recursion of Builder::children on deeply nested schemas.
constexpr int kMaxSchemaDepth = 64;

Type physical_default(PhysicalType p) {
  switch (p) {
    case PhysicalType::Boolean: return Type::Boolean;
    case PhysicalType::Int32: return Type::Int32;
    case PhysicalType::Int64: return Type::Int64;
    case PhysicalType::Int96: return Type::Int96;
    case PhysicalType::Float: return Type::Float;
    case PhysicalType::Double: return Type::Double;
    case PhysicalType::ByteArray:
    case PhysicalType::FixedLenByteArray: return Type::Bytes;
  }
  return Type::Other;
}

// Checks that a value type is stored in a physical type that can hold it. For example, a Date
// annotation on an Int64 column does not fit, so classify gives Other. Time in milliseconds must
// use Int32, and Time in any other unit must use Int64.
bool fits(Type t, TimeUnit unit, PhysicalType p) {
  bool bytes = p == PhysicalType::ByteArray || p == PhysicalType::FixedLenByteArray;
  switch (t) {
    case Type::Int32:
    case Type::UInt32:
    case Type::Date: return p == PhysicalType::Int32;
    case Type::Int64:
    case Type::UInt64:
    case Type::Timestamp: return p == PhysicalType::Int64;
    case Type::Time:
      return unit == TimeUnit::Millis ? p == PhysicalType::Int32 : p == PhysicalType::Int64;
    case Type::String: return p == PhysicalType::ByteArray;
    case Type::Bytes: return bytes;
    case Type::Decimal: return bytes || p == PhysicalType::Int32 || p == PhysicalType::Int64;
    // Types with no rule of their own fit only their own physical type; Float, for example, only
    // fits Float.
    default: return t == physical_default(p);
  }
}

// `next` starts at 1 because element 0 is the root. The first error is kept, and the loops stop
// once it is set.
struct Builder {
  const std::vector<SchemaElement>& elements;
  Schema schema;
  std::size_t next = 1;
  std::string error;

  // Reads the `count` children that follow; `def`/`rep` are the levels of their parent.
  void children(std::int32_t count, int def, int rep, int depth, std::size_t field,
                const std::string& prefix) {
    if (depth > kMaxSchemaDepth) {
      error = "schema nested too deeply";
      return;
    }
    for (std::int32_t i = 0; i < count && error.empty(); ++i) {
      if (next >= elements.size()) {
        error = "schema has fewer elements than its groups declare";
        return;
      }
      const SchemaElement& e = elements[next++];
      // A missing repetition counts as optional. For an optional group holding a repeated leaf,
      // the leaf gets d = 0 + 1 + 1 = 2 and p = 0 + 0 + 1 = 1.
      Repetition r = e.repetition.value_or(Repetition::Optional);
      int d = def + (r != Repetition::Required ? 1 : 0);
      int p = rep + (r == Repetition::Repeated ? 1 : 0);
      std::size_t f = field;
      // Only depth-0 elements start a new field; deeper elements inherit the field index f of
      // their top-level ancestor.
      if (depth == 0) {
        f = schema.fields.size();
        Field top;
        top.name = e.name;
        top.optional = r == Repetition::Optional;
        // Groups, repeated fields and elements without a physical type are nested fields; only a
        // plain typed leaf gets a classified type.
        if (e.num_children > 0 || r == Repetition::Repeated || !e.type) {
          top.type = Type::Nested;
        } else {
          auto [type, unit] = classify(e);
          top.type = type;
          top.time_unit = unit;
        }
        schema.fields.push_back(std::move(top));
      }
      std::string path = prefix.empty() ? e.name : prefix + "." + e.name;
      if (e.num_children < 0) {
        error = "schema element with a negative number of children";
      } else if (e.num_children > 0) {
        children(e.num_children, d, p, depth + 1, f, path);
      } else {
        if (!e.type) {
          error = "schema leaf " + path + " has no type";
          return;
        }
        if (*e.type == PhysicalType::FixedLenByteArray &&
            (e.type_length <= 0 || e.type_length > (1 << 24))) {
          error = "schema leaf " + path + " has an invalid fixed length";
          return;
        }
        LeafColumn leaf;
        leaf.path = path;
        leaf.physical = *e.type;
        leaf.type_length = e.type_length;
        leaf.max_def = d;
        leaf.max_rep = p;
        leaf.field = f;
        // Leaves are appended in field order, so a leaf is its field's first exactly when the
        // previous leaf belongs to another field. For a group `a` with leaves a.x and a.y, only
        // a.x is first.
        leaf.first_of_field = schema.leaves.empty() || schema.leaves.back().field != f;
        leaf.nested = schema.fields[f].type == Type::Nested;
        leaf.field_optional = schema.fields[f].optional;
        leaf.value_type = classify(e).first;
        schema.leaves.push_back(std::move(leaf));
      }
    }
  }
};

}  // namespace

// Needs e.type to be set; both calls in Builder make sure of this. A logical type takes precedence
// over a converted type.
std::pair<Type, TimeUnit> classify(const SchemaElement& e) {
  using Kind = LogicalType::Kind;
  PhysicalType p = *e.type;
  Type t = physical_default(p);
  TimeUnit unit = TimeUnit::None;
  const LogicalType& l = e.logical;
  if (l.kind != Kind::None && l.kind != Kind::Unknown) {
    switch (l.kind) {
      case Kind::String:
      case Kind::Enum:
      case Kind::Json: t = Type::String; break;
      case Kind::Bson:
      case Kind::Uuid:
      case Kind::Float16: t = Type::Bytes; break;
      case Kind::Decimal: t = Type::Decimal; break;
      case Kind::Date: t = Type::Date; break;
      case Kind::Time:
        t = Type::Time;
        unit = l.unit;
        break;
      case Kind::Timestamp:
        t = Type::Timestamp;
        unit = l.unit;
        break;
      case Kind::Integer:
        if (l.bit_width == 64) {
          t = l.is_signed ? Type::Int64 : Type::UInt64;
        } else if (l.bit_width == 8 || l.bit_width == 16 || l.bit_width == 32) {
          t = l.is_signed ? Type::Int32 : Type::UInt32;
        } else {
          t = Type::Other;
        }
        break;
      default: t = Type::Other; break;
    }
  } else if (e.converted_type) {
    std::int32_t c = *e.converted_type;
    if (c == kUtf8 || c == kEnum || c == kJson) {
      t = Type::String;
    } else if (c == kBson) {
      t = Type::Bytes;
    } else if (c == kDecimal) {
      t = Type::Decimal;
    } else if (c == kDate) {
      t = Type::Date;
    } else if (c == kTimeMillis || c == kTimeMicros) {
      t = Type::Time;
      unit = c == kTimeMillis ? TimeUnit::Millis : TimeUnit::Micros;
    } else if (c == kTimestampMillis || c == kTimestampMicros) {
      t = Type::Timestamp;
      unit = c == kTimestampMillis ? TimeUnit::Millis : TimeUnit::Micros;
    } else if (c >= kUint8 && c < kUint64) {
      t = Type::UInt32;
    } else if (c == kUint64) {
      t = Type::UInt64;
    } else if (c >= kInt8 && c <= kInt32) {
      t = Type::Int32;
    } else if (c == kInt64) {
      t = Type::Int64;
    } else {
      t = Type::Other;
    }
  }
  // An annotation that does not fit the physical type yields Other for the whole column, with no
  // time unit.
  if (!fits(t, unit, p)) return {Type::Other, TimeUnit::None};
  return {t, unit};
}

// Only elements reachable from the root's child count are consumed. Any elements left over
// afterwards make the schema invalid.
tl::expected<Schema, Error> build_schema(const std::vector<SchemaElement>& elements) {
  if (elements.empty()) return tl::unexpected(Error{"invalid Parquet metadata: empty schema"});
  Builder b{elements, {}, 1, {}};
  b.children(elements[0].num_children, 0, 0, 0, 0, "");
  if (b.error.empty() && b.next != elements.size())
    b.error = "schema has elements outside its root";
  if (!b.error.empty()) return tl::unexpected(Error{"invalid Parquet schema: " + b.error});
  return std::move(b.schema);
}

}  // namespace tovu::parquet
