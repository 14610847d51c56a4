import { describe, expect, it } from 'vitest';
import { version } from './version';

describe('version', () => {
  it('is the release number without the line feed the VERSION file ends with', () => {
    expect(version).not.toMatch(/\s/);
    expect(version).toMatch(/^\d+\.\d+\.\d+/);
  });
});
