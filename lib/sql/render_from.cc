// Canonical SQL text of FROM items and joins: tables with their aliases, samples and time travel,
// derived tables, table functions, PIVOT/UNPIVOT, MATCH_RECOGNIZE, JSON_TABLE, XMLTABLE.
#include "lib/sql/render_internal.h"

namespace tovu::sql::detail {

// Appends " AS name" and, when has_columns is set, a parenthesized column list. A null alias
// appends nothing, so every FROM item can call this without checking first.
void Renderer::alias(const TableAlias* a) {
  if (!a) return;
  o.append(" AS ");
  ident(a->name);
  if (a->has_columns) {
    o.push_back('(');
    for (uint32_t i = 0; i < a->columns.size(); ++i) {
      if (i) o.append(", ");
      ident(a->columns[i]);
      // column_types may be shorter than columns or may hold nulls. A column gets a type only when
      // its slot exists and is set, so "AS t(a INT, b)" is possible.
      if (i < a->column_types.size() && a->column_types[i]) {
        o.push_back(' ');
        data_type(*a->column_types[i]);
      }
    }
    o.push_back(')');
  }
}

// A null sample appends nothing. The stored keyword text is written as it is. The parens flag then
// decides both where the method goes and whether the size is wrapped: with method M, size 10 and
// unit PERCENT, parens gives "M (10 PERCENT)" after the keyword, and no parens gives "10 PERCENT
// (M)".
void Renderer::sample(const TableSample* s) {
  if (!s) return;
  o.push_back(' ');
  o.append(s->keyword.value);
  if (s->has_method && s->parens) {
    o.push_back(' ');
    word(s->method);
  }
  o.append(s->parens ? " (" : " ");
  // A bucket sample requires bucket_total to be set; bucket_on is optional.
  if (s->bucket) {
    o.append("BUCKET ");
    expr(*s->bucket);
    o.append(" OUT OF ");
    expr(*s->bucket_total);
    if (s->bucket_on) {
      o.append(" ON ");
      expr(*s->bucket_on);
    }
  } else {
    // A non-bucket sample requires quantity to be set.
    expr(*s->quantity);
    if (s->has_unit) {
      // A "%" unit is joined to the number with no space, so 10 and "%" give "10%", while any
      // other unit is spaced, as in "10 ROWS".
      if (s->unit.value != "%") o.push_back(' ');
      word(s->unit);
    }
  }
  if (s->parens) o.push_back(')');
  if (s->has_method && !s->parens) {
    o.append(" (");
    word(s->method);
    // A seed with an empty seed keyword goes inside the method parentheses, as "(M, 42)". A seed
    // with a keyword is written afterwards instead.
    if (s->seed && s->seed_keyword.value.empty()) {
      o.append(", ");
      expr(*s->seed);
    }
    o.push_back(')');
  }
  // A seed with its own keyword comes last whatever the parens flag is: the keyword, then the seed
  // in parentheses.
  if (s->seed && !s->seed_keyword.value.empty()) {
    o.push_back(' ');
    word(s->seed_keyword);
    o.append(" (");
    expr(*s->seed);
    o.push_back(')');
  }
}

// Walks the singly linked chain through next and appends each clause in order. A null pointer
// appends nothing.
void Renderer::time_travel(const TimeTravel* t) {
  for (; t; t = t->next) {
    switch (t->kind) {
      case TimeTravelKind::ForSystemTimeAsOf:
        o.append(" FOR SYSTEM_TIME AS OF ");
        expr(*t->value);
        // The three AS OF forms take one value expression and use continue to skip the shared
        // argument-list step below. The other kinds break out of the switch to reach it.
        continue;
      case TimeTravelKind::TimestampAsOf:
        o.append(" TIMESTAMP AS OF ");
        expr(*t->value);
        continue;
      case TimeTravelKind::VersionAsOf:
        o.append(" VERSION AS OF ");
        expr(*t->value);
        continue;
      case TimeTravelKind::At: o.append(" AT("); break;
      case TimeTravelKind::Before: o.append(" BEFORE("); break;
      case TimeTravelKind::Changes: o.append(" CHANGES("); break;
      case TimeTravelKind::End: o.append(" END("); break;
    }
    // Reached only by At, Before, Changes and End, whose opening text already holds the "(". For
    // example, At with the named argument a => 1 gives " AT(a => 1)".
    function_args(t->args);
    o.push_back(')');
  }
}

// Writes comma-separated expressions, each with an optional " AS alias". Shared by PIVOT, UNPIVOT,
// MATCH_RECOGNIZE MEASURES and SEMANTIC_VIEW clauses.
void Renderer::pivot_values(const List<PivotValue>& values) {
  for (uint32_t i = 0; i < values.size(); ++i) {
    if (i) o.append(", ");
    expr(*values[i].expr);
    if (values[i].has_alias) {
      o.append(" AS ");
      ident(values[i].alias);
    }
  }
}

// Casts to the node type for the kind and forwards to its overload; MatchRecognize goes to
// match_recognize instead. There is no default case, so a kind value outside the enum appends
// nothing.
void Renderer::factor(const TableFactor& f) {
  switch (f.kind) {
    case TableFactorKind::Table: return render(f.cast<NamedTable>());
    case TableFactorKind::Derived: return render(f.cast<DerivedTable>());
    case TableFactorKind::TableFunction: return render(f.cast<TableFunctionFactor>());
    case TableFactorKind::Function: return render(f.cast<FunctionFactor>());
    case TableFactorKind::Unnest: return render(f.cast<UnnestFactor>());
    case TableFactorKind::NestedJoin: return render(f.cast<NestedJoinFactor>());
    case TableFactorKind::Pivot: return render(f.cast<PivotFactor>());
    case TableFactorKind::Unpivot: return render(f.cast<UnpivotFactor>());
    case TableFactorKind::MatchRecognize: return match_recognize(f.cast<MatchRecognizeFactor>());
    case TableFactorKind::JsonTable: return render(f.cast<JsonTableFactor>());
    case TableFactorKind::XmlTable: return render(f.cast<XmlTableFactor>());
    case TableFactorKind::SemanticView: return render(f.cast<SemanticViewFactor>());
  }
}

void Renderer::render(const NamedTable& t) {
  // Clause order is fixed: ONLY, name, star, arguments, WITH ORDINALITY, time travel, PARTITION,
  // alias, WITH OFFSET, sample, hints, index hints, FINAL.
  if (t.only) o.append("ONLY ");
  object_name(t.name);
  if (t.star) o.append(" *");
  if (t.has_args) {
    o.push_back('(');
    function_args(t.args);
    o.push_back(')');
  }
  if (t.with_ordinality) o.append(" WITH ORDINALITY");
  time_travel(t.time_travel);
  if (!t.partitions.empty()) {
    o.append(" PARTITION (");
    idents(t.partitions);
    o.push_back(')');
  }
  // hints_before_alias moves the alias to after the WITH (...) hints: "t AS x WITH (h)" when
  // clear, "t WITH (h) AS x" when set. When set, the alias also follows WITH OFFSET and the
  // sample.
  if (!t.hints_before_alias) alias(t.alias);
  if (t.with_offset) {
    o.append(" WITH OFFSET");
    if (t.has_offset_alias) {
      o.append(" AS ");
      ident(t.offset_alias);
    }
  }
  sample(t.sample);
  if (!t.hints.empty()) {
    o.append(" WITH (");
    exprs(t.hints);
    o.push_back(')');
  }
  if (t.hints_before_alias) alias(t.alias);
  if (!t.index_hints.empty()) {
    // index_hints is stored text and is appended verbatim after one space.
    o.push_back(' ');
    o.append(t.index_hints);
  }
  if (t.final_keyword) o.append(" FINAL");
}

// Writes "LATERAL (subquery) AS a" followed by any sample. subquery must be set.
void Renderer::render(const DerivedTable& d) {
  if (d.lateral) o.append("LATERAL ");
  o.push_back('(');
  query(*d.subquery);
  o.push_back(')');
  alias(d.alias);
  sample(d.sample);
}

void Renderer::render(const TableFunctionFactor& t) {
  o.append("TABLE(");
  expr(*t.expr);
  o.push_back(')');
  alias(t.alias);
}

void Renderer::render(const NestedJoinFactor& n) {
  // Parentheses go around a whole table-with-joins through table_with_joins, so a nested join
  // keeps its grouping.
  o.push_back('(');
  table_with_joins(*n.inner);
  o.push_back(')');
  alias(n.alias);
}

void Renderer::render(const FunctionFactor& fn) {
  // Always prefixed with LATERAL. UnnestFactor, DerivedTable, JSON_TABLE and XMLTABLE write
  // LATERAL only when their flag is set.
  o.append("LATERAL ");
  expr(*fn.function);
  if (fn.with_ordinality) o.append(" WITH ORDINALITY");
  alias(fn.alias);
}

void Renderer::render(const UnnestFactor& u) {
  if (u.lateral) o.append("LATERAL ");
  o.append("UNNEST(");
  exprs(u.arrays);
  o.push_back(')');
  // WITH ORDINALITY comes before the alias and WITH OFFSET comes after it, as in "UNNEST(a) AS u
  // WITH OFFSET AS i".
  if (u.with_ordinality) o.append(" WITH ORDINALITY");
  alias(u.alias);
  if (u.with_offset) {
    o.append(" WITH OFFSET");
    if (u.has_offset_alias) {
      o.append(" AS ");
      ident(u.offset_alias);
    }
  }
}

void Renderer::render(const PivotFactor& p) {
  // The simplified form puts the source inside the statement: "PIVOT t ON c USING sum(x) GROUP BY
  // g". Each clause is left out when its list is empty, and no alias is written.
  if (p.simplified) {
    o.append("PIVOT ");
    factor(*p.table);
    if (!p.on_columns.empty()) {
      o.append(" ON ");
      pivot_values(p.on_columns);
    }
    if (!p.aggregates.empty()) {
      o.append(" USING ");
      pivot_values(p.aggregates);
    }
    if (!p.group_by.empty()) {
      o.append(" GROUP BY ");
      exprs(p.group_by);
    }
    return;
  }
  // The standard form is "t PIVOT(sum(x) FOR c IN (...) GROUP BY g DEFAULT ON NULL (0)) AS p". The
  // source renders first, through factor.
  factor(*p.table);
  o.append(" PIVOT(");
  pivot_values(p.aggregates);
  o.append(" FOR ");
  exprs(p.value_columns);
  o.append(" IN (");
  // The IN list is chosen in this order: ANY (with an optional ORDER BY) wins over a values
  // subquery, which wins over the explicit value list.
  if (p.any_values) {
    o.append("ANY");
    if (!p.any_order_by.empty()) {
      o.append(" ORDER BY ");
      order_by(p.any_order_by);
    }
  } else if (p.values_subquery) {
    query(*p.values_subquery);
  } else {
    pivot_values(p.values);
  }
  o.push_back(')');
  if (!p.group_by.empty()) {
    o.append(" GROUP BY ");
    exprs(p.group_by);
  }
  if (p.default_on_null) {
    o.append(" DEFAULT ON NULL (");
    expr(*p.default_on_null);
    o.push_back(')');
  }
  o.push_back(')');
  alias(p.alias);
}

void Renderer::render(const UnpivotFactor& u) {
  // The simplified form is "UNPIVOT t ON a, b INTO NAME n VALUE v". INTO NAME ... VALUE is written
  // only when value_columns is non-empty, and no alias follows.
  if (u.simplified) {
    o.append("UNPIVOT ");
    factor(*u.table);
    o.append(" ON ");
    pivot_values(u.columns);
    if (!u.value_columns.empty()) {
      o.append(" INTO NAME ");
      ident(u.name_column);
      o.append(" VALUE ");
      idents(u.value_columns);
    }
    return;
  }
  factor(*u.table);
  o.append(" UNPIVOT");
  // include_nulls has three states: 1 writes INCLUDE NULLS, 0 writes EXCLUDE NULLS, and any other
  // value writes neither.
  if (u.include_nulls == 1) o.append(" INCLUDE NULLS");
  if (u.include_nulls == 0) o.append(" EXCLUDE NULLS");
  o.push_back('(');
  // One value column is written bare, as "UNPIVOT(v FOR n IN (a, b))". Any other count is
  // parenthesized, as "((v1, v2) FOR ...)", and zero gives "()".
  if (u.value_columns.size() == 1) {
    ident(u.value_columns[0]);
  } else {
    o.push_back('(');
    idents(u.value_columns);
    o.push_back(')');
  }
  o.append(" FOR ");
  ident(u.name_column);
  o.append(" IN (");
  pivot_values(u.columns);
  // Closes the IN list and the UNPIVOT parenthesis together.
  o.append("))");
  alias(u.alias);
}

void Renderer::render(const JsonTableFactor& j) {
  if (j.lateral) o.append("LATERAL ");
  o.append("JSON_TABLE(");
  expr(*j.document);
  o.append(", ");
  expr(*j.path);
  // path_options and on_error are stored text appended verbatim. Each gets its leading space only
  // when it is non-empty.
  if (!j.path_options.empty()) {
    o.push_back(' ');
    o.append(j.path_options);
  }
  o.append(" COLUMNS (");
  table_function_columns(j.columns);
  o.push_back(')');
  if (!j.on_error.empty()) {
    o.push_back(' ');
    o.append(j.on_error);
  }
  o.push_back(')');
  alias(j.alias);
}

void Renderer::render(const XmlTableFactor& x) {
  if (x.lateral) o.append("LATERAL ");
  o.append("XMLTABLE(");
  // namespaces is stored text, wrapped in XMLNAMESPACES(...) and followed by ", " before the row
  // expression.
  if (!x.namespaces.empty()) {
    o.append("XMLNAMESPACES(");
    o.append(x.namespaces);
    o.append("), ");
  }
  expr(*x.row);
  o.append(" PASSING ");
  // row_by and document_by are stored text. row_by is written between PASSING and the document
  // expression, and document_by after that expression.
  if (!x.row_by.empty()) {
    o.append(x.row_by);
    o.push_back(' ');
  }
  expr(*x.document);
  if (!x.document_by.empty()) {
    o.push_back(' ');
    o.append(x.document_by);
  }
  // Unlike JSON_TABLE, the column list here gets no parentheses of its own.
  o.append(" COLUMNS ");
  table_function_columns(x.columns);
  o.push_back(')');
  alias(x.alias);
}

void Renderer::render(const SemanticViewFactor& v) {
  o.append("SEMANTIC_VIEW(");
  object_name(v.view);
  // Each clause is its keyword text, a space and its items. Clauses are separated by single
  // spaces, with no commas between them.
  for (const SemanticViewClause& c : v.clauses) {
    o.push_back(' ');
    o.append(c.keyword);
    o.push_back(' ');
    pivot_values(c.items);
  }
  o.push_back(')');
  alias(v.alias);
}

void Renderer::match_recognize(const MatchRecognizeFactor& m) {
  factor(*m.table);
  o.append(" MATCH_RECOGNIZE(");
  bool first = true;
  // part writes one space before every clause except the first, so no space follows the opening
  // parenthesis. part("") is used where the clause text is stored and appended separately.
  auto part = [&](const char* words) {
    if (!first) o.push_back(' ');
    first = false;
    o.append(words);
  };
  if (!m.partition_by.empty()) {
    part("PARTITION BY ");
    exprs(m.partition_by);
  }
  if (!m.order_by.empty()) {
    part("ORDER BY ");
    order_by(m.order_by);
  }
  if (!m.measures.empty()) {
    part("MEASURES ");
    pivot_values(m.measures);
  }
  // rows_per_match and after_match are stored text, written in that order; each is skipped when
  // empty.
  for (std::string_view text : {m.rows_per_match, m.after_match}) {
    if (text.empty()) continue;
    part("");
    o.append(text);
  }
  // PATTERN and DEFINE are always written, even when pattern or define is empty, and pattern is
  // stored text. With only ORDER BY set, the output is "t MATCH_RECOGNIZE(ORDER BY ts PATTERN (A
  // B+) DEFINE B AS x > 0)".
  part("PATTERN (");
  o.append(m.pattern);
  o.push_back(')');
  if (!m.subset.empty()) {
    part("");
    o.append(m.subset);
  }
  part("DEFINE ");
  for (uint32_t i = 0; i < m.define.size(); ++i) {
    if (i) o.append(", ");
    ident(m.define[i].alias);
    o.append(" AS ");
    expr(*m.define[i].expr);
  }
  o.push_back(')');
  alias(m.alias);
}

// Writes comma-separated column definitions. A NESTED entry recurses with its own COLUMNS (...)
// list, so the nesting depth follows the tree.
void Renderer::table_function_columns(const List<TableFunctionColumn>& columns) {
  for (uint32_t i = 0; i < columns.size(); ++i) {
    const TableFunctionColumn& c = columns[i];
    if (i) o.append(", ");
    if (c.nested) {
      o.append("NESTED ");
      o.append(c.nested_path);
      o.append(" COLUMNS (");
      table_function_columns(c.columns);
      o.push_back(')');
      continue;
    }
    ident(c.name);
    // An ordinality column has no type. Every other non-nested column requires type to be set, and
    // its options text is appended verbatim.
    if (c.for_ordinality) {
      o.append(" FOR ORDINALITY");
      continue;
    }
    o.push_back(' ');
    data_type(*c.type);
    if (!c.options.empty()) {
      o.push_back(' ');
      o.append(c.options);
    }
  }
}

// Returns static keyword text for each join operator. A value outside the enum falls back to
// "JOIN".
const char* Renderer::join_text(JoinOperator op) {
  switch (op) {
    case JoinOperator::Join: return "JOIN";
    case JoinOperator::Inner: return "INNER JOIN";
    case JoinOperator::Left: return "LEFT JOIN";
    case JoinOperator::LeftOuter: return "LEFT OUTER JOIN";
    case JoinOperator::Right: return "RIGHT JOIN";
    case JoinOperator::RightOuter: return "RIGHT OUTER JOIN";
    case JoinOperator::Full: return "FULL JOIN";
    case JoinOperator::FullOuter: return "FULL OUTER JOIN";
    case JoinOperator::Cross: return "CROSS JOIN";
    case JoinOperator::Semi: return "SEMI JOIN";
    case JoinOperator::LeftSemi: return "LEFT SEMI JOIN";
    case JoinOperator::RightSemi: return "RIGHT SEMI JOIN";
    case JoinOperator::Anti: return "ANTI JOIN";
    case JoinOperator::LeftAnti: return "LEFT ANTI JOIN";
    case JoinOperator::RightAnti: return "RIGHT ANTI JOIN";
    case JoinOperator::CrossApply: return "CROSS APPLY";
    case JoinOperator::OuterApply: return "OUTER APPLY";
    case JoinOperator::AsOf: return "ASOF JOIN";
    case JoinOperator::LeftAsOf: return "ASOF LEFT JOIN";
    case JoinOperator::StraightJoin: return "STRAIGHT_JOIN";
    case JoinOperator::Positional: return "POSITIONAL JOIN";
  }
  return "JOIN";
}

void Renderer::table_with_joins(const TableWithJoins& t) {
  factor(*t.relation);
  for (const Join& j : t.joins) {
    o.push_back(' ');
    // NATURAL is written as a prefix of the operator. A Natural constraint writes no ON or USING
    // afterwards.
    if (j.constraint == JoinConstraintKind::Natural) o.append("NATURAL ");
    std::string_view op = join_text(j.op);
    // A join method or the DIRECTED flag is spliced in before the trailing "JOIN". Left with
    // method HASH gives "LEFT " + "HASH" + " JOIN" = "LEFT HASH JOIN", and plain Join gives "HASH
    // JOIN". DIRECTED wins over the method. Operators whose text does not end in JOIN, such as
    // CROSS APPLY, drop both.
    if ((j.directed || !j.method.empty()) && op.size() >= 4 && op.substr(op.size() - 4) == "JOIN") {
      o.append(op.substr(0, op.size() - 4));
      o.append(j.directed ? "DIRECTED" : j.method);
      o.append(" JOIN");
    } else {
      o.append(op);
    }
    o.push_back(' ');
    factor(*j.relation);
    // MATCH_CONDITION comes before the ON or USING constraint.
    if (j.match_condition) {
      o.append(" MATCH_CONDITION (");
      expr(*j.match_condition);
      o.push_back(')');
    }
    if (j.constraint == JoinConstraintKind::On) {
      o.append(" ON ");
      expr(*j.on);
    } else if (j.constraint == JoinConstraintKind::Using) {
      o.append(" USING (");
      // Each USING column is written with object_name, and the columns are separated by ", ".
      for (uint32_t i = 0; i < j.using_columns.size(); ++i) {
        if (i) o.append(", ");
        object_name(j.using_columns[i]);
      }
      o.push_back(')');
      if (j.has_using_alias) {
        o.append(" AS ");
        ident(j.using_alias);
      }
    }
  }
}

// Writes the top-level FROM items separated by ", ". An empty list appends nothing.
void Renderer::from_list(const List<TableWithJoins>& from) {
  for (uint32_t i = 0; i < from.size(); ++i) {
    if (i) o.append(", ");
    table_with_joins(from[i]);
  }
}

}  // namespace tovu::sql::detail
