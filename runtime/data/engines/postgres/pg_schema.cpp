#include "runtime/data/engines/postgres/pg_schema.h"

#include <cstdlib>

#include "runtime/platform/cp437.h"

namespace dz::pg {

namespace {

constexpr const char* CATALOG_SQL =
    "CREATE TABLE IF NOT EXISTS dz_files ("
    " fid serial PRIMARY KEY,"
    " name text NOT NULL UNIQUE,"
    " format text NOT NULL,"
    " fspec bytea NOT NULL,"
    " seq bigint NOT NULL DEFAULT 0,"  // the last record id, also the last duplicate sequence
    " count bigint NOT NULL DEFAULT 0);"
    // Every change of every file's records, written by the records tables' triggers.
    "CREATE TABLE IF NOT EXISTS dz_history ("
    " id bigserial PRIMARY KEY,"
    " fid int NOT NULL,"
    " at timestamptz NOT NULL DEFAULT clock_timestamp(),"
    " who text NOT NULL,"  // the server's session_user
    " client inet,"        // the client's address, NULL over a Unix socket
    " reported text,"      // the local user the client says it runs as
    " op text NOT NULL CHECK (op IN ('add', 'change', 'delete')),"
    " before bytea,"
    " after bytea);"
    "CREATE INDEX IF NOT EXISTS dz_history_fid_at ON dz_history (fid, at)";

constexpr const char* FUNCTION_NAMES =
    "'dz_get_v2', 'dz_insert_v1', 'dz_insert_many_v1', 'dz_update_v1', 'dz_delete_v1', 'dz_history_v1',"
    " 'dz_history_on_v2', 'dz_history_truncate_v1', 'dz_int16_v1', 'dz_cp437_v1'";
constexpr int FUNCTION_COUNT = 10;

// Every caller-given name reaches SQL through format('%I'); every value through USING.
// Reads: kind 0 first, 1 last, 2 equal, 3 greater or equal, 4 next, 5 previous, by the
// index (key, sequence). A locked read locks what it found, then reads again in a
// snapshot taken after the locks, so what it returns is what is stored; it gives back
// every lock in `held` it does not return (a read that finds nothing keeps `keep`).
// A record in `others` (locked by another open of this client) ends the read with 84
// when it comes first; one another session holds ends it with a wait (-1) instead, the
// client waits for that lock and asks again. Later records stop the batch there. What it
// holds beyond `keep` and `waited_for` (the record the client just waited for) goes back
// before it locks anew, so a session holds at most the batch and `keep` at once (v2; v1
// held the old batch and the new one together).
constexpr const char* FUNCTIONS_SQL = R"SQL(
CREATE OR REPLACE FUNCTION dz_get_v2(tab text, f int, kind int, keyno int, k bytea, s bigint,
    want int, locking boolean, held bigint[], others bigint[], keep bigint, waited_for bigint)
RETURNS TABLE(st int, rid bigint, rdata bytea, rk bytea, rs bigint)
LANGUAGE plpgsql AS $fn$
DECLARE
  base bigint := f::bigint << 32;
  q text;
  r record;
  locked bigint[];
  given bigint[];
  outcome int;
  wait_for bigint;
  n int;
  missing int := CASE WHEN kind = 2 THEN 4 ELSE 9 END;
BEGIN
  q := format('SELECT id, data, k%1$s AS kv, s%1$s AS sv FROM %2$I', keyno, tab)
    || CASE kind
         WHEN 2 THEN format(' WHERE k%s = $1', keyno)
         WHEN 3 THEN format(' WHERE k%s >= $1', keyno)
         WHEN 4 THEN format(' WHERE (k%1$s, s%1$s) > ($1, $2)', keyno)
         WHEN 5 THEN format(' WHERE (k%1$s, s%1$s) < ($1, $2)', keyno)
         ELSE '' END
    || CASE WHEN kind IN (1, 5) THEN format(' ORDER BY k%1$s DESC, s%1$s DESC', keyno)
            ELSE format(' ORDER BY k%1$s, s%1$s', keyno) END
    || ' LIMIT $3';
  IF NOT locking THEN
    RETURN QUERY EXECUTE 'SELECT 0, q.* FROM (' || q || ') q' USING k, s, want;
    IF NOT FOUND THEN
      RETURN QUERY SELECT missing, NULL::bigint, NULL::bytea, NULL::bytea, NULL::bigint;
    END IF;
    RETURN;
  END IF;
  PERFORM pg_advisory_unlock(base + x) FROM unnest(held) x WHERE x <> keep AND x <> waited_for;
  held := ARRAY(SELECT x FROM unnest(held) x WHERE x = keep OR x = waited_for);
  LOOP
    locked := '{}';
    outcome := 0;
    wait_for := NULL;
    FOR r IN EXECUTE q USING k, s, want LOOP
      IF r.id = ANY(held) THEN
        locked := locked || r.id;
      ELSIF r.id = ANY(others) THEN
        IF cardinality(locked) = 0 THEN outcome := 84; END IF;
        EXIT;
      ELSIF pg_try_advisory_lock(base + r.id) THEN
        held := held || r.id;
        locked := locked || r.id;
      ELSE
        IF cardinality(locked) = 0 THEN outcome := -1; wait_for := r.id; END IF;
        EXIT;
      END IF;
    END LOOP;
    IF outcome <> 0 THEN
      PERFORM pg_advisory_unlock(base + x) FROM unnest(held) x;
      RETURN QUERY SELECT outcome, wait_for, NULL::bytea, NULL::bytea, NULL::bigint;
      RETURN;
    END IF;
    IF cardinality(locked) = 0 THEN
      PERFORM pg_advisory_unlock(base + x) FROM unnest(held) x WHERE x IS DISTINCT FROM keep;
      RETURN QUERY SELECT missing, NULL::bigint, NULL::bytea, NULL::bytea, NULL::bigint;
      RETURN;
    END IF;
    given := '{}';
    n := 0;
    FOR r IN EXECUTE q USING k, s, cardinality(locked) LOOP
      n := n + 1;
      EXIT WHEN r.id <> locked[n];
      given := given || r.id;
      st := 0; rid := r.id; rdata := r.data; rk := r.kv; rs := r.sv;
      RETURN NEXT;
    END LOOP;
    IF cardinality(given) > 0 THEN
      PERFORM pg_advisory_unlock(base + x) FROM unnest(held) x WHERE NOT x = ANY(given);
      RETURN;
    END IF;
    -- Another record took the first place meanwhile: that one is locked in turn.
  END LOOP;
END
$fn$;

-- Many inserts in one statement: recs[i] with its keys ks[(i - 1) * keys + 1 ..]; a row
-- whose unique key is stored already is left out (row_st 5). The ids are handed out in
-- one step under the file's catalog row; st is 0 whenever the call itself went through.
CREATE OR REPLACE FUNCTION dz_insert_many_v1(tab text, f int, recs bytea[], ks bytea[], dups boolean[])
RETURNS TABLE(st int, row_st int, rid bigint)
LANGUAGE plpgsql AS $fn$
DECLARE
  n int := coalesce(cardinality(recs), 0);
  nk int := cardinality(dups);
  first bigint;
  cols text;
  vals text;
  added bigint;
BEGIN
  UPDATE dz_files SET seq = seq + n WHERE fid = f RETURNING seq - n INTO first;
  IF first IS NULL THEN
    RETURN QUERY SELECT 0, 2, NULL::bigint FROM generate_series(1, n);
    RETURN;
  END IF;
  SELECT string_agg(format(', k%s, s%s', i - 1, i - 1), '' ORDER BY i),
         string_agg(format(', $3[(r.i - 1) * %s + %s], CASE WHEN $4[%s] THEN $1 + r.i ELSE 0 END', nk, i, i),
                    '' ORDER BY i)
    INTO cols, vals FROM generate_series(1, nk) i;
  RETURN QUERY EXECUTE format(
    'WITH r AS (SELECT i FROM generate_series(1, cardinality($2)) i),'
    ' ins AS (INSERT INTO %I (id, data%s) SELECT $1 + r.i, $2[r.i]%s FROM r ORDER BY r.i'
    ' ON CONFLICT DO NOTHING RETURNING id)'
    ' SELECT 0, CASE WHEN ins.id IS NULL THEN 5 ELSE 0 END, ins.id FROM r LEFT JOIN ins ON ins.id = $1 + r.i'
    ' ORDER BY r.i', tab, cols, vals) USING first, recs, ks, dups;
  EXECUTE format('SELECT count(*) FROM %I WHERE id > $1 AND id <= $1 + $2', tab) INTO added USING first, n;
  UPDATE dz_files SET count = count + added WHERE fid = f;
END
$fn$;

CREATE OR REPLACE FUNCTION dz_insert_v1(tab text, f int, rec bytea, ks bytea[], dups boolean[])
RETURNS TABLE(st int, rid bigint)
LANGUAGE plpgsql AS $fn$
DECLARE
  nseq bigint;
  cols text;
  vals text;
BEGIN
  UPDATE dz_files SET seq = seq + 1, count = count + 1 WHERE fid = f RETURNING seq INTO nseq;
  IF nseq IS NULL THEN
    RETURN QUERY SELECT 2, NULL::bigint;
    RETURN;
  END IF;
  SELECT string_agg(format(', k%s, s%s', i - 1, i - 1), '' ORDER BY i),
         string_agg(format(', $3[%s], CASE WHEN $4[%s] THEN $1 ELSE 0 END', i, i), '' ORDER BY i)
    INTO cols, vals FROM generate_subscripts(ks, 1) i;
  EXECUTE format('INSERT INTO %I (id, data%s) VALUES ($1, $2%s)', tab, cols, vals)
    USING nseq, rec, ks, dups;
  RETURN QUERY SELECT 0, nseq;
EXCEPTION WHEN unique_violation THEN
  RETURN QUERY SELECT 5, NULL::bigint;
END
$fn$;

-- Writers hold the record's lock for their transaction as well: a reader that takes the
-- lock after the session lock is given back still waits for the commit.
CREATE OR REPLACE FUNCTION dz_update_v1(tab text, f int, rec_id bigint, held boolean, rec bytea,
    ks bytea[], dups boolean[], mods boolean[], rel bigint[])
RETURNS TABLE(st int, seqs bigint[])
LANGUAGE plpgsql AS $fn$
DECLARE
  base bigint := f::bigint << 32;
  n int := cardinality(ks);
  oldk bytea[];
  olds bigint[];
  news bigint[] := '{}';
  nseq bigint;
  moved boolean := false;
  sets text;
BEGIN
  IF held THEN
    PERFORM pg_advisory_xact_lock(base + rec_id);
  ELSIF NOT pg_try_advisory_xact_lock(base + rec_id) THEN
    RETURN QUERY SELECT 84, NULL::bigint[];
    RETURN;
  END IF;
  EXECUTE format('SELECT ARRAY[%s], ARRAY[%s] FROM %I WHERE id = $1',
      (SELECT string_agg(format('k%s', i), ', ' ORDER BY i) FROM generate_series(0, n - 1) i),
      (SELECT string_agg(format('s%s', i), ', ' ORDER BY i) FROM generate_series(0, n - 1) i), tab)
    INTO oldk, olds USING rec_id;
  IF oldk IS NULL THEN
    RETURN QUERY SELECT 8, NULL::bigint[];
    RETURN;
  END IF;
  SELECT seq INTO nseq FROM dz_files WHERE fid = f FOR UPDATE;
  FOR i IN 1 .. n LOOP
    IF oldk[i] = ks[i] THEN
      news := news || olds[i];
    ELSIF NOT mods[i] THEN
      RETURN QUERY SELECT 10, NULL::bigint[];
      RETURN;
    ELSIF dups[i] THEN
      -- A changed key goes behind the records that already have the new value.
      nseq := nseq + 1;
      moved := true;
      news := news || nseq;
    ELSE
      news := news || 0::bigint;
    END IF;
  END LOOP;
  SELECT string_agg(format(', k%s = $3[%s], s%s = $4[%s]', i - 1, i, i - 1, i), '' ORDER BY i)
    INTO sets FROM generate_series(1, n) i;
  EXECUTE format('UPDATE %I SET data = $2%s WHERE id = $1', tab, sets) USING rec_id, rec, ks, news;
  IF moved THEN
    UPDATE dz_files SET seq = nseq WHERE fid = f;
  END IF;
  PERFORM pg_advisory_unlock(base + x) FROM unnest(rel) x;
  RETURN QUERY SELECT 0, news;
EXCEPTION WHEN unique_violation THEN
  RETURN QUERY SELECT 5, NULL::bigint[];
END
$fn$;

CREATE OR REPLACE FUNCTION dz_delete_v1(tab text, f int, rec_id bigint, held boolean, rel bigint[])
RETURNS int
LANGUAGE plpgsql AS $fn$
DECLARE
  base bigint := f::bigint << 32;
  n int;
BEGIN
  IF held THEN
    PERFORM pg_advisory_xact_lock(base + rec_id);
  ELSIF NOT pg_try_advisory_xact_lock(base + rec_id) THEN
    RETURN 84;
  END IF;
  EXECUTE format('DELETE FROM %I WHERE id = $1', tab) USING rec_id;
  GET DIAGNOSTICS n = ROW_COUNT;
  IF n = 0 THEN
    RETURN 8;
  END IF;
  UPDATE dz_files SET count = greatest(count - 1, 0) WHERE fid = f;
  PERFORM pg_advisory_unlock(base + x) FROM unnest(rel) x;
  RETURN 0;
END
$fn$;

-- The history's entry of a change, in the change's own transaction, whoever writes: a
-- records table's trigger (its argument the file's id). It runs as the role that installed
-- it, so a writer needs no right on dz_history, and may not remove entries.
CREATE OR REPLACE FUNCTION dz_history_v1() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $fn$
DECLARE
  app text := current_setting('application_name', true);
BEGIN
  IF TG_OP = 'UPDATE' AND OLD.data IS NOT DISTINCT FROM NEW.data THEN
    RETURN NULL;
  END IF;
  INSERT INTO dz_history (fid, who, client, reported, op, before, after)
  VALUES (TG_ARGV[0]::int, session_user, inet_client_addr(),
          CASE WHEN app LIKE 'dialzone:%' THEN substr(app, 10) END,
          CASE TG_OP WHEN 'INSERT' THEN 'add' WHEN 'UPDATE' THEN 'change' ELSE 'delete' END,
          CASE WHEN TG_OP <> 'INSERT' THEN OLD.data END,
          CASE WHEN TG_OP <> 'DELETE' THEN NEW.data END);
  RETURN NULL;
END
$fn$;

-- A TRUNCATE of a records table (raw SQL: the programs never truncate) fires no row
-- trigger: its statement trigger records the delete of every record before they go.
CREATE OR REPLACE FUNCTION dz_history_truncate_v1() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $fn$
DECLARE
  app text := current_setting('application_name', true);
BEGIN
  EXECUTE format('INSERT INTO dz_history (fid, who, client, reported, op, before, after)'
                 ' SELECT $1, session_user, inet_client_addr(), $2, ''delete'', data, NULL FROM %I.%I ORDER BY id',
                 TG_TABLE_SCHEMA, TG_TABLE_NAME)
  USING TG_ARGV[0]::int, CASE WHEN app LIKE 'dialzone:%' THEN substr(app, 10) END;
  RETURN NULL;
END
$fn$;

-- A file made before history (or before its TRUNCATE trigger, v1) gets its triggers from
-- its first write (each made whole or not at all); a second writer at the same moment
-- finds them made.
CREATE OR REPLACE FUNCTION dz_history_on_v2(tab text, f int) RETURNS void
LANGUAGE plpgsql AS $fn$
BEGIN
  IF (SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass(quote_ident(tab))
      AND tgname IN ('dz_history', 'dz_history_truncate')) = 2 THEN
    RETURN;
  END IF;
  PERFORM pg_advisory_xact_lock(1146503759, 2);
  IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = to_regclass(quote_ident(tab)) AND tgname = 'dz_history') THEN
    EXECUTE format('CREATE TRIGGER dz_history AFTER INSERT OR DELETE OR UPDATE OF data ON %I'
                   ' FOR EACH ROW EXECUTE FUNCTION dz_history_v1(%s)', tab, f);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = to_regclass(quote_ident(tab))
                 AND tgname = 'dz_history_truncate') THEN
    EXECUTE format('CREATE TRIGGER dz_history_truncate BEFORE TRUNCATE ON %I'
                   ' FOR EACH STATEMENT EXECUTE FUNCTION dz_history_truncate_v1(%s)', tab, f);
  END IF;
END
$fn$;

-- The views' fields: a 16-bit integer, low byte first, and a zero-padded text.
CREATE OR REPLACE FUNCTION dz_int16_v1(b bytea, pos int) RETURNS int
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
  SELECT CASE WHEN length(b) < pos + 2 THEN NULL
              WHEN get_byte(b, pos + 1) >= 128 THEN get_byte(b, pos) + 256 * get_byte(b, pos + 1) - 65536
              ELSE get_byte(b, pos) + 256 * get_byte(b, pos + 1) END
$fn$;
)SQL";

// The PC code page, byte n's character as UTF-8 in hex, "20,e298ba,...": plain ASCII, so the
// script says the same whatever the client's encoding (byte 0 is never shown).
std::string cp437_hex() {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int b = 0; b < 256; ++b) {
        char u[4];
        const char32_t cp = b == 0 ? U' ' : platform::cp437_to_unicode(static_cast<uint8_t>(b));
        if (b) out += ',';
        for (int i = 0; i < platform::utf8_encode(cp, u); ++i) {
            out += hex[static_cast<uint8_t>(u[i]) >> 4];
            out += hex[static_cast<uint8_t>(u[i]) & 15];
        }
    }
    return out;
}

// Text fields in the database's encoding: each byte through the code page, up to the first
// zero. The server makes the table, one element a byte, each character converted from UTF-8
// into the database's encoding ('?' where it has none; SQL_ASCII keeps the UTF-8 as it is),
// so that no character stands at another's place whatever the encoding.
std::string cp437_function_sql() {
    return "DO $do$ DECLARE t text[] := '{}'; c text; h text; BEGIN"
           " FOREACH h IN ARRAY string_to_array('" +
           cp437_hex() +
           "', ',') LOOP"
           " BEGIN c := convert_from(decode(h, 'hex'), 'UTF8');"
           " EXCEPTION WHEN untranslatable_character OR character_not_in_repertoire THEN c := '?'; END;"
           " t := t || c; END LOOP;"
           " EXECUTE format($f$CREATE OR REPLACE FUNCTION dz_cp437_v1(b bytea, pos int, len int) RETURNS text"
           " LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $fn$"
           " SELECT coalesce(string_agg((%L::text[])[get_byte(f, i) + 1], '' ORDER BY i), '')"
           " FROM (SELECT substring(b FROM pos + 1 FOR len) AS f) x,"
           " generate_series(0, coalesce(nullif(position('\\x00'::bytea IN f), 0) - 1, length(f)) - 1) i"
           " $fn$$f$, t); END $do$";
}

std::string error_of(const outcome& o) {
    if (o.ok) return {};
    if (o.rows) {
        std::string m = PQresultErrorMessage(o.rows.get());
        if (!m.empty()) return m;
    }
    return o.lost ? "connection lost" : "failed";
}

}  // namespace

std::string install(connection& c, bool begin) {
    std::string script = std::string(begin ? "BEGIN;" : "") + CREATE_LOCK_SQL + ";";
    if (!c.own_schema().empty()) script += "CREATE SCHEMA IF NOT EXISTS " + c.identifier(c.own_schema()) + ";";
    script += CATALOG_SQL;
    if (std::string e = error_of(c.run_script(script)); !e.empty()) return e;
    outcome have =
        c.run(std::string("SELECT count(*) FROM pg_proc WHERE pronamespace = to_regnamespace(current_schema())"
                          " AND proname IN (") +
              FUNCTION_NAMES + ")");
    if (std::string e = error_of(have); !e.empty()) return e;
    if (std::atoi(PQgetvalue(have.rows.get(), 0, 0)) >= FUNCTION_COUNT) return {};
    if (std::string e = error_of(c.run_script(FUNCTIONS_SQL)); !e.empty()) return e;
    return error_of(c.run_script(cp437_function_sql()));
}

std::string views_sql(connection& c, const std::string& table, int fid, const record_view& view) {
    const auto field = [&](const char* from, const view_column& col) {
        return col.integer ? "dz_int16_v1(" + std::string(from) + ", " + std::to_string(col.position) + ")"
                           : "dz_cp437_v1(" + std::string(from) + ", " + std::to_string(col.position) + ", " +
                                 std::to_string(col.length) + ")";
    };
    // OFFSET 0: a view the server would not write through, whatever the role.
    std::string sql = "CREATE OR REPLACE VIEW " + c.identifier(view.records) + " AS SELECT ";
    for (size_t i = 0; i < view.columns.size(); ++i)
        sql += (i ? ", " : "") + field("data", view.columns[i]) + " AS " + c.identifier(view.columns[i].name);
    sql += " FROM " + c.identifier(table) + " OFFSET 0;";
    // Marked as ours: removing the file drops them by name, and nothing else.
    sql += "COMMENT ON VIEW " + c.identifier(view.records) + " IS '" + view_mark(fid) + "';";
    sql += "CREATE OR REPLACE VIEW " + c.identifier(view.history) +
           " AS SELECT id, at AS time, who, client, reported, op AS operation";
    for (const char* side : {"before", "after"})
        for (const auto& col : view.columns)
            sql += ", " + field(side, col) + " AS " + c.identifier(std::string(side) + "_" + col.name);
    sql += " FROM dz_history WHERE fid = " + std::to_string(fid) + " OFFSET 0;";
    sql += "COMMENT ON VIEW " + c.identifier(view.history) + " IS '" + view_mark(fid) + "';";
    return sql;
}

std::string view_mark(int fid) { return "dialzone: a view of data file " + std::to_string(fid); }

std::string read_function_name(int fid) { return "dz_read_" + std::to_string(fid) + "_v2"; }
std::string old_read_function_name(int fid) { return "dz_read_" + std::to_string(fid) + "_v1"; }

namespace {
std::string read_call_sql_of(const std::string& function) {
    return "SELECT st, rid, rdata, rk, rs FROM " + function +
           "($1::int, $2::int, $3::bytea, $4::bigint, $5::int, $6::boolean, $7::bigint[], $8::bigint[], "
           "$9::bigint,"
           " $10::bigint)";
}
std::string read_function_sql_of(const std::string& function, int fid, const std::string& table, int keys);
}  // namespace

std::string read_call_sql(int fid) { return read_call_sql_of(read_function_name(fid)); }

std::string session_read_call_sql(int fid) { return read_call_sql_of("pg_temp." + read_function_name(fid)); }

std::string read_function_sql(int fid, const std::string& table, int keys) {
    return read_function_sql_of(read_function_name(fid), fid, table, keys);
}
std::string session_read_function_sql(int fid, const std::string& table, int keys) {
    return read_function_sql_of("pg_temp." + read_function_name(fid), fid, table, keys);
}

namespace {
// "OPEN c FOR <the query of kind and key> LIMIT <limit>", one branch a kind and key.
std::string open_cursor(const std::string& table, int keys, const std::string& limit) {
    std::string out;
    const char* lead = "IF";
    for (int key = 0; key < keys; ++key) {
        const std::string k = "k" + std::to_string(key), sq = "s" + std::to_string(key);
        const std::string cols = "SELECT id, data, " + k + " AS kv, " + sq + " AS sv FROM " + table;
        const std::string up = " ORDER BY " + k + ", " + sq, down = " ORDER BY " + k + " DESC, " + sq + " DESC";
        const std::string queries[] = {
            cols + up,
            cols + down,
            cols + " WHERE " + k + " = p_k" + up,
            cols + " WHERE " + k + " >= p_k" + up,
            cols + " WHERE (" + k + ", " + sq + ") > (p_k, p_s)" + up,
            cols + " WHERE (" + k + ", " + sq + ") < (p_k, p_s)" + down,
        };
        for (int kind = 0; kind < 6; ++kind) {
            out += std::string("  ") + lead + " p_key = " + std::to_string(key) +
                   " AND p_kind = " + std::to_string(kind) + " THEN OPEN c FOR " + queries[kind] + " LIMIT " +
                   limit + ";\n";
            lead = "ELSIF";
        }
    }
    return out + "  ELSE RAISE EXCEPTION 'no such read'; END IF;\n";
}
}  // namespace

namespace {
std::string read_function_sql_of(const std::string& function, int fid, const std::string& table, int keys) {
    const std::string base = std::to_string(static_cast<long long>(fid) << 32);
    return "CREATE OR REPLACE FUNCTION " + function +
           "(p_kind int, p_key int, p_k bytea, p_s bigint, want int, locking boolean, held bigint[],"
           " others bigint[], keep bigint, waited_for bigint)\n"
           "RETURNS TABLE(st int, rid bigint, rdata bytea, rk bytea, rs bigint)\n"
           "LANGUAGE plpgsql AS $fn$\n"
           "DECLARE\n"
           "  base bigint := " +
           base +
           ";\n"
           "  c refcursor;\n"
           "  r record;\n"
           "  locked bigint[];\n"
           "  given bigint[];\n"
           "  outcome int;\n"
           "  wait_for bigint;\n"
           "  n int;\n"
           "  ended boolean;\n"
           "  missing int := CASE WHEN p_kind = 2 THEN 4 ELSE 9 END;\n"
           "BEGIN\n"
           "  IF NOT locking THEN\n" +
           open_cursor(table, keys, "want") +
           "    n := 0;\n"
           "    LOOP\n"
           "      FETCH c INTO r;\n"
           "      EXIT WHEN NOT FOUND;\n"
           "      n := n + 1;\n"
           "      st := 0; rid := r.id; rdata := r.data; rk := r.kv; rs := r.sv;\n"
           "      RETURN NEXT;\n"
           "    END LOOP;\n"
           "    CLOSE c;\n"
           "    IF n = 0 THEN\n"
           "      RETURN QUERY SELECT missing, NULL::bigint, NULL::bytea, NULL::bytea, NULL::bigint;\n"
           "    ELSIF n < want THEN\n"
           "      RETURN QUERY SELECT 9, NULL::bigint, NULL::bytea, NULL::bytea, NULL::bigint;\n"
           "    END IF;\n"
           "    RETURN;\n"
           "  END IF;\n"
           "  IF NOT held <@ ARRAY[keep, waited_for] THEN\n"
           "    PERFORM pg_advisory_unlock(base + x) FROM unnest(held) x WHERE x <> keep AND x <> waited_for;\n"
           "    held := ARRAY(SELECT x FROM unnest(held) x WHERE x = keep OR x = waited_for);\n"
           "  END IF;\n"
           "  LOOP\n"
           "    locked := '{}';\n"
           "    outcome := 0;\n"
           "    wait_for := NULL;\n"
           "    ended := false;\n" +
           open_cursor(table, keys, "want") +
           "    LOOP\n"
           "      FETCH c INTO r;\n"
           "      ended := NOT FOUND;\n"
           "      EXIT WHEN NOT FOUND;\n"
           "      IF r.id = ANY(held) THEN\n"
           "        locked := locked || r.id;\n"
           "      ELSIF r.id = ANY(others) THEN\n"
           "        IF cardinality(locked) = 0 THEN outcome := 84; END IF;\n"
           "        EXIT;\n"
           "      ELSIF pg_try_advisory_lock(base + r.id) THEN\n"
           "        held := held || r.id;\n"
           "        locked := locked || r.id;\n"
           "      ELSE\n"
           "        IF cardinality(locked) = 0 THEN outcome := -1; wait_for := r.id; END IF;\n"
           "        EXIT;\n"
           "      END IF;\n"
           "    END LOOP;\n"
           "    CLOSE c;\n"
           "    IF outcome <> 0 THEN\n"
           "      PERFORM pg_advisory_unlock(base + x) FROM unnest(held) x;\n"
           "      RETURN QUERY SELECT outcome, wait_for, NULL::bytea, NULL::bytea, NULL::bigint;\n"
           "      RETURN;\n"
           "    END IF;\n"
           "    IF cardinality(locked) = 0 THEN\n"
           "      PERFORM pg_advisory_unlock(base + x) FROM unnest(held) x WHERE x IS DISTINCT FROM keep;\n"
           "      RETURN QUERY SELECT missing, NULL::bigint, NULL::bytea, NULL::bytea, NULL::bigint;\n"
           "      RETURN;\n"
           "    END IF;\n"
           "    given := '{}';\n"
           "    n := 0;\n" +
           open_cursor(table, keys, "cardinality(locked)") +
           "    LOOP\n"
           "      FETCH c INTO r;\n"
           "      EXIT WHEN NOT FOUND;\n"
           "      n := n + 1;\n"
           "      EXIT WHEN r.id <> locked[n];\n"
           "      given := given || r.id;\n"
           "      st := 0; rid := r.id; rdata := r.data; rk := r.kv; rs := r.sv;\n"
           "      RETURN NEXT;\n"
           "    END LOOP;\n"
           "    CLOSE c;\n"
           "    IF cardinality(given) > 0 THEN\n"
           "      PERFORM pg_advisory_unlock(base + x) FROM unnest(held) x WHERE NOT x = ANY(given);\n"
           "      -- Short of what was asked because nothing followed: the walk's end, said.\n"
           "      IF ended AND cardinality(given) = cardinality(locked) AND cardinality(locked) < want THEN\n"
           "        RETURN QUERY SELECT 9, NULL::bigint, NULL::bytea, NULL::bytea, NULL::bigint;\n"
           "      END IF;\n"
           "      RETURN;\n"
           "    END IF;\n"
           "    -- Another record took the first place meanwhile: that one is locked in turn.\n"
           "  END LOOP;\n"
           "END\n"
           "$fn$";
}
}  // namespace

std::string exact_lock_sql(int fid, const std::string& table, int key) {
    const std::string base = std::to_string(static_cast<long long>(fid) << 32);
    const std::string k = "k" + std::to_string(key), sq = "s" + std::to_string(key);
    // The give-back comes first (a scan before the join), the lock after it: a record held
    // only as read-ahead is locked again before or after its give-back, and stays held.
    return "SELECT g.given, set_config('dialzone.exact', coalesce(l.outcome, 'missing'), false)"
           " FROM (SELECT (SELECT count(pg_advisory_unlock(" +
           base +
           " + x)) FROM unnest($2::bigint[]) x WHERE x <> $4::bigint) AS given) g"
           " LEFT JOIN LATERAL (SELECT CASE WHEN r.id = $4::bigint THEN r.id::text"
           " WHEN r.id = ANY($3::bigint[]) THEN 'other'"
           " WHEN pg_try_advisory_lock(" +
           base +
           " + r.id) THEN r.id::text ELSE 'busy' END AS outcome"
           " FROM (SELECT id FROM " +
           table + " WHERE " + k + " = $1::bytea ORDER BY " + k + ", " + sq + " LIMIT 1) r) l ON true";
}

std::string exact_reread_sql(int fid, const std::string& table, int key) {
    const std::string base = std::to_string(static_cast<long long>(fid) << 32);
    const std::string k = "k" + std::to_string(key), sq = "s" + std::to_string(key);
    return "SELECT o.outcome, r.id, r.data, r.kv, r.sv,"
           " CASE WHEN $2::bigint >= 0 AND $2::bigint <> r.id THEN pg_advisory_unlock(" +
           base +
           " + $2::bigint) END AS given"
           " FROM (SELECT current_setting('dialzone.exact', true) AS outcome) o"
           " LEFT JOIN LATERAL (SELECT id, data, " +
           k + " AS kv, " + sq + " AS sv FROM " + table + " WHERE " + k + " = $1::bytea ORDER BY " + k + ", " + sq +
           " LIMIT 1) r ON r.id::text = o.outcome";
}

std::string records_table_sql(const std::string& table, int keys, const bool* duplicates) {
    std::string sql = "CREATE TABLE " + table + " (id bigint PRIMARY KEY, data bytea NOT NULL";
    for (int k = 0; k < keys; ++k)
        sql += ", k" + std::to_string(k) + " bytea NOT NULL, s" + std::to_string(k) + " bigint NOT NULL";
    sql += ");";
    for (int k = 0; k < keys; ++k)
        sql += std::string("CREATE ") + (duplicates[k] ? "" : "UNIQUE ") + "INDEX ON " + table + " (k" +
               std::to_string(k) + ", s" + std::to_string(k) + ");";
    return sql;
}

}  // namespace dz::pg
