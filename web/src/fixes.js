// relalg-check's sure fixes as changes the page can make one at a time: `relalg-check --fix`
// writes the input with every sure fix made (those of findings only counted too), and lining
// its lines up with the input's gives one change per place, each the lines it replaces and the
// lines that take their place.

// How far a resync looks for lines added or taken away in one place: relalg-check deletes up
// to a few dozen empty lines at once.
const kWindow = 128;

// The changes that turn lines `a` into lines `b`: [{from, to, into}], lines [from, to) of `a`
// replaced by `into`, in order, none overlapping another; a line changed in place is a change
// of its own. Fixes change few lines in place, so the
// lines are walked together and, where they part, met again at the nearest place where two
// lines in a row agree (or both end).
export function lineChanges(a, b) {
  const changes = [];
  const synced = (x, y) => (x === a.length && y === b.length) ||
    (x < a.length && y < b.length && a[x] === b[y] &&
      (x + 1 === a.length || y + 1 === b.length || a[x + 1] === b[y + 1]));
  // The nearest meeting place within `limit` lines added and taken away, fewest first, lines
  // changed in place before lines added or taken away.
  const near = (i, j, limit) => {
    for (let cost = 1; cost <= 2 * limit; cost++) {
      for (let skew = cost % 2; skew <= cost; skew += 2) {
        for (const di of skew === 0 ? [cost / 2] : [(cost + skew) / 2, (cost - skew) / 2]) {
          const dj = cost - di;
          if (di <= limit && dj <= limit && i + di <= a.length && j + dj <= b.length && synced(i + di, j + dj)) return [di, dj];
        }
      }
    }
    return null;
  };
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      i++;
      j++;
      continue;
    }
    let step = near(i, j, 1);
    if (!step) {
      // A run of lines changed in place (a mistake fixed on every line of a block).
      let m = 1;
      while (i + m < a.length && j + m < b.length && !synced(i + m, j + m)) m++;
      if (synced(i + m, j + m)) step = [m, m];
    }
    step ??= near(i, j, kWindow) ?? [a.length - i, b.length - j];
    // Lines changed in place are a change each, so that each finding's fix goes alone.
    if (step[0] === step[1]) {
      for (let k = 0; k < step[0]; k++) changes.push({ from: i + k, to: i + k + 1, into: [b[j + k]] });
    } else {
      changes.push({ from: i, to: i + step[0], into: b.slice(j, j + step[1]) });
    }
    i += step[0];
    j += step[1];
  }
  return changes;
}

// The change that makes the fix of a finding on line `line` (from 1): the one that replaces
// that line, or that adds lines just before or after it. Null when there is none.
export function changeFor(changes, line) {
  const at = line - 1;
  return changes.find((c) => c.from <= at && at < c.to) ??
    changes.find((c) => c.from === c.to && (c.from === at || c.from === at + 1)) ?? null;
}

// The places ("LINE:COLUMN") of the findings that `relalg-check --fix` says it fixed.
export function fixedPlaces(output) {
  const places = new Set();
  for (const m of output.matchAll(/^.*?:(\d+):(\d+): fixed: /gm)) places.add(`${m[1]}:${m[2]}`);
  return places;
}
