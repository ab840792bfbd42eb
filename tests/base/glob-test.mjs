// The page's port of the name patterns (web/glob.js) on the cases the C++
// matcher and Python's port are tested with.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { globMatch } from '../../web/glob.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const lines = readFileSync(join(root, 'tests', 'data', 'glob-cases.tsv'), 'utf8').split('\n');

test('web/glob.js matches every case of the shared table', () => {
  let count = 0;
  lines.forEach((line, i) => {
    if (!line || line.startsWith('#')) return;
    const fields = line.split('\t');
    assert.equal(fields.length, 3, `line ${i + 1}`);
    const [pattern, name, match] = fields;
    assert.equal(globMatch(pattern, name), match === '1', `line ${i + 1}: '${pattern}' ~ '${name}'`);
    ++count;
  });
  assert.ok(count >= 30, `${count} cases`);
});
