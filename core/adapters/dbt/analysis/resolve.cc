#include "core/adapters/dbt/analysis/resolve.h"

#include <algorithm>
#include <cstddef>

namespace tovu::adapters::dbt {
namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `name` equals the first `k` parts joined with ".", ignoring ASCII case. A column may
// itself be named with a dot, so the joined form is compared whole.
bool equals_joined(std::string_view name, std::span<const std::string_view> parts, std::size_t k) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (i > 0) {
      if (pos >= name.size() || name[pos] != '.') return false;
      ++pos;
    }
    std::string_view part = parts[i];
    if (name.size() - pos < part.size()) return false;
    for (char c : part) {
      if (fold(name[pos]) != fold(c)) return false;
      ++pos;
    }
  }
  return pos == name.size();
}

const ResolvedColumn* first_column_named(const std::vector<ResolvedColumn>& columns,
                                         std::span<const std::string_view> parts, std::size_t k) {
  for (const ResolvedColumn& col : columns) {
    if (equals_joined(col.name, parts, k)) return &col;
  }
  return nullptr;
}

bool list_holds(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (column_name_equals(n, name)) return true;
  }
  return false;
}

// Whether a member of an ambiguous name has a column called `name`; none when the member cannot
// be judged (unknown, nested ambiguity, or a table the catalog does not list).
std::optional<bool> member_has_column(const LocalSchema& member, std::string_view name,
                                      const CatalogColumns& catalog) {
  if (const auto* cols = member.get_if<LocalSchema::Columns>()) {
    for (const ResolvedColumn& c : cols->columns) {
      if (column_name_equals(c.name, name)) return true;
    }
    return false;
  }
  auto up = member.upstream();
  if (!up) return std::nullopt;
  auto it = catalog.find(up->id_text());
  if (it == catalog.end()) return std::nullopt;
  return list_holds(it->second, name);
}

}  // namespace

bool column_name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

namespace {

// The pairs a lookup yields are appended to `acc` unless one of its first `known` entries (what
// it held before the lookup) already equals them; a pair is only built when it is new.
struct Sink {
  std::vector<OriginPair>& acc;
  std::size_t known;

  void add(const std::vector<OriginPair>& pairs) {
    for (const OriginPair& pair : pairs) {
      const auto end = acc.begin() + static_cast<std::ptrdiff_t>(known);
      if (std::find(acc.begin(), end, pair) == end) acc.push_back(pair);
    }
  }

  // Column `column` of the Node or Origin `table`.
  void add(const LocalSchema& table, std::string_view column) {
    const bool node = table.is<LocalSchema::Node>();
    const std::string& id = node ? table.get_if<LocalSchema::Node>()->id.str()
                                 : table.get_if<LocalSchema::Origin>()->id.str();
    for (std::size_t i = 0; i < known; ++i) {
      const OriginPair& pair = acc[i];
      if (pair.column == column && pair.upstream.is_node() == node &&
          pair.upstream.id_text() == id) {
        return;
      }
    }
    acc.push_back(OriginPair{*table.upstream(), std::string(column)});
  }
};

void in_schema(const LocalSchema& schema, std::span<const std::string_view> parts,
               const CatalogColumns& catalog, Sink& sink) {
  if (parts.empty()) return;
  if (schema.is<LocalSchema::Node>() || schema.is<LocalSchema::Origin>()) {
    // Whether or not the relation is known to hold it: t.s.f reads column s of t.
    sink.add(schema, parts[0]);
    return;
  }
  if (const auto* cols = schema.get_if<LocalSchema::Columns>()) {
    for (std::size_t k = parts.size(); k >= 1; --k) {
      const ResolvedColumn* col = first_column_named(cols->columns, parts, k);
      if (col && !col->origins.empty()) {
        sink.add(col->origins);
        return;
      }
    }
    return;
  }
  if (const auto* amb = schema.get_if<LocalSchema::Ambiguous>()) {
    const LocalSchema* chosen = nullptr;
    int qualifying = 0;
    for (const LocalSchema& member : amb->members) {
      auto has = member_has_column(member, parts[0], catalog);
      if (!has) return;
      if (*has) {
        ++qualifying;
        chosen = &member;
      }
    }
    if (qualifying != 1) return;
    in_schema(*chosen, parts, catalog, sink);
  }
  // Unknown: nothing.
}

void qualified_ref(std::string_view qualifier, std::span<const std::string_view> rest,
                   const RelationScope& scope, const CatalogColumns& catalog, Sink& sink) {
  auto it = scope.find(qualifier);
  if (it == scope.end()) return;
  in_schema(it->second, rest, catalog, sink);
}

void column_ref(std::span<const std::string_view> parts, const RelationScope& scope,
                const CatalogColumns& catalog, Sink& sink) {
  if (parts.empty()) return;
  if (scope.size() == 1) {
    in_schema(scope.begin()->second, parts, catalog, sink);
    return;
  }

  // A derived relation that holds the name wins over any table, the longest joined name first,
  // so a derived column literally named s.f wins over the struct column s.
  for (std::size_t k = parts.size(); k >= 1; --k) {
    const ResolvedColumn* found = nullptr;
    int holders = 0;
    for (const auto& [name, schema] : scope) {
      const auto* cols = schema.get_if<LocalSchema::Columns>();
      if (!cols) continue;
      if (const ResolvedColumn* col = first_column_named(cols->columns, parts, k)) {
        ++holders;
        found = col;
      }
    }
    if (holders == 1) {
      sink.add(found->origins);
      return;
    }
    if (holders > 1) return;
  }

  // No derived relation claims it: a single table is credited with it.
  const LocalSchema* table = nullptr;
  int tables = 0;
  for (const auto& [name, schema] : scope) {
    if (schema.is<LocalSchema::Node>() || schema.is<LocalSchema::Origin>()) {
      ++tables;
      table = &schema;
    }
  }
  if (tables != 1) return;
  sink.add(*table, parts[0]);
}

}  // namespace

std::vector<OriginPair> resolve_in_schema(const LocalSchema& schema,
                                          std::span<const std::string_view> parts,
                                          const CatalogColumns& catalog) {
  std::vector<OriginPair> out;
  Sink sink{out, 0};
  in_schema(schema, parts, catalog, sink);
  return out;
}

std::vector<OriginPair> resolve_qualified_ref(std::string_view qualifier,
                                              std::span<const std::string_view> rest,
                                              const RelationScope& scope,
                                              const CatalogColumns& catalog) {
  std::vector<OriginPair> out;
  Sink sink{out, 0};
  qualified_ref(qualifier, rest, scope, catalog, sink);
  return out;
}

std::vector<OriginPair> resolve_column_ref(std::span<const std::string_view> parts,
                                           const RelationScope& scope,
                                           const CatalogColumns& catalog) {
  std::vector<OriginPair> out;
  Sink sink{out, 0};
  column_ref(parts, scope, catalog, sink);
  return out;
}

void append_qualified_ref(std::string_view qualifier, std::span<const std::string_view> rest,
                          const RelationScope& scope, const CatalogColumns& catalog,
                          std::vector<OriginPair>& acc) {
  Sink sink{acc, acc.size()};
  qualified_ref(qualifier, rest, scope, catalog, sink);
}

void append_column_ref(std::span<const std::string_view> parts, const RelationScope& scope,
                       const CatalogColumns& catalog, std::vector<OriginPair>& acc) {
  Sink sink{acc, acc.size()};
  column_ref(parts, scope, catalog, sink);
}

}  // namespace tovu::adapters::dbt
