#!/bin/sh
# The companion commands on a full log, each as a whole process started in turn with
# `countylog --version`: the table of medians, ratios and peak resident sizes from one run of
# the benchmark rows. Usage: scripts/commands-bench.sh [BENCH_BINARY]  (make bench-commands)
set -eu
bench=${1:-build-bench/countylog_bench}
"$bench" --benchmark_filter='^CommandBesideVersion/' --benchmark_format=json 2>/dev/null | jq -r '
  def f(n): (. * n | round / n | tostring) as $s
            | if n > 1 and ($s | contains(".") | not) then $s + "." + ("0" * ((n | log10 | round))) else $s end;
  def row(c): .benchmarks[] | select(.name | startswith("CommandBesideVersion/" + c + "/"));
  (row("export").median_ms) as $export
  | "| command | time | against `--version` | peak memory |",
    "|---|---|---|---|",
    (.benchmarks[]
     | (.name | split("/")[1]) as $c
     | if has("error_occurred") and .error_occurred then "| `\($c)` | failed: \(.error_message) | | |"
       elif $c == "version" then "| `--version` (the floor) | \(.median_ms | f(10)) ms | 1 | \(.peak_MiB | f(10)) MiB |"
       else "| `\($c)` | \(.median_ms | f(10)) ms | \(.ratio_to_version | f(10)) times"
            + (if $c == "import" then ", \(.ratio_to_export // (.median_ms / $export) | f(100)) times `export` beside it" else "" end)
            + " | \(.peak_MiB | f(10)) MiB |"
       end)'
