import { describe, expect, it } from 'vitest';
import { welcomeDocument, welcomeTour } from './welcome';

describe('welcome document', () => {
  it.each(['en', 'de', 'es', 'fr'])('the %s tour has tagline, greeting, reasons, diagram and formulas', (locale) => {
    const tour = welcomeTour(locale);
    const lines = tour.split('\n');
    expect(lines[0]).toMatch(/^\*\*.*KaTeX.*Mermaid.*\*\*$/);
    expect(tour).toMatch(/\n\n[^\n]*Tarnwick[^\n]*\n/);
    expect(lines.filter((l) => l.startsWith('- **')).length).toBeGreaterThanOrEqual(3);
    // A sequence diagram with the three parties and the round trip.
    expect(tour).toMatch(/```mermaid\nsequenceDiagram\n(\s+participant .+\n){3}(\s+\w+-{1,2}>>\w+: .+\n){4}```/);
    expect(tour).toMatch(/[^$]\$[^$\n]+\$[^$]/);
    expect(tour).toMatch(/\$\$\n\\int.+\n\$\$/);
  });

  it('differs by language and falls back to English', () => {
    const tours = ['en', 'de', 'es', 'fr'].map(welcomeTour);
    expect(new Set(tours).size).toBe(4);
    expect(welcomeTour('pt')).toBe(tours[0]);
  });

  it('starts with the title line and a blank line', () => {
    expect(welcomeDocument('de', '# Willkommen bei Tarnwick')).toBe(`# Willkommen bei Tarnwick\n\n${welcomeTour('de')}`);
  });
});
