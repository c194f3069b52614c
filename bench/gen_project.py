#!/usr/bin/env python3
"""Writes a synthetic compiled dbt project for the benchmarks.

    bench/gen_project.py OUT [--models N] [--dialect D] [--change-percent P] [--catalog] [--seed S]

OUT receives dbt_project.yml, baseline/manifest.json (the project before a change) and
target/manifest.json (after it: P percent of the models edited -- columns added or dropped,
expressions rewritten, joins loosened), and with --catalog a catalog.json beside each manifest.
Models come in three layers: staging models over sources, intermediate models joining two staged
models and a seed, and marts aggregating one upstream model; their compiled SQL uses CTE chains,
joins, window functions, CASE, casts and, per dialect, struct building and semi-structured access.
The manifests also carry the bulk real ones do (descriptions, raw code, configs, tests, macros,
parent and child maps), so that readers are measured on realistic JSON: 1,000 models make about
10 MB per manifest. The same arguments always write the same files.
"""
import argparse
import json
import os
import random

# integer, text, timestamp and float type names per dialect
TYPES = {
    "bigquery": ("int64", "string", "timestamp", "float64"),
    "databricks": ("bigint", "string", "timestamp", "double"),
    "duckdb": ("bigint", "varchar", "timestamp", "double"),
    "postgres": ("bigint", "text", "timestamp", "double precision"),
    "snowflake": ("number(38,0)", "varchar", "timestamp_ntz", "float"),
}
WORDS = ("account amount channel cohort customer event invoice item margin order payment product "
         "refund region revenue session shipment status user").split()
PACKAGE = "bench_shop"
DATABASE = "analytics"
SCHEMA = "prod"


def relation(dialect, *parts):
    if dialect == "bigquery":
        return "`%s`" % ".".join(parts)
    if dialect == "databricks":
        return ".".join("`%s`" % p for p in parts)
    return ".".join('"%s"' % p for p in parts)


def make_struct(dialect, a, b):
    return {
        "bigquery": "struct({a} as part_a, {b} as part_b)",
        "databricks": "named_struct('part_a', {a}, 'part_b', {b})",
        "duckdb": "{{'part_a': {a}, 'part_b': {b}}}",
        "snowflake": "object_construct('part_a', {a}, 'part_b', {b})",
    }.get(dialect, "row({a}, {b})").format(a=a, b=b)


def json_field(dialect, column):
    return {
        "bigquery": "json_value({c}, '$.meta.key')",
        "databricks": "get_json_object({c}, '$.meta.key')",
        "duckdb": "{c}->>'$.meta.key'",
        "snowflake": "{c}:meta.key::varchar",
    }.get(dialect, "{c}->>'key'").format(c=column)


class Project:
    def __init__(self, options):
        self.o = options
        self.random = random.Random(options.seed)
        self.int_t, self.text_t, self.time_t, self.float_t = TYPES[options.dialect]
        self.sources = {}
        self.seeds = {}
        self.models = []

    def prose(self, n):
        return " ".join(self.random.choice(WORDS) for _ in range(n))

    def rel(self, *parts):
        return relation(self.o.dialect, *parts)

    def generate(self):
        n = self.o.models
        for i in range(max(4, n // 10)):
            extra = ["extra_%d" % k for k in range(self.random.randint(2, 12))]
            self.sources["source.%s.raw.raw_%d" % (PACKAGE, i)] = {
                "name": "raw_%d" % i,
                "columns": ["id", "customer_id", "amount", "status", "created_at", "payload"] + extra,
            }
        for i in range(max(2, n // 50)):
            self.seeds["seed.%s.lookup_%d" % (PACKAGE, i)] = {
                "name": "lookup_%d" % i, "columns": ["code", "label", "rank"]}
        staging = max(1, n * 4 // 10)
        joins = max(1, n * 3 // 10)
        for i in range(n):
            if i < staging:
                self.models.append(self.staging(i))
            elif i < staging + joins:
                self.models.append(self.joining(i, self.models[:staging]))
            else:
                self.models.append(self.mart(i, self.models[:staging + joins]))

    def model(self, name, sql, columns, parents, materialized):
        return {"id": "model.%s.%s" % (PACKAGE, name), "name": name, "sql": sql,
                "columns": columns, "parents": parents, "materialized": materialized}

    def staging(self, i):
        source_id = self.random.choice(sorted(self.sources))
        source = self.sources[source_id]
        key = "%s_key" % source["name"]
        extra = source["columns"][6:]
        select = ["id as %s" % key, "customer_id", "cast(amount as %s) as amount" % self.float_t,
                  "lower(trim(status)) as status",
                  "cast(created_at as %s) as created_at" % self.time_t,
                  "%s as payload_key" % json_field(self.o.dialect, "payload")]
        select += ["nullif(%s, '') as %s" % (c, c) for c in extra]
        sql = ("with src as (\n    select * from {rel}\n),\n\ncleaned as (\n    select\n        {items}\n"
               "    from src\n    where id is not null\n)\n\nselect * from cleaned").format(
                   rel=self.rel("raw_db", "raw", source["name"]), items=",\n        ".join(select))
        columns = [key, "customer_id", "amount", "status", "created_at", "payload_key"] + extra
        return self.model("stg_%d" % i, sql, columns, [source_id], "view")

    def joining(self, i, staged):
        left, right = self.random.sample(staged, 2)
        seed_id = self.random.choice(sorted(self.seeds))
        join = self.random.choice(["inner join", "left join", "left join", "full outer join"])
        select = [
            "a.%s as id" % left["columns"][0], "a.customer_id", "a.amount",
            "b.amount as other_amount", "coalesce(a.status, b.status, 'unknown') as status",
            "case when a.amount > 100 then 'large' when a.amount > 10 then 'medium' "
            "else 'small' end as size_band",
            "a.amount - coalesce(b.amount, 0) as amount_delta", "k.label as segment",
            "row_number() over (partition by a.customer_id order by a.created_at desc) as recency",
            "%s as status_pair" % make_struct(self.o.dialect, "a.status", "a.amount"),
        ]
        sql = ("with a as (\n    select * from {l}\n),\nb as (\n    select * from {r}\n),\n"
               "k as (\n    select * from {k}\n)\nselect\n    {items}\nfrom a\n{join} b on "
               "a.customer_id = b.customer_id\nleft join k on k.code = a.status").format(
                   l=self.rel(DATABASE, SCHEMA, left["name"]),
                   r=self.rel(DATABASE, SCHEMA, right["name"]),
                   k=self.rel(DATABASE, SCHEMA, self.seeds[seed_id]["name"]),
                   items=",\n    ".join(select), join=join)
        columns = ["id", "customer_id", "amount", "other_amount", "status", "size_band",
                   "amount_delta", "segment", "recency", "status_pair"]
        return self.model("int_%d" % i, sql, columns, [left["id"], right["id"], seed_id], "table")

    def mart(self, i, upstream):
        base = self.random.choice(upstream)
        first = "created_at" if "created_at" in base["columns"] else "amount"
        select = ["customer_id", "count(*) as row_count", "sum(amount) as total_amount",
                  "avg(amount) as mean_amount", "max(amount) as top_amount",
                  "min(%s) as first_seen" % first]
        sql = ("with base as (\n    select * from {rel}\n),\n\nrolled as (\n    select\n        "
               "{items}\n    from base\n    group by 1\n)\n\nselect * from rolled").format(
                   rel=self.rel(DATABASE, SCHEMA, base["name"]), items=",\n        ".join(select))
        columns = ["customer_id", "row_count", "total_amount", "mean_amount", "top_amount",
                   "first_seen"]
        materialized = self.random.choice(["table", "incremental", "view"])
        return self.model("fct_%d" % i, sql, columns, [base["id"]], materialized)

    def edit(self):
        """Changes a share of the models the way pull requests do; returns how many."""
        edited = 0
        for index, m in enumerate(self.models):
            if self.random.random() * 100 >= self.o.change_percent:
                continue
            m = dict(m)
            kind = self.random.choice(["add", "rewrite", "loosen", "drop"])
            if kind == "add" and m["name"].startswith("int_"):
                m["sql"] = m["sql"].replace("select\n", "select\n    true as is_new,\n", 1)
                m["columns"] = ["is_new"] + m["columns"]
            elif kind == "rewrite":
                m["sql"] = m["sql"].replace("then 'large'", "then 'huge'")
            elif kind == "loosen":
                m["sql"] = m["sql"].replace("inner join", "left join")
            elif kind == "drop" and m["name"].startswith("stg_"):
                m["sql"] = m["sql"].replace("        customer_id,\n", "", 1)
                m["columns"] = [c for c in m["columns"] if c != "customer_id"]
            self.models[index] = m
            edited += 1
        return edited

    def model_node(self, m):
        known_types = {"customer_id": self.int_t, "row_count": self.int_t, "amount": self.float_t}
        columns = {c: {"name": c, "description": self.prose(12), "meta": {},
                       "data_type": known_types.get(c), "constraints": [], "quote": None,
                       "tags": [], "granularity": None} for c in m["columns"]}
        layer = m["name"].split("_")[0]
        path = "%s/%s.sql" % (layer, m["name"])
        return {
            "database": DATABASE, "schema": SCHEMA, "name": m["name"], "resource_type": "model",
            "package_name": PACKAGE, "path": path, "original_file_path": "models/" + path,
            "unique_id": m["id"], "fqn": [PACKAGE, layer, m["name"]], "alias": m["name"],
            "checksum": {"name": "sha256", "checksum": "%064x" % self.random.getrandbits(256)},
            "config": {"enabled": True, "alias": None, "schema": None, "database": None,
                       "tags": [], "meta": {}, "group": None, "materialized": m["materialized"],
                       "incremental_strategy": None, "persist_docs": {}, "post-hook": [],
                       "pre-hook": [], "quoting": {}, "column_types": {}, "full_refresh": None,
                       "unique_key": None, "on_schema_change": "ignore",
                       "on_configuration_change": "apply", "grants": {}, "packages": [],
                       "docs": {"show": True, "node_color": None},
                       "contract": {"enforced": False, "alias_types": True},
                       "access": "protected"},
            "tags": [], "description": self.prose(40), "columns": columns,
            "meta": {"owner": "data", "tier": self.random.randint(1, 3)}, "group": None,
            "docs": {"show": True, "node_color": None},
            "patch_path": "%s://models/%s/schema.yml" % (PACKAGE, layer), "build_path": None,
            "unrendered_config": {"materialized": m["materialized"]},
            "created_at": 1.7e9 + self.random.random(),
            "relation_name": "%s.%s.%s" % (DATABASE, SCHEMA, m["name"]),
            "raw_code": "{{ config(materialized='%s') }}\n%s" % (m["materialized"], m["sql"]),
            "language": "sql",
            "refs": [{"name": p.rsplit(".", 1)[1], "package": None, "version": None}
                     for p in m["parents"] if p.startswith("model.")],
            "sources": [], "metrics": [],
            "depends_on": {"macros": ["macro.dbt.run_query"], "nodes": list(m["parents"])},
            "compiled_path": "target/compiled/%s/models/%s" % (PACKAGE, path), "compiled": True,
            "compiled_code": m["sql"], "extra_ctes_injected": True, "extra_ctes": [],
            "contract": {"enforced": False, "alias_types": True, "checksum": None},
            "access": "protected", "constraints": [], "version": None, "latest_version": None,
            "deprecation_date": None,
        }

    def manifest(self):
        nodes = {}
        for m in self.models:
            nodes[m["id"]] = self.model_node(m)
            for test in ("not_null", "unique"):
                test_id = "test.%s.%s_%s.%08x" % (PACKAGE, test, m["name"],
                                                  self.random.getrandbits(32))
                nodes[test_id] = {
                    "unique_id": test_id, "resource_type": "test",
                    "name": "%s_%s" % (test, m["name"]), "database": DATABASE,
                    "schema": SCHEMA + "_dbt_test__audit", "alias": "%s_%s" % (test, m["name"]),
                    "description": "", "columns": {},
                    "depends_on": {"macros": ["macro.dbt.test_" + test], "nodes": [m["id"]]},
                    "compiled_code": "select 1 from %s where false" % m["name"],
                    "config": {"materialized": "test", "severity": "ERROR"},
                    "test_metadata": {"name": test, "kwargs": {"column_name": m["columns"][0]}}}
        for seed_id, seed in self.seeds.items():
            nodes[seed_id] = {
                "unique_id": seed_id, "resource_type": "seed", "name": seed["name"],
                "database": DATABASE, "schema": SCHEMA, "alias": seed["name"],
                "config": {"materialized": "seed"}, "columns": {},
                "depends_on": {"macros": [], "nodes": []}, "description": self.prose(8)}
        sources = {}
        for source_id, source in self.sources.items():
            sources[source_id] = {
                "database": "raw_db", "schema": "raw", "name": source["name"],
                "resource_type": "source", "package_name": PACKAGE, "unique_id": source_id,
                "source_name": "raw", "identifier": source["name"],
                "description": self.prose(20), "loaded_at_field": "created_at",
                "columns": {c: {"name": c, "description": self.prose(6), "data_type": None}
                            for c in source["columns"]},
                "freshness": {"warn_after": {"count": 12, "period": "hour"}}}
        macros = {}
        for k in range(max(200, len(self.models) // 4)):
            macro_id = "macro.dbt.helper_%d" % k
            macros[macro_id] = {
                "name": "helper_%d" % k, "resource_type": "macro", "package_name": "dbt",
                "unique_id": macro_id, "description": "", "arguments": [],
                "depends_on": {"macros": []},
                "macro_sql": "{%% macro helper_%d(x) %%}{{ return(x) }}{%% endmacro %%}\n{# %s #}"
                             % (k, self.prose(60))}
        parent_map = {i: list(n.get("depends_on", {}).get("nodes", [])) for i, n in nodes.items()}
        child_map = {}
        for node_id, parents in parent_map.items():
            for parent in parents:
                child_map.setdefault(parent, []).append(node_id)
        return {
            "metadata": {"dbt_schema_version": "https://schemas.getdbt.com/dbt/manifest/v12.json",
                         "dbt_version": "1.9.0", "generated_at": "2026-01-01T00:00:00Z",
                         "invocation_id": "00000000-0000-0000-0000-000000000000", "env": {},
                         "project_name": PACKAGE, "adapter_type": self.o.dialect},
            "nodes": nodes, "sources": sources, "macros": macros, "docs": {}, "exposures": {},
            "metrics": {}, "groups": {}, "selectors": {}, "disabled": {},
            "parent_map": parent_map, "child_map": child_map, "group_map": {},
            "saved_queries": {}, "semantic_models": {}, "unit_tests": {},
        }

    def catalog(self):
        def table(columns):
            return {"metadata": {"type": "BASE TABLE"}, "stats": {}, "unique_id": None,
                    "columns": {c.upper(): {"type": "TEXT", "index": i + 1, "name": c,
                                            "comment": None} for i, c in enumerate(columns)}}
        nodes = {m["id"]: table(m["columns"]) for m in self.models}
        nodes.update({i: table(s["columns"]) for i, s in self.seeds.items()})
        return {"metadata": {"dbt_version": "1.9.0"}, "nodes": nodes, "errors": None,
                "sources": {i: table(s["columns"]) for i, s in self.sources.items()}}


def write_json(path, value, indent=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(value, f, indent=indent)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--models", type=int, default=1000)
    parser.add_argument("--dialect", default="snowflake", choices=sorted(TYPES))
    parser.add_argument("--change-percent", type=float, default=5.0)
    parser.add_argument("--catalog", action="store_true")
    parser.add_argument("--seed", type=int, default=7)
    options = parser.parse_args()

    project = Project(options)
    project.generate()
    os.makedirs(options.out, exist_ok=True)
    with open(os.path.join(options.out, "dbt_project.yml"), "w") as f:
        f.write("name: %s\nversion: '1.0.0'\nprofile: %s\n" % (PACKAGE, PACKAGE))
    for folder, edit in (("baseline", False), ("target", True)):
        edited = project.edit() if edit else 0
        write_json(os.path.join(options.out, folder, "manifest.json"), project.manifest(), 2)
        if options.catalog:
            write_json(os.path.join(options.out, folder, "catalog.json"), project.catalog())
    size = os.path.getsize(os.path.join(options.out, "target", "manifest.json"))
    print("%d models, %d edited, manifest %.1f MB, dialect %s"
          % (len(project.models), edited, size / 1e6, options.dialect))


if __name__ == "__main__":
    main()
