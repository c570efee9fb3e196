"""The programs' JSON records (schema 1, see driver/run_record.hpp): reading one, why a run is
left out of the figures, and the machine and build a record names.

Keys may be added to schema 1, so every key beyond the first ones (command, machine's vendor,
family, model, stepping, model_name, flags, engine_target, host, build, params.seed) is
optional here."""

import json
from pathlib import Path

from . import Refusal

SCHEMA = 1
TIME_LIMIT = "stopped after the time limit"  # the harness's note on a run it ended


def schema_problem(rec):
    """Why a record cannot be read as schema 1, in plain words; None when it can."""
    if not isinstance(rec, dict):
        return "is not a JSON object"
    if "schema" not in rec:
        return "has no schema number"
    if rec["schema"] != SCHEMA:
        return f"has schema {rec['schema']!r}, and this harness reads schema {SCHEMA} only"
    return None


def load_record(path):
    """The record in the file at path; Refusal in plain words when it cannot be used."""
    path = Path(path)
    try:
        rec = json.loads(path.read_text())
    except FileNotFoundError:
        raise Refusal(f"there is no record {path}")
    except IsADirectoryError:
        raise Refusal(f"{path} is a folder, not a JSON record")
    except (json.JSONDecodeError, UnicodeDecodeError):
        raise Refusal(f"{path} is not a JSON record: it does not parse")
    why = schema_problem(rec)
    if why:
        raise Refusal(f"the record {path} {why}")
    return rec


def failure(run):
    """Why a run is left out of the figures, in plain words; None for a good run."""
    rec, status, err = run["record"], run["status"], run["harness_error"]
    if status is not None and status < 0 and not (err or "").startswith(TIME_LIMIT):
        return f"killed by signal {-status}" + ("" if rec else ", without a JSON record")
    if err:
        return err + (f" (exit status {status})" if status is not None and status > 0 else "")
    why = schema_problem(rec)
    if why:
        return f"its JSON record {why}"
    if rec.get("error"):
        return f"refused before it started: {rec['error']} (exit status {status})"
    if rec.get("check") == "failed":
        return f"the lifted factors differ from f and g (CHECK FAILED), exit status {status}"
    if status != 0:
        return f"exited with status {status}"
    if rec.get("check") != "passed":
        q = rec.get("qlift") or {}
        result, end = q.get("result"), q.get("end")
        if run["program"] == "flint_lift":
            return f"FLINT's lifting did not succeed (nmod_mpoly_hlift_zippel returned {result})"
        if result is None:
            return "QLIFT did not run (it lifts n >= 4 variables)"
        words = {1: "QLIFT refused the call", 0: "QLIFT failed"}.get(result, f"QLIFT returned {result}")
        return words + (f" ({end})" if end else "")
    return None


FLAG_NAMES = (("avx2", "AVX2"), ("avx512f", "AVX-512F"), ("avx512ifma", "AVX-512 IFMA"))


def machine_text(m):
    """One line for the machine object of a record: the CPU, its identity, flags, the evaluation
    engine's target, the threads and the host, as far as the record gives them."""
    if not m:
        return "unknown machine"
    parts = [m.get("model_name") or m.get("cpu") or "unknown CPU"]
    ident = [str(m["vendor"])] if m.get("vendor") else []
    ident += [f"{key} {m[key]}" for key in ("family", "model", "stepping") if m.get(key) is not None]
    if ident:
        parts.append(" ".join(ident))
    flags = m.get("flags")
    if isinstance(flags, dict):
        have = [name for key, name in FLAG_NAMES if flags.get(key)]
        parts.append(" ".join(have) if have else "no AVX2 or AVX-512")
    if m.get("engine_target"):
        parts.append(f"evaluation engine {m['engine_target']}")
    if m.get("hardware_threads") is not None:
        parts.append(f"{m['hardware_threads']} hardware threads")
    if m.get("host"):
        parts.append(f"host {m['host']}")
    return ", ".join(parts)


def _named(label, value):
    value = str(value)
    return value if label.lower() in value.lower() else f"{label} {value}"


def build_text(b):
    """One line for the build object of a record; "not recorded" for an older record."""
    if not isinstance(b, dict) or not b:
        return "not recorded"
    parts = [str(b[key]) for key in ("compiler", "build_type") if b.get(key)]
    if b.get("flags"):
        parts.append(f"flags {b['flags']}")
    for key, label in (("tbb", "oneTBB"), ("highway", "Highway"), ("flint", "FLINT")):
        if b.get(key):
            parts.append(_named(label, b[key]))
    if "mpi" in b:
        parts.append(_named("MPI", b["mpi"]) if b["mpi"] else "no MPI")
    return ", ".join(parts)


def program_description(records):
    """What the records of one program say of it: its version, peer library, clock, machine and
    build (those of the first record), and the keys on which the records do not all agree."""
    first = records[0]
    keys = ("version", "library", "clock", "machine", "build")
    differs = [k for k in keys if any(r.get(k) != first.get(k) for r in records[1:])]
    return {"version": first.get("version"), "library": first.get("library"), "clock": first.get("clock"),
            "machine": first.get("machine"), "build": first.get("build"), "differs": differs}


def differences(old, new):
    """What differs between two records' machines and builds, one phrase each: a key that one record
    lacks is not a difference (older records have fewer keys)."""
    out = []
    for key in ("version", "library"):
        if old.get(key) and new.get(key) and old[key] != new[key]:
            out.append(f"{key} {old[key]} then, {new[key]} now")
    for obj in ("machine", "build"):
        a, b = old.get(obj) or {}, new.get(obj) or {}
        for key in a:
            if key in b and a[key] != b[key]:
                out.append(f"{obj} {key} {json.dumps(a[key])} then, {json.dumps(b[key])} now")
    return out
