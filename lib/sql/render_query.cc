// Canonical SQL text of queries: WITH, set operations and SELECT blocks (FROM items are in
// render_from.cc).
#include <vector>

#include "lib/sql/render_internal.h"

namespace tovu::sql::detail {

// Writes query trees back as SQL text by appending to the renderer's output buffer o. query writes
// the WITH list, hands the body to set_expr, then adds ORDER BY, LIMIT/OFFSET, FETCH and locking
// clauses. set_expr chooses by body kind. SELECT blocks go to select, which writes the head
// (DISTINCT, modifiers, TOP, projection, FROM) and leaves every clause after FROM to select_tail.
// Set operations are unrolled along their left operands and finished one by one by
// set_operation_rest. Subqueries re-enter query recursively, and flags on each node pick which
// spelling and clause order is written.
void Renderer::select_items(const List<SelectItem>& items) {
  for (uint32_t i = 0; i < items.size(); ++i) {
    // Each item after the first gets a ", " before it, so a single item has no separator.
    if (i) o.append(", ");
    const SelectItem& it = items[i];
    expr(*it.expr);
    // The alias list is checked first: when has_alias_list is set, a single alias is not written
    // even if has_alias is also set.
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
  // A pivot statement with exactly one FROM item writes that relation itself and no SELECT
  // keyword, then the trailing clauses. The DuckDB test "pivot cities on ... group by country"
  // comes out as "PIVOT cities ON ... GROUP BY country", with GROUP BY added by select_tail.
  if (s.pivot_statement && s.from.size() == 1) {
    factor(*s.from[0].relation);
    select_tail(s);
    return;
  }
  // FROM-first form: "from t select a" renders as "FROM t SELECT a", and with select_omitted the
  // block is just FROM plus the tail, as in "FROM t".
  if (s.from_first) {
    o.append("FROM ");
    from_list(s.from);
    if (s.select_omitted) {
      select_tail(s);
      return;
    }
    // This space separates the FROM list from the SELECT keyword that follows it.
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
  // Modifiers are written as separate words after any DISTINCT form and before TOP, for example
  // SQL_NO_CACHE in the MySQL test.
  for (const Ident& m : s.modifiers) {
    o.push_back(' ');
    word(m);
  }
  if (s.top) {
    o.append(" TOP ");
    // The parentheses around the TOP quantity are written only when the node says they were
    // present.
    if (s.top->parens) o.push_back('(');
    expr(*s.top->quantity);
    if (s.top->parens) o.push_back(')');
    if (s.top->percent) o.append(" PERCENT");
    if (s.top->with_ties) o.append(" WITH TIES");
  }
  if (s.value_table_mode == ValueTableMode::AsStruct) o.append(" AS STRUCT");
  if (s.value_table_mode == ValueTableMode::AsValue) o.append(" AS VALUE");
  // An empty projection writes no extra space, so the block ends with the keywords already
  // written, such as "SELECT AS STRUCT".
  if (!s.projection.empty()) {
    o.push_back(' ');
    select_items(s.projection);
  }
  // INTO has two possible positions. When into_before_from is set it goes here, right after the
  // projection. Otherwise select_tail writes it at the very end. Its text is appended unchanged.
  if (!s.into.empty() && s.into_before_from) {
    o.append(" INTO ");
    o.append(s.into);
  }
  // When from_first is set, the FROM list was already written before SELECT, so it is written here
  // only otherwise.
  if (!s.from_first && !s.from.empty()) {
    o.append(" FROM ");
    from_list(s.from);
  }
  select_tail(s);
}

// Writes the clauses that follow FROM in a fixed order: lateral views, WHERE, CONNECT BY, GROUP
// BY, HAVING, WINDOW and QUALIFY, CLUSTER/DISTRIBUTE/SORT BY, then a trailing INTO. The pivot and
// FROM-only paths in select call it as well.
void Renderer::select_tail(const Select& s) {
  for (const LateralView& v : s.lateral_views) {
    o.append(v.outer ? " LATERAL VIEW OUTER " : " LATERAL VIEW ");
    expr(*v.function);
    // The table alias of a lateral view is optional. The column aliases follow it after " AS ".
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
    // The lambda lets START WITH go on either side of CONNECT BY, following start_first, so the
    // written order survives a round trip.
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
    // GROUP BY ALL replaces the expression list. Each modifier then gets its own " WITH " prefix.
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
  // The window list is built once as a lambda so it can be written either before or after QUALIFY,
  // as window_before_qualify says.
  auto windows = [&] {
    if (s.windows.empty()) return;
    o.append(" WINDOW ");
    for (uint32_t i = 0; i < s.windows.size(); ++i) {
      if (i) o.append(", ");
      ident(s.windows[i].name);
      o.append(" AS ");
      const WindowSpec& w = *s.windows[i].spec;
      // A window that only names a base window and adds no partition, order or frame is written as
      // the bare name, for example "w2 AS w1", instead of a parenthesised spec.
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
  // This is the trailing INTO, used when select did not already write it before FROM.
  if (!s.into.empty() && !s.into_before_from) {
    o.append(" INTO ");
    o.append(s.into);
  }
}

void Renderer::set_expr(const SetExpr& b) {
  switch (b.kind) {
    case SetExprKind::Select: select(b.cast<Select>()); return;
    case SetExprKind::Parenthesized:
      o.push_back('(');
      query(*b.cast<ParenthesizedQuery>().query);
      o.push_back(')');
      return;
    case SetExprKind::SetOperation: {
      // Long UNION chains nest to the left: render that spine with a loop.
      std::vector<const SetOperation*> spine;
      const SetExpr* cur = &b;
      // Walk down the left operands, collecting each SetOperation until a non-operation body is
      // reached. "a UNION ALL b UNION c" is held as ((a UNION ALL b) UNION c), so the spine is
      // [outer, inner] and the leaf is a.
      while (cur->kind == SetExprKind::SetOperation) {
        spine.push_back(&cur->cast<SetOperation>());
        cur = spine.back()->left;
      }
      set_expr(*cur);
      // The leaf is written first, then the spine is walked in reverse. In the example this
      // appends " UNION ALL b" and then " UNION c", so recursion depth does not grow with chain
      // length on the left.
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) set_operation_rest(**it);
      return;
    }
    case SetExprKind::Values: {
      const auto& v = b.cast<Values>();
      o.append("VALUES ");
      for (uint32_t i = 0; i < v.rows.size(); ++i) {
        if (i) o.append(", ");
        // An explicit ROW keyword always brings parentheses, even when row_parens is not set.
        if (v.explicit_row) o.append("ROW");
        if (v.row_parens || v.explicit_row) o.push_back('(');
        exprs(v.rows[i]);
        if (v.row_parens || v.explicit_row) o.push_back(')');
      }
      return;
    }
    // The DML body's text is appended as stored. The PostgreSQL test expects "delete from t where
    // x < 1 returning *" in lower case, with the comment gone.
    case SetExprKind::Dml: o.append(b.cast<DmlBody>().text); return;
    case SetExprKind::Table:
      o.append("TABLE ");
      object_name(b.cast<TableStatement>().name);
      return;
  }
}

// Writes only the operator, its quantifier and the right operand. The caller must already have
// written the left operand.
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
  // The right operand goes back through set_expr, so operations nested on the right side are
  // rendered by recursion.
  set_expr(*s.right);
}

void Renderer::query(const Query& q) {
  if (q.with) {
    // A WITH clause is written in front of the body. Each CTE has its name, optional column list,
    // optional USING KEY and a parenthesised query.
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
      // materialized has three states. 1 writes MATERIALIZED, 0 writes NOT MATERIALIZED, and any
      // other value writes nothing.
      if (c.materialized == 1) o.append("MATERIALIZED ");
      if (c.materialized == 0) o.append("NOT MATERIALIZED ");
      o.push_back('(');
      query(*c.query);
      o.push_back(')');
      // search_cycle is raw text placed after the closing parenthesis of the CTE.
      if (!c.search_cycle.empty()) {
        o.push_back(' ');
        o.append(c.search_cycle);
      }
    }
    o.push_back(' ');
  }
  set_expr(*q.body);
  // ORDER BY ALL takes precedence over the order_by list. Its asc and nulls_first fields use a
  // negative value for "not given". For example asc = 0 appends " DESC", and asc = -1 appends
  // nothing.
  if (q.order_by_all) {
    o.append(" ORDER BY ALL");
    const OrderByExpr& all = q.order_by_all_options;
    if (all.asc >= 0) o.append(all.asc ? " ASC" : " DESC");
    if (all.nulls_first >= 0) o.append(all.nulls_first ? " NULLS FIRST" : " NULLS LAST");
  } else if (!q.order_by.empty()) {
    o.append(" ORDER BY ");
    order_by(q.order_by);
  }
  // MySQL comma form puts the offset first: "LIMIT 5, 10" has offset 5 and limit 10. Both q.offset
  // and q.limit must be set for this path.
  if (q.limit_comma) {
    o.append(" LIMIT ");
    expr(*q.offset);
    o.append(", ");
    expr(*q.limit);
  } else {
    // LIMIT ALL and LIMIT expr are separate flags, and both are written if both are set.
    if (q.limit_all) o.append(" LIMIT ALL");
    if (q.limit) {
      o.append(" LIMIT ");
      expr(*q.limit);
      // The percent sign attaches right after the limit, giving "LIMIT 10%".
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
    // Without a quantity the clause reads "FETCH FIRST ROWS ONLY". With one, the trailing space
    // sits before ROWS.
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
      // Every locking word gets a leading space except the "," word, which attaches straight to
      // the word before it.
      if (w.value != ",") o.push_back(' ');
      word(w);
    }
  }
}

}  // namespace tovu::sql::detail
