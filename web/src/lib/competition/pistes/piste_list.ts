// Piste lists as operators type them ("1-4, 7") and as they are stored (names).

const RANGE = /^\s*(\d{1,3})\s*[-–]\s*(\d{1,3})\s*$/;
const MAX_NAMES = 100;
const MAX_NAME = 40;

export function parse_piste_list(text: string): string[] {
  const names: string[] = [];
  const seen = new Set<string>();
  const keep = (name: string) => {
    if (name === '' || name.length > MAX_NAME) return;
    const same = name.trim().toLowerCase();
    if (seen.has(same)) return;
    seen.add(same);
    names.push(name);
  };
  for (const item of text.split(/[,\n]/)) {
    const m = RANGE.exec(item);
    if (m) {
      const n = Number(m[1]);
      const last = Number(m[2]);
      if (last >= n && last - n < 100) {
        for (let i = n; i <= last; i++) keep(String(i));
        continue;
      }
    }
    keep(item.trim());
  }
  return names.slice(0, MAX_NAMES);
}

export function compress_piste_list(names: readonly string[]): string {
  const parts: string[] = [];
  let run: string[] = [];
  const flush = () => {
    if (run.length >= 3) parts.push(`${run[0]}-${run[run.length - 1]}`);
    else parts.push(...run);
    run = [];
  };
  for (const name of names) {
    const numeric = /^\d+$/.test(name);
    if (numeric && run.length > 0 && Number(name) === Number(run[run.length - 1]) + 1) {
      run.push(name);
      continue;
    }
    flush();
    if (numeric) run.push(name);
    else parts.push(name);
  }
  flush();
  return parts.join(', ');
}
