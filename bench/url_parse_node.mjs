// Node's built-in WHATWG URL parser (`new URL()`, native core) as the baseline of bench_url_parse.
//
//   node url_parse_node.mjs measure <typical_urls.txt>
//     times `new URL()` on every input and prints {name: median ns per parse} as JSON;
//   node url_parse_node.mjs compare <typical_urls.txt> <ours.json>... -- <node.json>...
//     takes rounds of bench_url_parse JSON output and of `measure` output, and prints each side's
//     median over the rounds and their ratio.
import { readFileSync } from "node:fs";

const [mode, dataPath, ...files] = process.argv.slice(2);
const samples = readFileSync(dataPath, "utf8")
  .split("\n")
  .filter((line) => line && !line.startsWith("#"))
  .map((line) => {
    const space = line.indexOf(" ");
    return { name: line.slice(0, space), url: line.slice(space + 1) };
  });

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const ROUNDS = 15;
const ROUND_NS = 20_000_000n;
let sink;

function timeRound(input, iterations) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < iterations; i++) sink = new URL(input);
  return process.hrtime.bigint() - start;
}

function medianNsPerParse(input) {
  // Warm up until the JIT has settled, then size rounds to about ROUND_NS each.
  for (let i = 0; i < 5; i++) timeRound(input, 50_000);
  let iterations = 1000;
  while (timeRound(input, iterations) < ROUND_NS / 4n) iterations *= 2;
  iterations *= 4;
  const perParse = [];
  for (let round = 0; round < ROUNDS; round++) {
    perParse.push(Number(timeRound(input, iterations)) / iterations);
  }
  return median(perParse);
}

if (mode === "measure") {
  const result = Object.fromEntries(samples.map(({ name, url }) => [name, medianNsPerParse(url)]));
  if (sink === undefined) throw new Error("nothing was parsed");
  console.log(JSON.stringify(result));
} else if (mode === "compare") {
  const split = files.indexOf("--");
  const oursRounds = files.slice(0, split).map((file) => {
    const round = {};
    for (const run of JSON.parse(readFileSync(file, "utf8")).benchmarks) {
      if (run.aggregate_name !== "median") continue;
      const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[run.time_unit];
      round[run.run_name.replace(/^url_parse\//, "")] = run.real_time * scale;
    }
    return round;
  });
  const nodeRounds = files.slice(split + 1).map((file) => JSON.parse(readFileSync(file, "utf8")));
  console.log(`median ns per parse over ${oursRounds.length} alternating rounds: ` +
              `bench_url_parse vs node ${process.version} new URL()`);
  console.log(["url".padEnd(20), "ours".padStart(9), "node".padStart(9), "ours/node".padStart(11)].join(""));
  const ratios = [];
  for (const { name } of samples) {
    const ours = median(oursRounds.map((round) => round[name]));
    const node = median(nodeRounds.map((round) => round[name]));
    ratios.push(ours / node);
    console.log([name.padEnd(20), ours.toFixed(1).padStart(9), node.toFixed(1).padStart(9),
                 (ours / node).toFixed(2).padStart(11)].join(""));
  }
  console.log(`median ratio ours/node: ${median(ratios).toFixed(2)}`);
} else {
  throw new Error(`unknown mode ${mode}`);
}
