// How the benchmarks print their figures: each beside its baseline and
// target, and over several runs the median of the medians.

/** A figure's line; its detail, when it has one, ends the parenthesis. */
export function figure_line(f) {
  const met = f.medianMs < f.targetMs ? 'met' : 'missed';
  const detail = f.detail === undefined ? '' : `; ${f.detail}`;
  return `  ${f.name}: median ${f.medianMs.toFixed(1)} ms, best ${f.bestMs.toFixed(1)} ms; baseline ${f.baselineMs.toFixed(1)} ms (target < ${f.targetMs} ms: ${met}${detail})`;
}

/** `all` holds each run's figures in the same order: each figure's median over the runs (of its medians), best of the bests. */
export function print_summary(where, all) {
  console.log(`${where}, ${all.length} runs:`);
  all[0].forEach((f, i) => {
    const pick = (key) => all.map((r) => r[i][key]).sort((a, b) => a - b)[Math.floor(all.length / 2)];
    console.log(figure_line({ ...f, medianMs: pick('medianMs'), baselineMs: pick('baselineMs'), bestMs: Math.min(...all.map((r) => r[i].bestMs)) }));
  });
}
