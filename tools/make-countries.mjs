#!/usr/bin/env node
// Builds data/countries.csv (Name,Capital,Area,Population) from the npm
// package "country-json". The package is NOT a dependency of this repository:
// install it in a scratch folder and pass that folder (or the package folder):
//
//   tmp=$(mktemp -d) && (cd "$tmp" && npm install country-json)
//   node tools/make-countries.mjs "$tmp" [output.csv]
//
// The output defaults to data/countries.csv next to this script's folder.
// Any problem with the data (too long names, duplicate names, conflicting
// values, a missing UN member) stops the script with an error.

import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const MAX_LEN = 24;

// Source name -> name used in the table. Used to merge entries that the
// package spells differently in different files, to shorten names longer
// than MAX_LEN characters, and to use common short names.
const RENAME = {
  'British Indian Ocean Territory': 'Brit. Indian Ocean Terr.',
  'Federated States of Micronesia': 'Micronesia',
  'Micronesia, Federated States of': 'Micronesia',
  'Fiji Islands': 'Fiji',
  'French Southern territories': 'French Southern Lands',
  'Heard Island and McDonald Islands': 'Heard & McDonald Islands',
  'Holy See (Vatican City State)': 'Vatican City',
  'Saint Pierre and Miquelon': 'Saint Pierre & Miquelon',
  'Saint Vincent and the Grenadines': 'St Vincent & Grenadines',
  'South Georgia and the South Sandwich Islands': 'South Georgia',
  'The Democratic Republic of Congo': 'DR Congo',
  'The Democratic Republic of the Congo': 'DR Congo',
  'East Timor': 'Timor-Leste',
  'United States Minor Outlying Islands': 'U.S. Minor Outlying Is.',
  'Virgin Islands, British': 'British Virgin Islands',
  'Virgin Islands, U.S.': 'U.S. Virgin Islands',
};

// Source entries left out on purpose.
const DROP = {
  // Stray second entry (population file only) for Cape Verde, with a figure
  // from a later year than the rest of the file; "Cape Verde" has all facts.
  'Cabo Verde': 'duplicate of Cape Verde',
  // Misspelt duplicate of the Holy See entry (capital file only).
  'Vetican City': 'duplicate of Vatican City',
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

// Corrections of missing or broken values (keyed by the table's Name). All
// are public facts; the package's capital names were cut off at the first
// non-ASCII letter in several places.
const CORRECTIONS = {
  // Capital cut off in the package ("Aga"); Hagåtña (formerly Agaña).
  Guam: { capital: 'Hagåtña' },
  // Capital cut off in the package ("Ciudad de M").
  Mexico: { capital: 'Ciudad de México' },
  // Capital cut off in the package ("Noum").
  'New Caledonia': { capital: 'Nouméa' },
  // Capital cut off in the package ("Santo Domingo de Guzm").
  'Dominican Republic': { capital: 'Santo Domingo' },
  // Capital cut off in the package ("El-Aai").
  'Western Sahara': { capital: 'El-Aaiún' },
  // Capital cut off ("Citt"); area 0.44 km² (44 ha) as given by the Holy See.
  'Vatican City': { capital: 'Vatican City', area: 0.44 },
  // Package gives "Luxembourg [Luxemburg/L" (cut off).
  Luxembourg: { capital: 'Luxembourg' },
  // Package gives "Bruxelles [Brussel]".
  Belgium: { capital: 'Brussels' },
  // Package gives "Helsinki [Helsingfors]".
  Finland: { capital: 'Helsinki' },
  // Package gives the old form "Peking".
  China: { capital: 'Beijing' },
  // Package gives "Rangoon (Yangon)"; the capital is Naypyidaw since 2006.
  Myanmar: { capital: 'Naypyidaw' },
  // Package gives "Gaza"; Ramallah is the seat of the Palestinian government
  // (East Jerusalem is the proclaimed capital).
  Palestine: { capital: 'Ramallah' },
  // Package gives "Colombo, Sri Jayawardenepura Kotte" (too long, has a
  // comma); Colombo is the commercial and executive capital.
  'Sri Lanka': { capital: 'Colombo' },
  // Area missing in the package: 13,812 km² (Statistical Office of Montenegro).
  Montenegro: { area: 13812 },
  // Only the area is in the package: capital Taipei; population at the end
  // of 2018, 23,588,932 (Ministry of the Interior, household registration).
  Taiwan: { capital: 'Taipei', population: 23588932 },
};

// The 193 UN member states and the 2 observer states, as named in the table.
const UN_MEMBERS = [
  'Afghanistan', 'Albania', 'Algeria', 'Andorra', 'Angola',
  'Antigua and Barbuda', 'Argentina', 'Armenia', 'Australia', 'Austria',
  'Azerbaijan', 'Bahamas', 'Bahrain', 'Bangladesh', 'Barbados', 'Belarus',
  'Belgium', 'Belize', 'Benin', 'Bhutan', 'Bolivia', 'Bosnia and Herzegovina',
  'Botswana', 'Brazil', 'Brunei', 'Bulgaria', 'Burkina Faso', 'Burundi',
  'Cape Verde', 'Cambodia', 'Cameroon', 'Canada', 'Central African Republic',
  'Chad', 'Chile', 'China', 'Colombia', 'Comoros', 'Congo', 'Costa Rica',
  'Ivory Coast', 'Croatia', 'Cuba', 'Cyprus', 'Czech Republic', 'North Korea',
  'DR Congo', 'Denmark', 'Djibouti', 'Dominica', 'Dominican Republic',
  'Ecuador', 'Egypt', 'El Salvador', 'Equatorial Guinea', 'Eritrea', 'Estonia',
  'Eswatini', 'Ethiopia', 'Fiji', 'Finland', 'France', 'Gabon', 'Gambia',
  'Georgia', 'Germany', 'Ghana', 'Greece', 'Grenada', 'Guatemala', 'Guinea',
  'Guinea-Bissau', 'Guyana', 'Haiti', 'Honduras', 'Hungary', 'Iceland',
  'India', 'Indonesia', 'Iran', 'Iraq', 'Ireland', 'Israel', 'Italy',
  'Jamaica', 'Japan', 'Jordan', 'Kazakhstan', 'Kenya', 'Kiribati', 'Kuwait',
  'Kyrgyzstan', 'Laos', 'Latvia', 'Lebanon', 'Lesotho', 'Liberia', 'Libya',
  'Liechtenstein', 'Lithuania', 'Luxembourg', 'Madagascar', 'Malawi',
  'Malaysia', 'Maldives', 'Mali', 'Malta', 'Marshall Islands', 'Mauritania',
  'Mauritius', 'Mexico', 'Micronesia', 'Monaco', 'Mongolia', 'Montenegro',
  'Morocco', 'Mozambique', 'Myanmar', 'Namibia', 'Nauru', 'Nepal',
  'Netherlands', 'New Zealand', 'Nicaragua', 'Niger', 'Nigeria',
  'North Macedonia', 'Norway', 'Oman', 'Pakistan', 'Palau', 'Panama',
  'Papua New Guinea', 'Paraguay', 'Peru', 'Philippines', 'Poland', 'Portugal',
  'Qatar', 'South Korea', 'Moldova', 'Romania', 'Russia', 'Rwanda',
  'Saint Kitts and Nevis', 'Saint Lucia', 'St Vincent & Grenadines', 'Samoa',
  'San Marino', 'Sao Tome and Principe', 'Saudi Arabia', 'Senegal', 'Serbia',
  'Seychelles', 'Sierra Leone', 'Singapore', 'Slovakia', 'Slovenia',
  'Solomon Islands', 'Somalia', 'South Africa', 'South Sudan', 'Spain',
  'Sri Lanka', 'Sudan', 'Suriname', 'Sweden', 'Switzerland', 'Syria',
  'Tajikistan', 'Thailand', 'Timor-Leste', 'Togo', 'Tonga',
  'Trinidad and Tobago', 'Tunisia', 'Turkey', 'Turkmenistan', 'Tuvalu',
  'Uganda', 'Ukraine', 'United Arab Emirates', 'United Kingdom', 'Tanzania',
  'United States', 'Uruguay', 'Uzbekistan', 'Vanuatu', 'Venezuela', 'Vietnam',
  'Yemen', 'Zambia', 'Zimbabwe',
];
const UN_OBSERVERS = ['Vatican City', 'Palestine'];

function fail(msg) {
  console.error(`make-countries: ${msg}`);
  process.exit(1);
}

function findPackage(dir) {
  const candidates = [dir, join(dir, 'node_modules', 'country-json')];
  for (const c of candidates) {
    const pj = join(c, 'package.json');
    if (existsSync(pj)) {
      const meta = JSON.parse(readFileSync(pj, 'utf8'));
      if (meta.name === 'country-json') return { dir: c, meta };
    }
  }
  fail(`no country-json package in ${dir} or ${candidates[1]}`);
}

function readList(pkgDir, file) {
  const path = join(pkgDir, 'src', file);
  if (!existsSync(path)) fail(`missing ${path}`);
  const list = JSON.parse(readFileSync(path, 'utf8'));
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
if (!srcArg) fail('usage: node tools/make-countries.mjs <folder with country-json> [out.csv]');
const { dir: pkgDir, meta } = findPackage(resolve(srcArg));
const outPath = outArg
  ? resolve(outArg)
  : resolve(dirname(fileURLToPath(import.meta.url)), '..', 'data', 'countries.csv');

// name -> { capital, area, population }
const rows = new Map();
const row = (name) => {
  if (!rows.has(name)) rows.set(name, {});
  return rows.get(name);
};

const sources = [
  ['country-by-name.json', null, null],
  ['country-by-capital-city.json', 'city', 'capital'],
  ['country-by-surface-area.json', 'area', 'area'],
  ['country-by-population.json', 'population', 'population'],
];
const used = new Set();
for (const [file, key, field] of sources) {
  const seen = new Set();
  for (const entry of readList(pkgDir, file)) {
    const src = entry.country;
    if (typeof src !== 'string' || src.trim() === '') fail(`${file}: entry without a country name`);
    if (seen.has(src)) fail(`${file}: "${src}" appears twice`);
    seen.add(src);
    if (src in DROP) { used.add(src); continue; }
    if (src in RENAME) used.add(src);
    const r = row(RENAME[src] ?? src);
    if (!field) continue;
    const v = entry[key];
    if (v === null || v === undefined || v === '') continue;
    if (field in r && r[field] !== v) {
      fail(`${file}: conflicting ${field} for "${src}": ${r[field]} / ${v}`);
    }
    r[field] = v;
  }
}
for (const n of [...Object.keys(RENAME), ...Object.keys(DROP)]) {
  if (!used.has(n)) fail(`"${n}" is in a table in this script but not in the package`);
}
for (const [name, fix] of Object.entries(CORRECTIONS)) {
  if (!rows.has(name)) fail(`correction for unknown row "${name}"`);
  Object.assign(rows.get(name), fix);
}

// Checks.
const problems = [];
const unMembers = new Set(UN_MEMBERS);
if (unMembers.size !== 193) problems.push(`UN member list has ${unMembers.size} names, not 193`);
for (const n of [...UN_MEMBERS, ...UN_OBSERVERS]) {
  if (!rows.has(n)) problems.push(`UN member/observer missing: ${n}`);
  else {
    const r = rows.get(n);
    for (const f of ['capital', 'area', 'population']) {
      if (r[f] === undefined) problems.push(`UN member/observer ${n} has no ${f}`);
    }
  }
}
const lower = new Set();
for (const [name, r] of rows) {
  if (name === '') problems.push('row without a name');
  if (charLen(name) > MAX_LEN) problems.push(`name longer than ${MAX_LEN}: "${name}"`);
  if (lower.has(name.toLowerCase())) problems.push(`duplicate name: "${name}"`);
  lower.add(name.toLowerCase());
  if (r.capital !== undefined && (typeof r.capital !== 'string' || charLen(r.capital) > MAX_LEN)) {
    problems.push(`bad capital for "${name}": ${JSON.stringify(r.capital)}`);
  }
  if (r.area !== undefined && !(typeof r.area === 'number' && Number.isFinite(r.area) && r.area >= 0)) {
    problems.push(`bad area for "${name}": ${r.area}`);
  }
  if (r.population !== undefined && !(Number.isSafeInteger(r.population) && r.population >= 0)) {
    problems.push(`bad population for "${name}": ${r.population}`);
  }
  if (r.capital === undefined && r.area === undefined && r.population === undefined) {
    problems.push(`"${name}" has no facts at all (add it to DROP or CORRECTIONS)`);
  }
}
if (problems.length) fail(`${problems.length} problem(s):\n  ${problems.join('\n  ')}`);

// Sort by name in plain byte order of the UTF-8 text.
const names = [...rows.keys()].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
const lines = ['Name,Capital,Area,Population'];
for (const name of names) {
  const r = rows.get(name);
  lines.push([name, r.capital, r.area, r.population].map(csvField).join(','));
}
writeFileSync(outPath, lines.join('\n') + '\n', 'utf8');
console.log(`wrote ${names.length} rows to ${outPath} (country-json ${meta.version}, ${meta.license})`);
