// Canonical SQL text of queries: WITH, set operations, SELECT blocks, FROM items and joins.
#include <vector>

#include "lib/sql/render_internal.h"

namespace tovu::sql::detail {

void Renderer::alias(const TableAlias* a) {
  if (!a) return;
  o.append(" AS ");
  ident(a->name);
  if (a->has_columns) {
    o.push_back('(');
    for (uint32_t i = 0; i < a->columns.size(); ++i) {
      if (i) o.append(", ");
      ident(a->columns[i]);
      if (i < a->column_types.size() && a->column_types[i]) {
        o.push_back(' ');
        data_type(*a->column_types[i]);
      }
    }
    o.push_back(')');
  }
}

void Renderer::sample(const TableSample* s) {
  if (!s) return;
  o.push_back(' ');
  o.append(s->keyword.value);
  if (s->has_method && s->parens) {
    o.push_back(' ');
    word(s->method);
  }
  o.append(s->parens ? " (" : " ");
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
    expr(*s->quantity);
    if (s->has_unit) {
      if (s->unit.value != "%") o.push_back(' ');
      word(s->unit);
    }
  }
  if (s->parens) o.push_back(')');
  if (s->has_method && !s->parens) {
    o.append(" (");
    word(s->method);
    if (s->seed && s->seed_keyword.value.empty()) {
      o.append(", ");
      expr(*s->seed);
    }
    o.push_back(')');
  }
  if (s->seed && !s->seed_keyword.value.empty()) {
    o.push_back(' ');
    word(s->seed_keyword);
    o.append(" (");
    expr(*s->seed);
    o.push_back(')');
  }
}

void Renderer::time_travel(const TimeTravel* t) {
  for (; t; t = t->next) {
    switch (t->kind) {
      case TimeTravelKind::ForSystemTimeAsOf:
        o.append(" FOR SYSTEM_TIME AS OF ");
        expr(*t->value);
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
    function_args(t->args);
    o.push_back(')');
  }
}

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

void Renderer::factor(const TableFactor& f) {
  switch (f.kind) {
    case TableFactorKind::Table: {
      const auto& t = f.cast<NamedTable>();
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
        o.push_back(' ');
        o.append(t.index_hints);
      }
      if (t.final_keyword) o.append(" FINAL");
      return;
    }
    case TableFactorKind::Derived: {
      const auto& d = f.cast<DerivedTable>();
      if (d.lateral) o.append("LATERAL ");
      o.push_back('(');
      query(*d.subquery);
      o.push_back(')');
      alias(d.alias);
      sample(d.sample);
      return;
    }
    case TableFactorKind::TableFunction:
      o.append("TABLE(");
      expr(*f.cast<TableFunctionFactor>().expr);
      o.push_back(')');
      alias(f.alias);
      return;
    case TableFactorKind::Function: {
      const auto& fn = f.cast<FunctionFactor>();
      o.append("LATERAL ");
      expr(*fn.function);
      if (fn.with_ordinality) o.append(" WITH ORDINALITY");
      alias(f.alias);
      return;
    }
    case TableFactorKind::Unnest: {
      const auto& u = f.cast<UnnestFactor>();
      if (u.lateral) o.append("LATERAL ");
      o.append("UNNEST(");
      exprs(u.arrays);
      o.push_back(')');
      if (u.with_ordinality) o.append(" WITH ORDINALITY");
      alias(f.alias);
      if (u.with_offset) {
        o.append(" WITH OFFSET");
        if (u.has_offset_alias) {
          o.append(" AS ");
          ident(u.offset_alias);
        }
      }
      return;
    }
    case TableFactorKind::NestedJoin:
      o.push_back('(');
      table_with_joins(*f.cast<NestedJoinFactor>().inner);
      o.push_back(')');
      alias(f.alias);
      return;
    case TableFactorKind::Pivot: {
      const auto& p = f.cast<PivotFactor>();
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
      factor(*p.table);
      o.append(" PIVOT(");
      pivot_values(p.aggregates);
      o.append(" FOR ");
      exprs(p.value_columns);
      o.append(" IN (");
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
      alias(f.alias);
      return;
    }
    case TableFactorKind::Unpivot: {
      const auto& u = f.cast<UnpivotFactor>();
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
      if (u.include_nulls == 1) o.append(" INCLUDE NULLS");
      if (u.include_nulls == 0) o.append(" EXCLUDE NULLS");
      o.push_back('(');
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
      o.append("))");
      alias(f.alias);
      return;
    }
    case TableFactorKind::MatchRecognize:
      match_recognize(f.cast<MatchRecognizeFactor>());
      return;
    case TableFactorKind::JsonTable: {
      const auto& j = f.cast<JsonTableFactor>();
      if (j.lateral) o.append("LATERAL ");
      o.append("JSON_TABLE(");
      expr(*j.document);
      o.append(", ");
      expr(*j.path);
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
      alias(f.alias);
      return;
    }
    case TableFactorKind::XmlTable: {
      const auto& x = f.cast<XmlTableFactor>();
      if (x.lateral) o.append("LATERAL ");
      o.append("XMLTABLE(");
      if (!x.namespaces.empty()) {
        o.append("XMLNAMESPACES(");
        o.append(x.namespaces);
        o.append("), ");
      }
      expr(*x.row);
      o.append(" PASSING ");
      if (!x.row_by.empty()) {
        o.append(x.row_by);
        o.push_back(' ');
      }
      expr(*x.document);
      if (!x.document_by.empty()) {
        o.push_back(' ');
        o.append(x.document_by);
      }
      o.append(" COLUMNS ");
      table_function_columns(x.columns);
      o.push_back(')');
      alias(f.alias);
      return;
    }
    case TableFactorKind::SemanticView: {
      const auto& v = f.cast<SemanticViewFactor>();
      o.append("SEMANTIC_VIEW(");
      object_name(v.view);
      for (const SemanticViewClause& c : v.clauses) {
        o.push_back(' ');
        o.append(c.keyword);
        o.push_back(' ');
        pivot_values(c.items);
      }
      o.push_back(')');
      alias(f.alias);
      return;
    }
  }
}

void Renderer::match_recognize(const MatchRecognizeFactor& m) {
  factor(*m.table);
  o.append(" MATCH_RECOGNIZE(");
  bool first = true;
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
  for (std::string_view text : {m.rows_per_match, m.after_match}) {
    if (text.empty()) continue;
    part("");
    o.append(text);
  }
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
    if (j.constraint == JoinConstraintKind::Natural) o.append("NATURAL ");
    std::string_view op = join_text(j.op);
    if ((j.directed || !j.method.empty()) && op.size() >= 4 && op.substr(op.size() - 4) == "JOIN") {
      o.append(op.substr(0, op.size() - 4));
      o.append(j.directed ? "DIRECTED" : j.method);
      o.append(" JOIN");
    } else {
      o.append(op);
    }
    o.push_back(' ');
    factor(*j.relation);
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

void Renderer::from_list(const List<TableWithJoins>& from) {
  for (uint32_t i = 0; i < from.size(); ++i) {
    if (i) o.append(", ");
    table_with_joins(from[i]);
  }
}

void Renderer::select_items(const List<SelectItem>& items) {
  for (uint32_t i = 0; i < items.size(); ++i) {
    if (i) o.append(", ");
    const SelectItem& it = items[i];
    expr(*it.expr);
    if (it.has_alias_list) {
      o.append(" AS (");
      idents(it.alias_list);
      o.push_back(')');
    } else if (it.has_alias) {
      o.append(" AS ");
      ident(it.alias);
    }
  }
}

void Renderer::select(const Select& s) {
  if (s.pivot_statement && s.from.size() == 1) {
    factor(*s.from[0].relation);
    select_tail(s);
    return;
  }
  if (s.from_first) {
    o.append("FROM ");
    from_list(s.from);
    if (s.select_omitted) {
      select_tail(s);
      return;
    }
    o.push_back(' ');
  }
  o.append("SELECT");
  switch (s.distinct) {
    case DistinctKind::Distinct: o.append(" DISTINCT"); break;
    case DistinctKind::All: o.append(" ALL"); break;
    case DistinctKind::DistinctOn:
      o.append(" DISTINCT ON (");
      exprs(s.distinct_on);
      o.push_back(')');
      break;
    case DistinctKind::None: break;
  }
  for (const Ident& m : s.modifiers) {
    o.push_back(' ');
    word(m);
  }
  if (s.top) {
    o.append(" TOP ");
    if (s.top->parens) o.push_back('(');
    expr(*s.top->quantity);
    if (s.top->parens) o.push_back(')');
    if (s.top->percent) o.append(" PERCENT");
    if (s.top->with_ties) o.append(" WITH TIES");
  }
  if (s.value_table_mode == ValueTableMode::AsStruct) o.append(" AS STRUCT");
  if (s.value_table_mode == ValueTableMode::AsValue) o.append(" AS VALUE");
  if (!s.projection.empty()) {
    o.push_back(' ');
    select_items(s.projection);
  }
  if (!s.into.empty() && s.into_before_from) {
    o.append(" INTO ");
    o.append(s.into);
  }
  if (!s.from_first && !s.from.empty()) {
    o.append(" FROM ");
    from_list(s.from);
  }
  select_tail(s);
}

void Renderer::select_tail(const Select& s) {
  for (const LateralView& v : s.lateral_views) {
    o.append(v.outer ? " LATERAL VIEW OUTER " : " LATERAL VIEW ");
    expr(*v.function);
    if (!v.table_alias.parts.empty()) {
      o.push_back(' ');
      object_name(v.table_alias);
    }
    if (!v.column_aliases.empty()) {
      o.append(" AS ");
      idents(v.column_aliases);
    }
  }
  if (s.where) {
    o.append(" WHERE ");
    expr(*s.where);
  }
  if (s.connect_by) {
    const ConnectBy& c = *s.connect_by;
    auto start = [&] {
      if (c.start_with) {
        o.append(" START WITH ");
        expr(*c.start_with);
      }
    };
    if (c.start_first) start();
    if (c.condition) {
      o.append(c.nocycle ? " CONNECT BY NOCYCLE " : " CONNECT BY ");
      expr(*c.condition);
    }
    if (!c.start_first) start();
  }
  if (s.group_by) {
    o.append(" GROUP BY ");
    if (s.group_by->all) {
      o.append("ALL");
    } else {
      exprs(s.group_by->exprs);
    }
    for (const Ident& m : s.group_by->modifiers) {
      o.append(" WITH ");
      word(m);
    }
  }
  if (s.having) {
    o.append(" HAVING ");
    expr(*s.having);
  }
  auto windows = [&] {
    if (s.windows.empty()) return;
    o.append(" WINDOW ");
    for (uint32_t i = 0; i < s.windows.size(); ++i) {
      if (i) o.append(", ");
      ident(s.windows[i].name);
      o.append(" AS ");
      const WindowSpec& w = *s.windows[i].spec;
      if (w.has_base_window && w.partition_by.empty() && w.order_by.empty() && !w.frame) {
        ident(w.base_window);
      } else {
        window_spec(w);
      }
    }
  };
  if (s.window_before_qualify) windows();
  if (s.qualify) {
    o.append(" QUALIFY ");
    expr(*s.qualify);
  }
  if (!s.window_before_qualify) windows();
  if (!s.cluster_by.empty()) {
    o.append(" CLUSTER BY ");
    exprs(s.cluster_by);
  }
  if (!s.distribute_by.empty()) {
    o.append(" DISTRIBUTE BY ");
    exprs(s.distribute_by);
  }
  if (!s.sort_by.empty()) {
    o.append(" SORT BY ");
    order_by(s.sort_by);
  }
  if (!s.into.empty() && !s.into_before_from) {
    o.append(" INTO ");
    o.append(s.into);
  }
}

void Renderer::set_expr(const SetExpr& b) {
  switch (b.kind) {
    case SetExprKind::Select:
      select(b.cast<Select>());
      return;
    case SetExprKind::Parenthesized:
      o.push_back('(');
      query(*b.cast<ParenthesizedQuery>().query);
      o.push_back(')');
      return;
    case SetExprKind::SetOperation: {
      // Long UNION chains nest to the left: render that spine with a loop.
      std::vector<const SetOperation*> spine;
      const SetExpr* cur = &b;
      while (cur->kind == SetExprKind::SetOperation) {
        spine.push_back(&cur->cast<SetOperation>());
        cur = spine.back()->left;
      }
      set_expr(*cur);
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) set_operation_rest(**it);
      return;
    }
    case SetExprKind::Values: {
      const auto& v = b.cast<Values>();
      o.append("VALUES ");
      for (uint32_t i = 0; i < v.rows.size(); ++i) {
        if (i) o.append(", ");
        if (v.explicit_row) o.append("ROW");
        if (v.row_parens || v.explicit_row) o.push_back('(');
        exprs(v.rows[i]);
        if (v.row_parens || v.explicit_row) o.push_back(')');
      }
      return;
    }
    case SetExprKind::Dml:
      o.append(b.cast<DmlBody>().text);
      return;
    case SetExprKind::Table:
      o.append("TABLE ");
      object_name(b.cast<TableStatement>().name);
      return;
  }
}

void Renderer::set_operation_rest(const SetOperation& s) {
  switch (s.op) {
    case SetOperator::Union: o.append(" UNION"); break;
    case SetOperator::Except: o.append(" EXCEPT"); break;
    case SetOperator::Intersect: o.append(" INTERSECT"); break;
    case SetOperator::Minus: o.append(" MINUS"); break;
  }
  switch (s.quantifier) {
    case SetQuantifier::All: o.append(" ALL"); break;
    case SetQuantifier::Distinct: o.append(" DISTINCT"); break;
    case SetQuantifier::ByName: o.append(" BY NAME"); break;
    case SetQuantifier::AllByName: o.append(" ALL BY NAME"); break;
    case SetQuantifier::DistinctByName: o.append(" DISTINCT BY NAME"); break;
    case SetQuantifier::None: break;
  }
  o.push_back(' ');
  set_expr(*s.right);
}

void Renderer::query(const Query& q) {
  if (q.with) {
    o.append(q.with->recursive ? "WITH RECURSIVE " : "WITH ");
    for (uint32_t i = 0; i < q.with->ctes.size(); ++i) {
      const Cte& c = q.with->ctes[i];
      if (i) o.append(", ");
      ident(c.name);
      if (c.has_columns) {
        o.append(" (");
        idents(c.columns);
        o.push_back(')');
      }
      if (c.has_using_key) {
        o.append(" USING KEY (");
        exprs(c.using_key);
        o.push_back(')');
      }
      o.append(" AS ");
      if (c.materialized == 1) o.append("MATERIALIZED ");
      if (c.materialized == 0) o.append("NOT MATERIALIZED ");
      o.push_back('(');
      query(*c.query);
      o.push_back(')');
      if (!c.search_cycle.empty()) {
        o.push_back(' ');
        o.append(c.search_cycle);
      }
    }
    o.push_back(' ');
  }
  set_expr(*q.body);
  if (q.order_by_all) {
    o.append(" ORDER BY ALL");
    const OrderByExpr& all = q.order_by_all_options;
    if (all.asc >= 0) o.append(all.asc ? " ASC" : " DESC");
    if (all.nulls_first >= 0) o.append(all.nulls_first ? " NULLS FIRST" : " NULLS LAST");
  } else if (!q.order_by.empty()) {
    o.append(" ORDER BY ");
    order_by(q.order_by);
  }
  if (q.limit_comma) {
    o.append(" LIMIT ");
    expr(*q.offset);
    o.append(", ");
    expr(*q.limit);
  } else {
    if (q.limit_all) o.append(" LIMIT ALL");
    if (q.limit) {
      o.append(" LIMIT ");
      expr(*q.limit);
      if (q.limit_percent) o.push_back('%');
    }
    if (q.offset) {
      o.append(" OFFSET ");
      expr(*q.offset);
      if (q.offset_rows) o.append(" ROWS");
    }
  }
  if (q.fetch) {
    o.append(q.fetch->first ? " FETCH FIRST " : " FETCH NEXT ");
    if (q.fetch->quantity) {
      expr(*q.fetch->quantity);
      if (q.fetch->percent) o.append(" PERCENT");
      o.push_back(' ');
    }
    o.append(q.fetch->with_ties ? "ROWS WITH TIES" : "ROWS ONLY");
  }
  if (q.lock_in_share_mode) o.append(" LOCK IN SHARE MODE");
  if (!q.locking.empty()) {
    o.append(" FOR");
    for (const Ident& w : q.locking) {
      if (w.value != ",") o.push_back(' ');
      word(w);
    }
  }
}

}  // namespace tovu::sql::detail
