// `check` stops a change that removes a column a downstream model still names anywhere in its
// statement, not only where the column's value reaches an output column: join keys, filters,
// grouping, windows, conditions, subqueries, CTEs. The built binary, manifests written by the
// test, `--state`; and the bundled example compiled by the fake dbt.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/process/process.h"
#include "lib/test_support/files.h"
#include "lib/test_support/run_program.h"
#include "lib/test_support/temp_dir.h"
#include "lib/test_support/tovu_binary.h"

namespace {
namespace fs = std::filesystem;
using tovu::process::Command;
using tovu::test_support::Outcome;
using tovu::test_support::read_file;
using tovu::test_support::run_program;
using tovu::test_support::run_tovu;
using tovu::test_support::TempDir;
using tovu::test_support::write_file;

// Source root fixed at build time, used to find the bundled example and the fake dbt script.
const fs::path kSource = TOVU_SOURCE_DIR;

// GIT_CEILING_DIRECTORIES stops git's repository search at `ceiling`, so a repository around the
// temp directory is not picked up.
Outcome tovu(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& ceiling) {
  return run_tovu(args, {.cwd = cwd, .set = {"GIT_CEILING_DIRECTORIES=" + ceiling.string()}});
}

// One model of a manifest: relation db.s.<name>, depending on `deps` (model names).
std::string model(const std::string& name, const std::string& sql,
                  const std::vector<std::string>& deps) {
  // Builds the depends_on list: deps {"up", "other"} gives "model.p.up", "model.p.other", because
  // the first entry opens without a comma and each later one starts with ", ".
  std::string list;
  for (const auto& d : deps) list += (list.empty() ? "\"model.p." : ", \"model.p.") + d + "\"";
  // name and sql go into the JSON as they are, with no escaping, so test SQL must contain no
  // double quotes or backslashes.
  return "\"model.p." + name + "\": {\"unique_id\": \"model.p." + name +
         "\", \"resource_type\": \"model\", \"name\": \"" + name +
         "\", \"database\": \"db\", \"schema\": \"s\", \"alias\": \"" + name +
         "\", \"depends_on\": {\"nodes\": [" + list + "]}, \"compiled_code\": \"" + sql + "\"}";
}

// Three models. `other` is fixed and also has a customer_id column, which lets a case name a
// same-named column that the change does not touch. `down` depends on both `up` and `other`.
std::string manifest(const std::string& adapter, const std::string& up, const std::string& down) {
  return "{\"metadata\": {\"adapter_type\": \"" + adapter + "\"}, \"nodes\": {" +
         model("up", up, {}) + ", " + model("other", "select 1 as id, 2 as customer_id", {}) +
         ", " + model("down", down, {"up", "other"}) + "}, \"sources\": {}}";
}

// Baseline upstream shape. The after shape differs only by dropping customer_id, so customer_id is
// the only removed column in every case.
const char* kUpBefore = "select 1 as id, 2 as customer_id, 'x' as status, 3 as amount";
const char* kUpAfter = "select 1 as id, 'x' as status, 3 as amount";
// A CASE condition is also an origin of the column it computes: that line names the column.
const char* kBreaking =
    "  model model.p.down:\n    [BREAKING] customer_id removed from model model.p.up breaks reference "
    "via ";

// One test case. clause labels failures through SCOPED_TRACE, and down is the downstream SQL that
// goes into both manifests unless down_after replaces it in the current one.
struct Shape {
  const char* clause;
  const char* down;
  const char* down_after = nullptr;  // the downstream model after the change, when it changes too
  // Only the lateral flatten case overrides this, with snowflake.
  const char* adapter = "duckdb";
};

// Writes the baseline manifest, with the before upstream, and the current manifest, with the after
// upstream, straight into target/. The current one is never compiled, and check is run with
// --allow-stale-manifest against the baseline.
Outcome check_removal(const Shape& shape) {
  TempDir tmp;
  const fs::path project = tmp.path() / "p";
  write_file(project / "dbt_project.yml", "name: p\n");
  write_file(project / "baseline.json", manifest(shape.adapter, kUpBefore, shape.down));
  write_file(project / "target/manifest.json",
             manifest(shape.adapter, kUpAfter, shape.down_after ? shape.down_after : shape.down));
  // Runs in the project with the git ceiling at the temp root.
  return tovu({"check", "--state", "baseline.json", "--allow-stale-manifest", "--no-color"},
              project, tmp.path());
}

// Each shape names customer_id only outside a plain projection into an output column, and each
// must exit 1 with a BREAKING line for down and both models listed as impacted.
TEST(ReferencedColumn, RemovingAColumnADownstreamStatementNamesFailsTheCheck) {
  const Shape shapes[] = {
      {"join ON", "select u.id from db.s.up u join db.s.other o on o.id = u.customer_id"},
      {"join USING", "select id from db.s.up join db.s.other using (customer_id)"},
      {"lateral subquery",
       "select u.id, l.c from db.s.up u, lateral (select u.customer_id + 1 as c) l"},
      {"lateral table function",
       "select u.id, f.value from db.s.up u, lateral flatten(input => u.customer_id) f", nullptr,
       "snowflake"},
      {"WHERE", "select id from db.s.up where customer_id > 0"},
      {"GROUP BY", "select count(*) as n from db.s.up group by customer_id"},
      {"HAVING",
       "select status, count(*) as n from db.s.up group by status having max(customer_id) > 0"},
      {"QUALIFY", "select id from db.s.up qualify customer_id > 1"},
      {"WINDOW clause",
       "select id, row_number() over w as rn from db.s.up window w as (partition by customer_id)"},
      {"window PARTITION BY",
       "select id, rank() over (partition by customer_id order by id) as r from db.s.up"},
      {"window ORDER BY", "select id, rank() over (order by customer_id) as r from db.s.up"},
      {"window argument", "select id, lag(customer_id) over (order by id) as prev from db.s.up"},
      {"ORDER BY", "select id from db.s.up order by customer_id"},
      {"CASE condition",
       "select case when customer_id > 0 then 'a' else 'b' end as kind from db.s.up"},
      {"IN list", "select customer_id in (1, 2) as vip from db.s.up"},
      {"LIKE", "select cast(customer_id as varchar) like '1%' as ones from db.s.up"},
      {"IS NULL", "select customer_id is null as anonymous from db.s.up"},
      {"BETWEEN", "select customer_id between 1 and 9 as small from db.s.up"},
      {"CTE column not in the output",
       "with c as (select id, customer_id from db.s.up) select id from c"},
      {"derived table column not in the output",
       "select id from (select id, customer_id from db.s.up) d"},
      {"dbt ephemeral nested CTE",
       "with __dbt__cte__eph as (with src as (select * from db.s.up) select id, customer_id from src) "
       "select id from __dbt__cte__eph"},
      {"correlated EXISTS",
       "select u.id from db.s.up u where exists (select 1 from db.s.other o where o.id = u.customer_id)"},
      {"scalar subquery",
       "select u.id, (select max(o.id) from db.s.other o where o.customer_id = u.customer_id) as m "
       "from db.s.up u"},
      {"IN subquery", "select id from db.s.up where customer_id in (select id from db.s.other)"},
  };
  // Every shape gets a fresh TempDir through check_removal, so the cases share no files.
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.clause);
    const Outcome r = check_removal(shape);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Only the prefix up to "via " is matched, because the reference text after it differs from
    // shape to shape.
    EXPECT_NE(r.out.find(kBreaking), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Impacted models: up, down\n"), std::string::npos) << r.out;
  }
}

// Each shape names customer_id, or an alias of that name, without reaching up's removed column, so
// check must exit 0 and print no BREAKING line.
TEST(ReferencedColumn, NamesThatDoNotReachTheRemovedColumnStaySilent) {
  const Shape shapes[] = {
      {"same-named column of another relation",
       "select u.id from db.s.up u join db.s.other o on o.id = u.id where o.customer_id > 0"},
      {"reference dropped in the same change", "select id from db.s.up where customer_id > 0",
       "select id from db.s.up"},
      {"output alias in ORDER BY",
       "select id, status as customer_id from db.s.up order by customer_id"},
      {"output alias in GROUP BY",
       "select coalesce(status, 'x') as customer_id, count(*) as n from db.s.up group by customer_id"},
      {"no reference at all", "select id, status from db.s.up"},
      // The join then runs on the columns the two sides still share.
      {"NATURAL join", "select id from db.s.up natural join db.s.other"},
  };
  // Same per-shape loop as above, with the opposite expectations.
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.clause);
    const Outcome r = check_removal(shape);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("[BREAKING]"), std::string::npos) << r.out;
  }
}

// The bundled example: `orders` stops selecting customer_id, which `customers` still joins on.
TEST(ReferencedColumn, ExampleJoinKeyRemovalIsBreaking) {
  // Copies the bundled example so the edit and the recompile do not touch the source tree.
  TempDir tmp;
  const fs::path project = tmp.path() / "shop";
  fs::copy(kSource / "examples" / "shop", project, fs::copy_options::recursive);
  fs::remove_all(project / "target" / "tovu");
  // Snapshots the example's compiled manifest as the baseline before orders.sql is edited.
  fs::copy_file(project / "target/manifest.json", tmp.path() / "before.json");
  const fs::path orders = project / "models/marts/orders.sql";
  std::string sql = read_file(orders);
  const std::string line = "    o.customer_id,\n";
  // Guards the edit below: if the example no longer has this exact line, the test stops instead of
  // checking an unchanged project.
  ASSERT_NE(sql.find(line), std::string::npos);
  sql.erase(sql.find(line), line.size());
  write_file(orders, sql);
  // Recompiles the edited project with the fake dbt so that target/manifest.json reflects the
  // removed column.
  const Outcome compile = run_program(
      Command{"python3", {(kSource / "tools" / "fake_dbt.py").string(), "compile"}, project});
  ASSERT_EQ(compile.status, 0) << compile.err;

  const Outcome r = tovu({"check", "--state", (tmp.path() / "before.json").string(), "--no-color"},
                         project, tmp.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Unlike the synthetic cases, this matches the whole line, including the reference and the rule
  // id in parentheses.
  EXPECT_NE(
      r.out.find("  model model.shop.customers:\n    [BREAKING] customer_id removed from model "
                 "model.shop.orders breaks reference via customer_id "
                 "(column-removed-with-active-references)\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Impacted models: orders, customers\n"), std::string::npos) << r.out;
  // The recommended build lists both models in the same order as the impacted list.
  EXPECT_NE(r.out.find("  Build: orders, customers\n"), std::string::npos) << r.out;
}

}  // namespace
