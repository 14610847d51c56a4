// `tarnwick lint --format sarif` read the way CI services read it: validated
// against the SARIF 2.1.0 schema, with rules, levels and locations checked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import Ajv from 'ajv-draft-04';
import addFormats from 'ajv-formats';
import { binary, releaseNumber, repository } from './harness.mjs';

const fixtures = join(repository, 'tests/cli/lint-fixtures');
const schema = JSON.parse(readFileSync(join(repository, 'tests/cli/sarif/sarif-schema-2.1.0.json'), 'utf8'));
// The schema's language-tag pattern holds a stray ']' that only the
// non-Unicode regular-expression syntax accepts.
const ajv = new Ajv({ allErrors: true, strict: false, unicodeRegExp: false });
addFormats(ajv);
const validate = ajv.compile(schema);

function lint(args, cwd = repository) {
  const r = spawnSync(binary, ['lint', '--format', 'sarif', ...args], { cwd, encoding: 'utf8' });
  return { status: r.status, log: JSON.parse(r.stdout), stderr: r.stderr };
}

test('the log of the fixture folder is valid SARIF 2.1.0', () => {
  const { status, log } = lint(['tests/cli/lint-fixtures']);
  assert.equal(status, 1);
  assert.ok(validate(log), JSON.stringify(validate.errors, null, 2));
  assert.equal(log.version, '2.1.0');
  assert.equal(log.runs.length, 1);
  const [run] = log.runs;
  assert.equal(run.tool.driver.name, 'tarnwick');
  assert.equal(run.tool.driver.version, releaseNumber);
  assert.equal(run.columnKind, 'unicodeCodePoints');
  assert.equal(run.originalUriBaseIds.SRCROOT.uri, `file://${fixtures}/`);

  // One rule per code, each with its German template and default level.
  const rules = run.tool.driver.rules;
  const ids = rules.map((r) => r.id);
  assert.equal(new Set(ids).size, ids.length);
  const unclosed = rules.find((r) => r.id === 'field-unclosed');
  assert.equal(unclosed.shortDescription.text, '`[@` ohne schließendes `]`.');
  assert.equal(unclosed.defaultConfiguration.level, 'error');
  assert.equal(rules.find((r) => r.id === 'field-prefill').defaultConfiguration.level, 'note');

  // Results point at their rule and at the file relative to the checked folder.
  const summary = run.results.map((r) => {
    const loc = r.locations[0].physicalLocation;
    assert.equal(rules[r.ruleIndex].id, r.ruleId);
    assert.equal(loc.artifactLocation.uriBaseId, 'SRCROOT');
    return `${loc.artifactLocation.uri}:${loc.region.startLine}:${loc.region.startColumn} ${r.level} ${r.ruleId}`;
  });
  assert.deepEqual(summary, [
    'notes/form.markdown:1:1 warning header-id-missing',
    'notes/form.markdown:1:1 warning header-version-missing',
    'notes/form.markdown:4:6 note field-prefill',
    'procedures/sop-broken.md:4:1 error frontmatter-unknown-key',
    'procedures/sop-broken.md:8:7 error field-unclosed',
    'procedures/sop-broken.md:9:9 error template-placeholder-left',
  ]);
});

test('several paths are relative to the current folder; --quiet keeps errors only', () => {
  const { log } = lint(['--quiet', 'notes', 'procedures'], fixtures);
  assert.ok(validate(log), JSON.stringify(validate.errors, null, 2));
  const uris = log.runs[0].results.map((r) => r.locations[0].physicalLocation.artifactLocation.uri);
  assert.deepEqual(uris, ['procedures/sop-broken.md', 'procedures/sop-broken.md', 'procedures/sop-broken.md']);
  assert.ok(log.runs[0].results.every((r) => r.level === 'error'));
});
