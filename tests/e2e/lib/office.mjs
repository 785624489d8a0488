// Reading the office's tables as the tests see them: `pdxtool dump` (CSV) parsed into objects,
// and German dates as the pages write them.
import { readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

// RFC 4180 CSV as pdxtool writes it: a header line, then one line per record.
export function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; }
    else if (c === '\n') { row.push(field); rows.push(row); row = []; field = ''; }
    else if (c !== '\r') field += c;
  }
  if (field !== '' || row.length) { row.push(field); rows.push(row); }
  const [header, ...records] = rows;
  return records.map((values) => Object.fromEntries(header.map((name, i) => [name, values[i] ?? ''])));
}

export function readTable(installation, file) {
  return parseCsv(installation.pdxtool('dump', join(installation.dataFolder, file)));
}

// Every table of a data folder (year folders too), dumped: { 'Termin.db': csv, '2026/vertrags.db': csv }.
export function dumpAll(installation) {
  const dumps = {};
  const walk = (folder) => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.db$/i.test(name)) dumps[relative(installation.dataFolder, path)] = installation.pdxtool('dump', path);
    }
  };
  walk(installation.dataFolder);
  return dumps;
}

export function addDays(date, days) {
  const copy = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  copy.setDate(copy.getDate() + days);
  return copy;
}

const two = (n) => String(n).padStart(2, '0');
export const germanDate = (d) => `${two(d.getDate())}.${two(d.getMonth() + 1)}.${d.getFullYear()}`;
export const isoDate = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;

// "Mi, 16.12.26" (a plan's date cell) as an ISO date.
export function planCellDate(text) {
  const m = /(\d\d)\.(\d\d)\.(\d\d)/.exec(text);
  if (!m) throw new Error(`no date in plan cell "${text}"`);
  return `20${m[3]}-${m[2]}-${m[1]}`;
}
