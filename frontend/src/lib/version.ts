// The repository's VERSION file is the single source of the release number;
// bundling it at build time keeps the page and the program from disagreeing.
import raw from '../../../VERSION?raw';

/** Release number of this build, without the file's trailing line feed. */
export const version: string = raw.trim();
