#!/usr/bin/env python3
"""A stand-in for dbt, for tests and the bundled example: no warehouse, no Jinja engine.

`compile` reads the project in the working directory and writes target/manifest.json (or the
--target-path given): every models/**/*.sql becomes a model whose compiled_code is the SQL with
{{ ref('x') }} and {{ source('s', 't') }} replaced by relation names and {{ config(...) }}
removed; seeds/*.csv become seeds; sources and column data types come from models/**/*.yml
(a small subset of dbt's schema files, parsed with PyYAML when present, else ignored).
`deps`, `--version`, `show` and `run-operation` print something plausible.

Environment knobs for tests:
  FAKE_DBT_LOG=path      append one line per call: cwd and the argument list (JSON)
  FAKE_DBT_FAIL=sub      exit 1 with output on both streams when running that subcommand
  FAKE_DBT_VERSION=text  what --version prints
  FAKE_DBT_SHOW=text     what show prints
  FAKE_DBT_RUN_OPERATION=text  what run-operation prints
  FAKE_DBT_RUN_OPERATION_ANSWERS=path  a JSON list of answers, one taken per run-operation call
                         (the file is rewritten without it): a text is printed on standard output
                         as it is; an object may give "stdout", "stderr" and "exit"
  FAKE_DBT_EXISTING=names  comma-separated relation identifiers that exist: run-operation then
                         answers like the relation-existence macro would
  FAKE_DBT_MACRO_SNAPSHOT=dir  run-operation copies the project's macros/*.sql files there
  FAKE_DBT_HANG=sub      when running that subcommand, append "started <sub>" to the file
                         FAKE_DBT_SIGNALS names, then wait (at most two minutes) for SIGINT,
                         SIGTERM or SIGHUP; every one received is appended as "signal <number>".
                         The first ends the wait; half a second later (time for a second
                         delivery to show) it exits with 128 + that number
  FAKE_DBT_SLOW=seconds  sleep that long before running any subcommand (not --version), as a
                         real project's dbt takes minutes

run-operation fails, as dbt does, when no macros/**/*.sql file defines the macro it is asked for.
"""
import glob
import json
import os
import re
import shutil
import signal
import sys
import time

DATABASE = "analytics"
SCHEMA = "main"


def log_call(args):
    path = os.environ.get("FAKE_DBT_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps({"cwd": os.getcwd(), "args": args}) + "\n")


def project_name():
    try:
        with open("dbt_project.yml", encoding="utf-8") as f:
            for line in f:
                m = re.match(r"\s*name:\s*['\"]?([A-Za-z0-9_]+)", line)
                if m:
                    return m.group(1)
    except OSError:
        pass
    return "project"


def load_yaml_files():
    docs = []
    try:
        import yaml  # type: ignore
    except ImportError:
        return docs
    for path in sorted(glob.glob("models/**/*.yml", recursive=True)):
        with open(path, encoding="utf-8") as f:
            doc = yaml.safe_load(f) or {}
        docs.append(doc)
    return docs


def compile_project(target_path):
    pkg = project_name()
    nodes = {}
    sources = {}
    column_docs = {}
    for doc in load_yaml_files():
        for src in doc.get("sources", []) or []:
            for table in src.get("tables", []) or []:
                uid = f"source.{pkg}.{src['name']}.{table['name']}"
                sources[uid] = {
                    "unique_id": uid,
                    "resource_type": "source",
                    "name": table["name"],
                    "source_name": src["name"],
                    "package_name": pkg,
                    "database": src.get("database", "raw"),
                    "schema": src.get("schema", src["name"]),
                    "identifier": table.get("identifier", table["name"]),
                }
        for model in doc.get("models", []) or []:
            cols = {}
            for col in model.get("columns", []) or []:
                cols[col["name"]] = {"name": col["name"], "data_type": col.get("data_type")}
            column_docs[model["name"]] = cols

    for path in sorted(glob.glob("models/**/*.sql", recursive=True)):
        name = os.path.splitext(os.path.basename(path))[0]
        with open(path, encoding="utf-8") as f:
            raw = f.read()
        deps = []
        materialized = "view"
        m = re.search(r"\{\{\s*config\((.*?)\)\s*\}\}", raw, re.S)
        if m:
            mm = re.search(r"materialized\s*=\s*['\"](\w+)['\"]", m.group(1))
            if mm:
                materialized = mm.group(1)

        def ref(match):
            target = match.group(1)
            deps.append(("ref", target))
            return f'"{DATABASE}"."{SCHEMA}"."{target}"'

        def source(match):
            deps.append(("source", f"{match.group(1)}.{match.group(2)}"))
            uid = f"source.{pkg}.{match.group(1)}.{match.group(2)}"
            s = sources.get(uid, {"database": "raw", "schema": match.group(1),
                                  "identifier": match.group(2)})
            return f'"{s["database"]}"."{s["schema"]}"."{s["identifier"]}"'

        compiled = re.sub(r"\{\{\s*config\(.*?\)\s*\}\}\s*", "", raw, flags=re.S)
        compiled = re.sub(r"\{\{\s*ref\(\s*['\"](\w+)['\"]\s*\)\s*\}\}", ref, compiled)
        compiled = re.sub(
            r"\{\{\s*source\(\s*['\"](\w+)['\"]\s*,\s*['\"](\w+)['\"]\s*\)\s*\}\}", source, compiled)
        uid = f"model.{pkg}.{name}"
        nodes[uid] = {
            "unique_id": uid,
            "resource_type": "model",
            "name": name,
            "package_name": pkg,
            "path": os.path.relpath(path, "models"),
            "database": DATABASE,
            "schema": SCHEMA,
            "alias": name,
            "config": {"materialized": materialized},
            "columns": column_docs.get(name, {}),
            "raw_code": raw,
            "compiled_code": compiled,
            "_deps": deps,
        }
    for path in sorted(glob.glob("seeds/**/*.csv", recursive=True)):
        name = os.path.splitext(os.path.basename(path))[0]
        uid = f"seed.{pkg}.{name}"
        nodes[uid] = {
            "unique_id": uid,
            "resource_type": "seed",
            "name": name,
            "package_name": pkg,
            "database": DATABASE,
            "schema": SCHEMA,
            "alias": name,
            "config": {"materialized": "seed"},
            "columns": {},
            "depends_on": {"nodes": []},
        }
    by_name = {n["name"]: uid for uid, n in nodes.items()}
    for uid, node in nodes.items():
        if "_deps" not in node:
            continue
        resolved = []
        for kind, target in node.pop("_deps"):
            if kind == "ref" and target in by_name:
                resolved.append(by_name[target])
            elif kind == "source":
                resolved.append(f"source.{pkg}.{target}")
        node["depends_on"] = {"nodes": resolved, "macros": []}
    manifest = {
        "metadata": {
            "dbt_schema_version": "https://schemas.getdbt.com/dbt/manifest/v12.json",
            "dbt_version": "1.8.0",
            "adapter_type": os.environ.get("FAKE_DBT_ADAPTER", "duckdb"),
        },
        "nodes": nodes,
        "sources": sources,
        "macros": {},
    }
    os.makedirs(target_path, exist_ok=True)
    with open(os.path.join(target_path, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2, sort_keys=True)
        f.write("\n")


def defines_macro(name):
    pattern = re.compile(r"\{%-?\s*macro\s+" + re.escape(name) + r"\s*\(")
    for path in glob.glob("macros/**/*.sql", recursive=True):
        with open(path, encoding="utf-8", errors="replace") as f:
            if pattern.search(f.read()):
                return True
    return False


def next_answer():
    path = os.environ.get("FAKE_DBT_RUN_OPERATION_ANSWERS")
    if not path:
        return None
    with open(path, encoding="utf-8") as f:
        answers = json.load(f)
    if not answers:
        return None
    with open(path, "w", encoding="utf-8") as f:
        json.dump(answers[1:], f)
    return answers[0]


def run_operation(args):
    macro = args[0] if args else ""
    snapshot = os.environ.get("FAKE_DBT_MACRO_SNAPSHOT")
    if snapshot:
        os.makedirs(snapshot, exist_ok=True)
        for path in glob.glob("macros/*.sql"):
            shutil.copy(path, snapshot)
    if not defines_macro(macro):
        print("Running with dbt=1.8.0")
        print(f"Runtime Error\n  dbt could not find a macro with the name '{macro}' in any package",
              file=sys.stderr)
        return 1
    answer = next_answer()
    if isinstance(answer, str):
        sys.stdout.write(answer)
        return 0
    if isinstance(answer, dict):
        sys.stdout.write(answer.get("stdout", ""))
        sys.stderr.write(answer.get("stderr", ""))
        return int(answer.get("exit", 0))
    existing = os.environ.get("FAKE_DBT_EXISTING")
    if existing is not None:
        macro_args = {}
        if "--args" in args and args.index("--args") + 1 < len(args):
            macro_args = json.loads(args[args.index("--args") + 1])
        found = macro_args.get("relation_identifier") in existing.split(",")
        print("Running with dbt=1.8.0")
        print("12:00:00  TOVU_RELATION_EXISTS_RESULT:" + ("true" if found else "false"))
        return 0
    print(os.environ.get("FAKE_DBT_RUN_OPERATION", ""))
    return 0


def hang(sub):
    path = os.environ.get("FAKE_DBT_SIGNALS")
    received = []

    def record(line):
        if path:
            with open(path, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def on_signal(signum, _frame):
        received.append(signum)
        record(f"signal {signum}")

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, on_signal)
    record(f"started {sub}")
    print(f"Running with dbt=1.8.0\n{sub} waiting")
    deadline = time.monotonic() + 120
    while not received and time.monotonic() < deadline:
        time.sleep(0.05)
    if not received:
        record("timed out")
        return 3
    time.sleep(0.5)
    print(f"{sub} interrupted", file=sys.stderr)
    return 128 + received[0]


def main():
    args = sys.argv[1:]
    log_call(args)
    if args[:1] == ["--version"]:
        print(os.environ.get("FAKE_DBT_VERSION", "Core:\n  - installed: 1.8.0"))
        return 0
    sub = args[0] if args else ""
    if os.environ.get("FAKE_DBT_SLOW"):
        time.sleep(float(os.environ["FAKE_DBT_SLOW"]))
    if os.environ.get("FAKE_DBT_FAIL") == sub:
        print(f"Running with dbt=1.8.0\nCompilation Error in {sub}")
        print(f"{sub} failed on purpose", file=sys.stderr)
        return 1
    if os.environ.get("FAKE_DBT_HANG") == sub:
        return hang(sub)
    if sub == "deps":
        print("Installing packages")
        return 0
    if sub == "compile":
        target = "target"
        for i, a in enumerate(args):
            if a == "--target-path" and i + 1 < len(args):
                target = args[i + 1]
            elif a.startswith("--target-path="):
                target = a.split("=", 1)[1]
        compile_project(target)
        print("Running with dbt=1.8.0\nFound models\nDone.")
        return 0
    if sub == "show":
        print(os.environ.get("FAKE_DBT_SHOW", "| id |\n| -- |\n| 1  |"))
        return 0
    if sub == "run-operation":
        return run_operation(args[1:])
    print(f"fake dbt: unknown subcommand {sub}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
