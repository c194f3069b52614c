// Regenerates the Parquet test files with real writers:
//   rust_*.parquet   the Rust arrow/parquet crates (through parquet-wasm), the writer family of dbt Fusion
//   duckdb_*.parquet DuckDB's own Parquet writer
// Usage: npm install && node generate.mjs            (test fixtures, small)
//        node generate.mjs --bench OUT.parquet ROWS  (a large column index for the benchmark)
//
// Every fixture holds the same rows, computed by row(i) below; the C++ tests recompute them with
// the same rules, so keep the two in step.
import { writeFileSync, readFileSync, copyFileSync, mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as arrow from 'apache-arrow';
import { createRequire } from 'node:module';
import { DuckDBInstance } from '@duckdb/node-api';

// parquet-wasm's Node build is CommonJS.
const pw = createRequire(import.meta.url)('parquet-wasm/node');

const here = dirname(fileURLToPath(import.meta.url));
const N = 40;
// DuckDB cuts row groups at multiples of its 2048-row vectors.
const N_DUCK = 2100;

function row(i) {
  return {
    unique_id: i % 11 === 10 ? null : `model.shop.m${i % 3}`,
    column_name: i % 13 === 12 ? null : `col_${i}_é`,
    column_index: i % 4 === 3 ? null : BigInt((i * 7) % 10),
    declared_type: i % 2 === 0 ? 'varchar' : 'integer',
    quote: i % 3 === 0,
    score: i * 0.5,
    tags: i % 5 === 0 ? null : Array.from({ length: i % 3 }, (_, k) => `t${k}`),
  };
}

function arrowTable(n, rowFn, withTags = true) {
  const cols = { unique_id: [], column_name: [], column_index: [], declared_type: [], quote: [], score: [], tags: [] };
  for (let i = 0; i < n; i++) {
    const r = rowFn(i);
    for (const k of Object.keys(cols)) cols[k].push(r[k]);
  }
  const vectors = {
    unique_id: arrow.vectorFromArray(cols.unique_id, new arrow.Utf8()),
    column_name: arrow.vectorFromArray(cols.column_name, new arrow.Utf8()),
    column_index: arrow.vectorFromArray(cols.column_index, new arrow.Int64()),
    declared_type: arrow.vectorFromArray(cols.declared_type, new arrow.Utf8()),
    quote: arrow.vectorFromArray(cols.quote, new arrow.Bool()),
    score: arrow.vectorFromArray(cols.score, new arrow.Float64()),
  };
  if (withTags) {
    vectors.tags = arrow.vectorFromArray(cols.tags, new arrow.List(new arrow.Field('item', new arrow.Utf8(), true)));
  }
  return new arrow.Table(vectors);
}

function writeRust(file, table, configure) {
  let b = new pw.WriterPropertiesBuilder();
  b = configure(b);
  const bytes = pw.writeParquet(pw.Table.fromIPCStream(arrow.tableToIPC(table, 'stream')), b.build());
  writeFileSync(file, bytes);
}

const C = pw.Compression;
const E = pw.Encoding;
const codecs = { uncompressed: C.UNCOMPRESSED, snappy: C.SNAPPY, gzip: C.GZIP, brotli: C.BROTLI, lz4: C.LZ4, lz4_raw: C.LZ4_RAW, zstd: C.ZSTD };

function fusionIndexTable() {
  const rows = [
    ['model.jaffle.orders', 'order_id', 0n, ['pk']],
    ['model.jaffle.orders', 'amount', 2n, []],
    ['model.jaffle.orders', 'customer_id', 1n, null],
    ['source.jaffle.raw.customers', 'id', 0n, ['a', 'b']],
    ['model.jaffle.orders', 'status', null, []],
  ];
  const text = (values) => arrow.vectorFromArray(values, new arrow.Utf8());
  const strings = new arrow.List(new arrow.Field('item', new arrow.Utf8(), true));
  const n = rows.length;
  const nulls = Array(n).fill(null);
  return new arrow.Table({
    unique_id: text(rows.map((r) => r[0])),
    column_name: text(rows.map((r) => r[1])),
    column_index: arrow.vectorFromArray(rows.map((r) => r[2]), new arrow.Int64()),
    declared_type: text(rows.map(() => 'varchar')),
    inferred_type: text(nulls),
    catalog_type: text(rows.map(() => 'VARCHAR')),
    data_type: text(nulls),
    description: text(rows.map((r) => `the ${r[1]}`)),
    label: text(nulls),
    expression: text(nulls),
    quote: arrow.vectorFromArray(rows.map(() => false), new arrow.Bool()),
    granularity: text(nulls),
    tags: arrow.vectorFromArray(rows.map((r) => r[3]), strings),
    classifiers: arrow.vectorFromArray(rows.map(() => []), strings),
    meta: text(rows.map(() => '{}')),
    column_constraints: text(rows.map(() => '[]')),
    tests: text(rows.map(() => '[]')),
    catalog_comment: text(nulls),
    ingested_at: arrow.vectorFromArray(rows.map(() => new Date(Date.UTC(2026, 0, 2))),
                                       new arrow.Timestamp(arrow.TimeUnit.MICROSECOND, 'UTC')),
  });
}

function repeatedFieldsTable() {
  const text = (values) => arrow.vectorFromArray(values, new arrow.Utf8());
  const int64 = (values) => arrow.vectorFromArray(values, new arrow.Int64());
  const columns = [
    ['unique_id', text(['model.p.a', 'model.p.a', null, 'model.p.c', 'model.p.a', 'model.p.d'])],
    ['column_name', text(['x', 'y', 'z', 'w', 'v', null])],
    ['column_index', int64([5n, 1n, 0n, null, 0n, 0n])],
    ['unique_id', text(['model.p.b', null, 'model.p.a', null, null, null])],
    ['column_index', int64([null, 2n, 9n, 1n, null, null])],
  ];
  // Arrow's table constructors key columns by name, so the schema is built by hand.
  const fields = columns.map(([name, vector]) => new arrow.Field(name, vector.type, true));
  const data = arrow.makeData({ type: new arrow.Struct(fields), length: 6, nullCount: 0,
                                children: columns.map(([, vector]) => vector.data[0]) });
  return new arrow.Table([new arrow.RecordBatch(new arrow.Schema(fields), data)]);
}

async function duckdbConnection() {
  const instance = await DuckDBInstance.create(':memory:');
  return instance.connect();
}

// DuckDB's rows, written as SQL so that DuckDB's own writer chooses its encodings.
const duckRows = `
  SELECT
    CASE WHEN i % 11 = 10 THEN NULL ELSE 'model.shop.m' || (i % 3) END AS unique_id,
    CASE WHEN i % 13 = 12 THEN NULL ELSE 'col_' || i || '_é' END AS column_name,
    CASE WHEN i % 4 = 3 THEN NULL ELSE ((i * 7) % 10)::BIGINT END AS column_index,
    CASE WHEN i % 2 = 0 THEN 'varchar' ELSE 'integer' END AS declared_type,
    i % 3 = 0 AS quote,
    (i * 0.5)::DOUBLE AS score,
    CASE WHEN i % 5 = 0 THEN NULL ELSE list_transform(range(i % 3), k -> 't' || k) END AS tags
  FROM range(${N_DUCK}) t(i)`;

async function fixtures() {
  const table = arrowTable(N, row);
  for (const [name, codec] of Object.entries(codecs)) {
    for (const [ver, wv] of [['v1', pw.WriterVersion.V1], ['v2', pw.WriterVersion.V2]]) {
      // Small row groups and pages so that every file has several of each.
      writeRust(join(here, `rust_${name}_${ver}.parquet`), table, (b) =>
        b.setCompression(codec).setWriterVersion(wv).setMaxRowGroupSize(16).setDataPageSizeLimit(64).setWriteBatchSize(8));
    }
  }
  // Encodings: plain without dictionary, and the delta encodings for integers and strings.
  writeRust(join(here, 'rust_plain.parquet'), table, (b) =>
    b.setCompression(C.UNCOMPRESSED).setDictionaryEnabled(false).setMaxRowGroupSize(16).setDataPageSizeLimit(32).setWriteBatchSize(2));
  writeRust(join(here, 'rust_delta_v1.parquet'), table, (b) =>
    b.setCompression(C.SNAPPY).setDictionaryEnabled(false).setMaxRowGroupSize(16).setDataPageSizeLimit(64).setWriteBatchSize(8)
      .setColumnEncoding('unique_id', E.DELTA_BYTE_ARRAY)
      .setColumnEncoding('column_name', E.DELTA_LENGTH_BYTE_ARRAY)
      .setColumnEncoding('declared_type', E.DELTA_BYTE_ARRAY)
      .setColumnEncoding('column_index', E.DELTA_BINARY_PACKED));
  writeRust(join(here, 'rust_delta_v2.parquet'), table, (b) =>
    b.setCompression(C.ZSTD).setWriterVersion(pw.WriterVersion.V2).setDictionaryEnabled(false).setMaxRowGroupSize(16)
      .setColumnEncoding('unique_id', E.DELTA_LENGTH_BYTE_ARRAY)
      .setColumnEncoding('column_name', E.DELTA_BYTE_ARRAY)
      .setColumnEncoding('column_index', E.DELTA_BINARY_PACKED));

  const con = await duckdbConnection();
  const duckCodecs = ['uncompressed', 'snappy', 'gzip', 'brotli', 'lz4', 'lz4_raw', 'zstd'];
  for (const codec of duckCodecs) {
    for (const ver of ['v1', 'v2']) {
      const file = join(here, `duckdb_${codec}_${ver}.parquet`);
      await con.run(`COPY (${duckRows}) TO '${file}' (FORMAT parquet, COMPRESSION ${codec}, ROW_GROUP_SIZE 2048, PARQUET_VERSION ${ver.toUpperCase()})`);
    }
  }
  // A column index whose position is a 32-bit integer and whose id is bytes without a string annotation.
  await con.run(`COPY (SELECT 'model.shop.a' AS unique_id, 'c' || i AS column_name, (3 - i)::INTEGER AS column_index FROM range(3) t(i))
                 TO '${join(here, 'index_int32.parquet')}' (FORMAT parquet)`);
  await con.run(`COPY (SELECT ('model.shop.b')::BLOB AS unique_id, 'c' || i AS column_name, i::BIGINT AS column_index FROM range(3) t(i))
                 TO '${join(here, 'index_blob_id.parquet')}' (FORMAT parquet)`);
  // Positions that are not plain signed integers: unsigned, and a timestamp.
  await con.run(`COPY (SELECT 'model.shop.c' AS unique_id, 'c' || i AS column_name, (3 - i)::UBIGINT AS column_index FROM range(3) t(i))
                 TO '${join(here, 'index_uint64.parquet')}' (FORMAT parquet)`);
  // Several relations, equal positions and a repeated field name (the later one wins).
  await con.run(`COPY (SELECT * FROM (VALUES
                   ('model.p.x', 'b', 2::BIGINT, 'model.p.y'),
                   ('model.p.x', 'a', 1::BIGINT, 'model.p.x'),
                   ('model.p.x', 'c', 1::BIGINT, 'model.p.x'),
                   ('model.p.x', NULL, 0::BIGINT, 'model.p.x'),
                   ('source.p.s.t', 'z', NULL, 'source.p.s.t'),
                   ('source.p.s.t', 'y', 5::BIGINT, 'source.p.s.t')) v(a, column_name, column_index, unique_id))
                 TO '${join(here, 'index_rules.parquet')}' (FORMAT parquet)`);

  // Field names that occur twice: of each name the later field that holds a value wins. Rows of one
  // relation apart and out of position order; a relation whose only row has no name.
  writeRust(join(here, 'index_repeated_fields.parquet'), repeatedFieldsTable(), (b) => b.setCompression(C.SNAPPY));

  // The column index as dbt Fusion writes it (the full schema of its node_columns table), with rows.
  writeRust(join(here, 'index_fusion_schema.parquet'), fusionIndexTable(), (b) => b.setCompression(C.ZSTD));

  // A file whose last row group has a corrupt page: overwrite the start of one column chunk there.
  const good = join(here, 'rust_snappy_v1.parquet');
  const reader = await con.runAndReadAll(`SELECT row_group_id, column_id, data_page_offset, dictionary_page_offset
      FROM parquet_metadata('${good}') ORDER BY row_group_id DESC, column_id LIMIT 1`);
  const [rg, col, dataOffset, dictOffset] = reader.getRows()[0];
  const start = Number(dictOffset ?? dataOffset);
  const bytes = readFileSync(good);
  for (let k = 0; k < 6; k++) bytes[start + k] = 0xff;
  writeFileSync(join(here, 'corrupt_last_row_group.parquet'), bytes);
  console.log(`corrupted row group ${rg} column ${col} at ${start}`);

  // The dbt adapter's column-index tests read some of the same files.
  const dbtDir = join(here, '../../../core/adapters/dbt/testdata/column_index');
  mkdirSync(dbtDir, { recursive: true });
  for (const name of ['index_int32', 'index_blob_id', 'index_uint64', 'index_rules', 'index_fusion_schema', 'corrupt_last_row_group',
                      'index_repeated_fields', 'rust_zstd_v1', 'duckdb_snappy_v2']) {
    copyFileSync(join(here, `${name}.parquet`), join(dbtDir, `${name}.parquet`));
  }
  // Fuzzing starts from small real files, one per codec and encoding family.
  const seeds = join(here, 'fuzz_seeds/parquet_fuzz');
  mkdirSync(seeds, { recursive: true });
  for (const name of ['rust_uncompressed_v1', 'rust_snappy_v2', 'rust_gzip_v1', 'rust_brotli_v2', 'rust_lz4_v1',
                      'rust_lz4_raw_v2', 'rust_zstd_v1', 'rust_delta_v1', 'rust_delta_v2', 'rust_plain',
                      'index_int32', 'index_rules']) {
    copyFileSync(join(here, `${name}.parquet`), join(seeds, `${name}.parquet`));
  }
}

// A large column index for the benchmark, written by the Rust writer with its default settings
// (what dbt Fusion writes): ids shared by runs of columns, names unique, positions ascending.
function benchFile(out, rows) {
  const rowFn = (i) => ({
    unique_id: `model.analytics.model_${Math.floor(i / 25)}`,
    column_name: `column_${i % 25}_of_model_${Math.floor(i / 25)}`,
    column_index: BigInt(i % 25),
    declared_type: i % 3 === 0 ? 'varchar' : 'bigint',
    quote: false,
    score: i * 1.0,
  });
  writeRust(out, arrowTable(rows, rowFn, false), (b) => b.setCompression(C.ZSTD));
}

if (process.argv[2] === '--bench') {
  benchFile(process.argv[3], Number(process.argv[4] ?? 1000000));
} else {
  await fixtures();
}
