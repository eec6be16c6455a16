#!/usr/bin/env node
// Builds data/countries.csv (Name,Capital,Area,Population) from two npm
// packages, pinned to the versions below:
//
//   country-json    the rows, their Area (km²) and Population (2018)
//   countries-list  each row's English Name and Capital, found by ISO code
//
// Neither package is a dependency of this repository: install both in a
// scratch folder and pass that folder:
//
//   tmp=$(mktemp -d) && (cd "$tmp" && npm install country-json@2.3.0 countries-list@3.4.1)
//   node tools/make-countries.mjs "$tmp" [output.csv]
//
// The output defaults to data/countries.csv next to this script's folder.
// Any problem with the data (another package version, too long names,
// duplicate names, conflicting values, a row without an English name, a
// missing UN member) stops the script with an error.

import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const MAX_LEN = 24;

// The package versions the shipped table is made from.
const PINNED = { 'country-json': '2.3.0', 'countries-list': '3.4.1' };

// country-json: the ISO 3166-1 alpha-2 code of each entry comes from its file
// country-by-abbreviation.json. These entries are spelt differently in the
// other files, or have no code or a wrong one there.
const SOURCE_CODES = {
  'The Democratic Republic of the Congo': 'CD',
  'Federated States of Micronesia': 'FM',
  'British Virgin Islands': 'VG',
  'U.S. Virgin Islands': 'VI',
  // Only the area is in the package, without a code.
  Taiwan: 'TW',
  // The package gives "TP", the code withdrawn in 2002.
  'East Timor': 'TL',
  // The package gives "UK", which is not an ISO code.
  'United Kingdom': 'GB',
};

// country-json entries left out on purpose.
const DROP = {
  // Stray second entry (population file only) for Cabo Verde, with a figure
  // from a later year than the rest of the file; the package's "Cape Verde"
  // entry has all facts.
  'Cabo Verde': 'duplicate of Cape Verde',
  // Parts of the United Kingdom, which has its own row: would be counted twice.
  England: 'part of United Kingdom',
  Scotland: 'part of United Kingdom',
  Wales: 'part of United Kingdom',
  'Northern Ireland': 'part of United Kingdom',
  // Dissolved in 2010.
  'Netherlands Antilles': 'no longer exists',
  // Listed by name only, without a single fact.
  Guernsey: 'no facts in the package',
  'Isle of Man': 'no facts in the package',
  Jersey: 'no facts in the package',
};

// Names used in place of countries-list's, by ISO code: shortenings of names
// longer than MAX_LEN characters.
const NAMES = {
  CD: 'DR Congo', // Democratic Republic of the Congo
  GS: 'South Georgia', // South Georgia and the South Sandwich Islands
  HM: 'Heard & McDonald Islands', // Heard Island and McDonald Islands
  IO: 'Brit. Indian Ocean Terr.', // British Indian Ocean Territory
  PM: 'Saint Pierre & Miquelon', // Saint Pierre and Miquelon
  TF: 'French Southern Lands', // French Southern Territories
  UM: 'U.S. Minor Outlying Is.', // U.S. Minor Outlying Islands
  VC: 'St Vincent & Grenadines', // Saint Vincent and the Grenadines
};

// Capitals used in place of countries-list's, by ISO code.
const CAPITALS = {
  // The package gives the Tahitian spelling "Papeetē"; English writes Papeete.
  PF: 'Papeete',
};

// Corrections of missing or broken figures in country-json, by ISO code. All
// are public facts.
const CORRECTIONS = {
  // Area 0.44 km² (44 ha) as given by the Holy See; the package has 0.4.
  VA: { area: 0.44 },
  // Area missing in the package: 13,812 km² (Statistical Office of Montenegro).
  ME: { area: 13812 },
  // Only the area is in the package: population at the end of 2018,
  // 23,588,932 (Ministry of the Interior, household registration).
  TW: { population: 23588932 },
};

// The 193 UN member states and the 2 observer states (Vatican City,
// Palestine), by ISO code.
const UN_MEMBERS = `
  AF AL DZ AD AO AG AR AM AU AT AZ BS BH BD BB BY BE BZ BJ BT BO BA BW BR BN
  BG BF BI CV KH CM CA CF TD CL CN CO KM CG CR CI HR CU CY CZ KP CD DK DJ DM
  DO EC EG SV GQ ER EE SZ ET FJ FI FR GA GM GE DE GH GR GD GT GN GW GY HT HN
  HU IS IN ID IR IQ IE IL IT JM JP JO KZ KE KI KW KG LA LV LB LS LR LY LI LT
  LU MG MW MY MV ML MT MH MR MU MX FM MC MN ME MA MZ MM NA NR NP NL NZ NI NE
  NG MK NO OM PK PW PA PG PY PE PH PL PT QA KR MD RO RU RW KN LC VC WS SM ST
  SA SN RS SC SL SG SK SI SB SO ZA SS ES LK SD SR SE CH SY TJ TH TL TG TO TT
  TN TR TM TV UG UA AE GB TZ US UY UZ VU VE VN YE ZM ZW`.trim().split(/\s+/);
const UN_OBSERVERS = ['VA', 'PS'];

function fail(msg) {
  console.error(`make-countries: ${msg}`);
  process.exit(1);
}

function findPackage(dir, name) {
  const candidates = [join(dir, 'node_modules', name), dir];
  for (const c of candidates) {
    const pj = join(c, 'package.json');
    if (existsSync(pj)) {
      const meta = JSON.parse(readFileSync(pj, 'utf8'));
      if (meta.name !== name) continue;
      if (meta.version !== PINNED[name]) {
        fail(`${name} ${meta.version} found in ${c}; the table is made from ${name}@${PINNED[name]}`);
      }
      return { dir: c, meta };
    }
  }
  fail(`no ${name} package in ${candidates.join(' or ')}`);
}

function readJson(path) {
  if (!existsSync(path)) fail(`missing ${path}`);
  return JSON.parse(readFileSync(path, 'utf8'));
}

function readList(pkgDir, file) {
  const list = readJson(join(pkgDir, 'src', file));
  if (!Array.isArray(list)) fail(`${file} is not a JSON array`);
  return list;
}

function csvField(v) {
  const s = v === undefined || v === null ? '' : String(v);
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

const charLen = (s) => [...s].length;

// ---------------------------------------------------------------- main
const [, , srcArg, outArg] = process.argv;
if (!srcArg) fail('usage: node tools/make-countries.mjs <folder with both packages> [out.csv]');
const facts = findPackage(resolve(srcArg), 'country-json');
const english = findPackage(resolve(srcArg), 'countries-list');
const outPath = outArg
  ? resolve(outArg)
  : resolve(dirname(fileURLToPath(import.meta.url)), '..', 'data', 'countries.csv');

// country-json: entry name -> ISO code.
const codeOf = new Map();
for (const entry of readList(facts.dir, 'country-by-abbreviation.json')) {
  if (typeof entry.abbreviation === 'string' && /^[A-Z]{2}$/.test(entry.abbreviation)) {
    codeOf.set(entry.country, entry.abbreviation);
  }
}
for (const [name, code] of Object.entries(SOURCE_CODES)) codeOf.set(name, code);

// ISO code -> { area, population }
const rows = new Map();
const used = new Set();
const sources = [
  ['country-by-name.json', null, null],
  ['country-by-surface-area.json', 'area', 'area'],
  ['country-by-population.json', 'population', 'population'],
];
for (const [file, key, field] of sources) {
  const seen = new Set();
  for (const entry of readList(facts.dir, file)) {
    const src = entry.country;
    if (typeof src !== 'string' || src.trim() === '') fail(`${file}: entry without a country name`);
    if (seen.has(src)) fail(`${file}: "${src}" appears twice`);
    seen.add(src);
    if (src in DROP || src in SOURCE_CODES) used.add(src);
    if (src in DROP) continue;
    const code = codeOf.get(src);
    if (!code) fail(`${file}: no ISO code for "${src}" (add it to SOURCE_CODES or DROP)`);
    if (!rows.has(code)) rows.set(code, {});
    const r = rows.get(code);
    if (!field) continue;
    const v = entry[key];
    if (v === null || v === undefined || v === '') continue;
    if (field in r && r[field] !== v) {
      fail(`${file}: conflicting ${field} for "${src}" (${code}): ${r[field]} / ${v}`);
    }
    r[field] = v;
  }
}
for (const n of [...Object.keys(SOURCE_CODES), ...Object.keys(DROP)]) {
  if (!used.has(n)) fail(`"${n}" is in a table in this script but not in country-json`);
}
for (const [code, fix] of Object.entries(CORRECTIONS)) {
  if (!rows.has(code)) fail(`correction for unknown row ${code}`);
  Object.assign(rows.get(code), fix);
}

// countries-list: English name and capital by ISO code.
const countries = readJson(join(english.dir, 'countries.min.json'));
for (const [code, r] of rows) {
  const c = countries[code];
  if (!c) fail(`countries-list has no country ${code}`);
  r.name = NAMES[code] ?? c.name;
  r.capital = CAPITALS[code] ?? c.capital;
}
for (const table of [NAMES, CAPITALS]) {
  for (const code of Object.keys(table)) {
    if (!rows.has(code)) fail(`replacement for unknown row ${code}`);
  }
}

// Checks.
const problems = [];
const unMembers = new Set(UN_MEMBERS);
if (unMembers.size !== 193 || UN_MEMBERS.length !== 193) {
  problems.push(`UN member list has ${UN_MEMBERS.length} codes (${unMembers.size} distinct), not 193`);
}
for (const code of [...UN_MEMBERS, ...UN_OBSERVERS]) {
  if (!rows.has(code)) problems.push(`UN member/observer missing: ${code}`);
  else {
    const r = rows.get(code);
    for (const f of ['capital', 'area', 'population']) {
      if (r[f] === undefined || r[f] === '') problems.push(`UN member/observer ${r.name} has no ${f}`);
    }
  }
}
const lower = new Set();
for (const [code, r] of rows) {
  const name = r.name;
  if (typeof name !== 'string' || name.trim() !== name || name === '') {
    problems.push(`bad name for ${code}: ${JSON.stringify(name)}`);
    continue;
  }
  if (charLen(name) > MAX_LEN) problems.push(`name longer than ${MAX_LEN}: "${name}"`);
  if (lower.has(name.toLowerCase())) problems.push(`duplicate name: "${name}"`);
  lower.add(name.toLowerCase());
  if (typeof r.capital !== 'string' || r.capital.trim() !== r.capital || charLen(r.capital) > MAX_LEN) {
    problems.push(`bad capital for "${name}": ${JSON.stringify(r.capital)}`);
  }
  if (r.area !== undefined && !(typeof r.area === 'number' && Number.isFinite(r.area) && r.area >= 0)) {
    problems.push(`bad area for "${name}": ${r.area}`);
  }
  if (r.population !== undefined && !(Number.isSafeInteger(r.population) && r.population >= 0)) {
    problems.push(`bad population for "${name}": ${r.population}`);
  }
  if (r.area === undefined && r.population === undefined) {
    problems.push(`"${name}" has no figures at all (add it to DROP or CORRECTIONS)`);
  }
}
if (problems.length) fail(`${problems.length} problem(s):\n  ${problems.join('\n  ')}`);

// Sort by name in plain byte order of the UTF-8 text.
const table = [...rows.values()].sort((a, b) => Buffer.compare(Buffer.from(a.name), Buffer.from(b.name)));
const lines = ['Name,Capital,Area,Population'];
for (const r of table) {
  lines.push([r.name, r.capital, r.area, r.population].map(csvField).join(','));
}
writeFileSync(outPath, lines.join('\n') + '\n', 'utf8');
const describe = ({ meta }) => `${meta.name} ${meta.version}, ${meta.license}`;
console.log(`wrote ${table.length} rows to ${outPath} (${describe(facts)}; ${describe(english)})`);
